"""SIEVE_KERNEL at start-up, per target. On x86-64 (default): `portable`
names the portable kernel once, `auto` and unset name it where no vector
walk applies (nstep below the vector walks' threshold), `x87` names the
x87 kernel, and an unknown value fails with status 1.
Off x86-64 (--portable-only, the emulated ARM64 build): unset, `auto` and
`portable` all run the portable kernel, any x86 kernel's name fails with
status 1, and with -a not given on an eligible range the start-up
benchmark runs (there is no vendor check) and its times pick the
algorithm.
On both, --device and --launch (command line or configuration file) with a
kernel other than OpenCL draw one warning that they have no effect, and the
run goes on with status 0."""
import os
import re
import sys
import tempfile

import common

ARGS = ["-p", "1e9", "-P", "1000010000", "-k", "1201", "-K", "9999", "-n", "100", "-N", "2000",
        "-t", "1", "-q", "-c", "0"]
# kmax 99999999 with pmin 1e9: nstep 4, below every vector walk's threshold.
SMALL_STEP_ARGS = ["-p", "1e9", "-P", "1000010000", "-k", "1201", "-K", "99999999", "-n", "100", "-N", "2000",
                   "-t", "1", "-q", "-c", "0"]


def main():
    portable_only = "--portable-only" in sys.argv[1:]
    failures = []

    def check(cond, what, res):
        if not cond:
            failures.append(what)
            print("FAIL:", what, "| exit", res.returncode, "|", res.stderr[-300:])

    good = [None, "auto", "portable"] if portable_only else ["portable"]
    bad = ["x87", "avx512", "sse9"] if portable_only else ["sse9"]
    for kernel in good:
        env = {"SIEVE_KERNEL": kernel} if kernel else {}
        res = common.run("marlok", ARGS + ["-a", "no"], env=env)
        check(res.returncode == 0 and res.stderr.count("Using portable kernel") == 1,
              f"SIEVE_KERNEL={kernel}: runs the portable kernel, named once", res)
    for kernel in bad:
        res = common.run("marlok", ARGS + ["-a", "no"], env={"SIEVE_KERNEL": kernel})
        check(res.returncode == 1 and f"SIEVE_KERNEL={kernel}:" in res.stderr and "Sieve started" not in res.stderr,
              f"SIEVE_KERNEL={kernel}: refused with status 1", res)

    if not portable_only:
        for kernel, name in ((None, "portable"), ("auto", "portable"), ("x87", "x87")):
            env = {"SIEVE_KERNEL": kernel} if kernel else {}
            res = common.run("marlok", SMALL_STEP_ARGS + ["-a", "no"], env=env)
            check(res.returncode == 0 and "nstep=4\n" in res.stdout
                  and res.stderr.count(f"Using {name} kernel\n") == 1 and res.stderr.count("Using ") == 1,
                  f"SIEVE_KERNEL={kernel} at nstep 4: runs the {name} kernel, named once", res)

    why = "this build has no OpenCL kernel" if portable_only else "SIEVE_KERNEL is not opencl"
    # (program, SIEVE_KERNEL, arguments, configuration file, options named in the warning or None)
    device_cases = [
        ("marlok", None, [], None, None),
        ("marlok", None, ["--device=0:1"], None, "--device has"),
        ("gemlok", "portable", ["--launch", "96"], None, "--launch has"),
        ("marlok", "auto", ["--launch=48", "--device", "1:0"], None, "--device and --launch have"),
        ("gemlok", None, [], "device=0:0\nlaunch 480\n", "--device and --launch have"),
    ]
    if not portable_only:
        device_cases.append(("marlok", "x87", ["--device=0:0"], None, "--device has"))
    for prog, kernel, extra, config, named in device_cases:
        env = {"SIEVE_KERNEL": kernel} if kernel else {}
        cwd = tempfile.mkdtemp(prefix="sieve-select-")
        if config:
            with open(os.path.join(cwd, prog[0] + "kconfig.txt"), "w") as f:
                f.write(config)
        res = common.run(prog, ARGS + extra + (["-a", "no"] if prog == "marlok" else []), cwd=cwd, env=env)
        warnings = [line for line in res.stderr.splitlines() if "no effect" in line]
        want = [f"Warning: {named} no effect: no OpenCL kernel runs ({why})"] if named else []
        check(res.returncode == 0 and warnings == want and "Sieve complete" in res.stderr,
              f"{prog} SIEVE_KERNEL={kernel} {extra} config {config!r}: warnings {warnings}, want {want}", res)

    if portable_only:
        # kmax 9999 and pmax 1e9+1e4: the alternate algorithm is eligible.
        res = common.run("marlok", ARGS, timeout=600)
        m = re.search(r"Algorithm not specified, starting benchmark\.\.\.\nbsf takes (\d+); mul takes (\d+); ",
                      res.stdout)
        check(res.returncode == 0 and m is not None, "no -a: the start-up benchmark runs", res)
        if m:
            bsf, mul = int(m.group(1)), int(m.group(2))
            want = "using standard algorithm." if bsf < mul else "using alternate algorithm."
            check(want in res.stderr, f"the benchmark's times choose the algorithm ({bsf} vs {mul})", res)

    print(f"{'0 passed' if failures else '1 passed'}, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
