"""The programs with SIEVE_KERNEL=x87 and with a vector kernel (argument:
avx512, the default, or avx2) write the same factors file, byte for byte,
on one thread: Proth and Riesel, twin, p up to 2^62 and on both sides of
2^52, dense small-p ranges, -M/-s grids, nmin below nstep, a step above 44
bits, and seeded random ranges. With four threads the factor sets agree.
SIEVE_KERNEL itself: unknown values fail, the chosen kernel is named once,
and (avx2) auto takes AVX2 where AVX-512 is missing or hidden.
Skipped (exit 77) on a processor without the kernel's extensions."""
import random
import sys

import common

P62 = 1 << 62

# (program, arguments) with -p/-P first; every run takes well under a second.
CASES = [
    ("marlok", ["-p", "1e12", "-P", "1000002000000", "-k", "1201", "-K", "9999", "-n", "100", "-N", "20000"]),
    ("marlok", ["-p", "1e12", "-P", "1000002000000", "-k", "1201", "-K", "9999", "-n", "100", "-N", "20000", "-R"]),
    # Near 2^62 the prime sieve is limited to q < 10^6 (-Q) to keep it fast;
    # both kernels see the same numbers either way.
    ("marlok", ["-p", str(P62 - 3000000), "-P", str(P62), "-k", "1", "-K", "200000000000", "-n", "1",
                "-N", "30000", "-Q", "1000000"]),
    ("marlok", ["-p", str(P62 - 3000000), "-P", str(P62), "-k", "1", "-K", "200000000000", "-n", "1",
                "-N", "30000", "-Q", "1000000", "-R"]),
    ("marlok", ["-p", str((1 << 61) + 1), "-P", str((1 << 61) + 1000000), "-k", "1", "-K", "3", "-n", "2",
                "-N", "5000", "-Q", "1000000"]),                                     # nstep 61, split step
    ("marlok", ["-p", "500", "-P", "100000", "-k", "1", "-K", "99", "-n", "10", "-N", "3000"]),  # nstep 3
    ("marlok", ["-p", "30000", "-P", "150000", "-k", "1", "-K", "255", "-n", "1", "-N", "3000", "-R"]),
    ("marlok", ["-p", "1e12", "-P", "1000001000000", "-k", "1", "-K", "9999", "-n", "3", "-N", "700"]),  # nmin < nstep
    ("marlok", ["-p", "1e9", "-P", "1004000000", "-k", "100", "-K", "99999", "-n", "50", "-N", "6000",
                "-M", "6", "-s", "5"]),
    ("marlok", ["-p", "1e9", "-P", "1004000000", "-k", "100", "-K", "99999", "-n", "50", "-N", "6000",
                "-M", "4", "-s", "2", "-R"]),
    ("gemlok", ["-p", "1e9", "-P", "1002000000", "-k", "3", "-K", "99999", "-n", "1000", "-N", "6000"]),
    ("gemlok", ["-p", "500", "-P", "200000", "-k", "3", "-K", "99", "-n", "10", "-N", "2000"]),
    ("gemlok", ["-p", str(P62 - 3000000), "-P", str(P62), "-k", "3", "-K", "200000000000", "-n", "10",
                "-N", "20000", "-M", "2", "-s", "1", "-Q", "1000000"]),
    # Across 2^52, where the AVX2 walk changes from doubles to integers.
    ("marlok", ["-p", str((1 << 52) - 1000000), "-P", str((1 << 52) + 1000000), "-k", "1", "-K", "1000000000",
                "-n", "1", "-N", "200000", "-Q", "1000000"]),
    ("gemlok", ["-p", str((1 << 52) - 1000000), "-P", str((1 << 52) + 1000000), "-k", "3", "-K", "1000000000",
                "-n", "1", "-N", "200000", "-Q", "1000000"]),
]

# Display names of the vector kernels in the start-up line, and what the
# programs say when the processor lacks one.
KERNELS = {"avx512": ("AVX-512", "lacks AVX-512"), "avx2": ("AVX2", "lacks AVX2/FMA")}


def random_cases(rng, count):
    cases = []
    for _ in range(count):
        prog = rng.choice(["marlok", "gemlok"])
        bits = rng.randint(12, 61)
        pmin = rng.randint(1 << bits, 2 << bits) | 1
        kmax = rng.randint(1, max(1, min(pmin >> 12, 10 ** 6)))  # nstep >= 12: solutions stay sparse
        kmin = rng.randint(1, kmax)
        nmin = rng.randint(1, 60)  # often below nstep
        nmax = nmin + rng.randint(0, 8000)
        args = ["-p", str(pmin), "-P", str(min(pmin + 20000 * bits, P62)), "-k", str(kmin), "-K", str(kmax),
                "-n", str(nmin), "-N", str(nmax), "-Q", "1000000"]
        if prog == "marlok" and rng.random() < 0.5:
            args.append("-R")
        if rng.random() < 0.3:
            m = rng.choice([2, 4, 6]) if prog == "marlok" else 6
            args += ["-M", str(m), "-s", str(rng.randrange(m) | (1 if prog == "gemlok" else 0))]
        cases.append((prog, args))
    return cases


def run(prog, args, kernel, threads=1, hide_avx512=False):
    env = {"SIEVE_KERNEL": kernel, "SIEVE_TEST_HIDE_AVX512": "1" if hide_avx512 else "0"}
    return common.run(prog, args + ["-t", str(threads), "-q", "-c", "0", "-a", "no"], env=env)


def factors_file(prog, result):
    name = ("mk" if prog == "marlok" else "gk") + "factors.txt"
    return result.file(name) or ""


def main():
    kernel = sys.argv[1] if len(sys.argv) > 1 else "avx512"
    name, lacks = KERNELS[kernel]
    probe = run("marlok", ["-p", "1e12", "-P", "1000000001000", "-k", "1201", "-K", "9999", "-n", "100",
                           "-N", "200"], kernel)
    if probe.returncode == 1 and lacks in probe.stderr:
        print(f"SKIP: this processor {lacks}")
        return 77
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL:", what)

    check(probe.returncode == 0 and probe.stderr.count(f"Using {name} kernel") == 1,
          f"{kernel} run names its kernel once: " + probe.stderr[-300:])
    bad = run("marlok", ["-p", "1e12", "-P", "1000000001000", "-k", "1201", "-K", "9999", "-n", "100",
                         "-N", "200"], "sse")
    check(bad.returncode == 1 and "SIEVE_KERNEL=sse" in bad.stderr, "unknown SIEVE_KERNEL fails")
    if kernel == "avx2":
        # A processor with AVX2 but without AVX-512 (or with it hidden):
        # auto takes AVX2, forcing AVX-512 fails with status 1.
        tiny = ["-p", "1e12", "-P", "1000000001000", "-k", "1201", "-K", "9999", "-n", "100", "-N", "200"]
        auto = run("marlok", tiny, "auto", hide_avx512=True)
        check(auto.returncode == 0 and auto.stderr.count("Using AVX2 kernel") == 1,
              "auto without AVX-512 takes AVX2: " + auto.stderr[-300:])
        forced = run("marlok", tiny, "avx512", hide_avx512=True)
        check(forced.returncode == 1 and "SIEVE_KERNEL=avx512: this processor lacks AVX-512" in forced.stderr,
              "avx512 without AVX-512 fails with status 1: " + forced.stderr[-300:])

    solutions = 0
    for prog, args in CASES + random_cases(random.Random(20261221), 24):
        want = run(prog, args, "x87")
        got = run(prog, args, kernel)
        label = f"{prog} {' '.join(args)}"
        check(want.returncode == 0 and got.returncode == 0,
              f"{label}: exit {want.returncode}/{got.returncode} {got.stderr[-200:]}")
        check("Using x87 kernel" in want.stderr, f"{label}: x87 run names its kernel")
        a, b = factors_file(prog, want), factors_file(prog, got)
        check(a == b, f"{label}: factors differ ({a.count(chr(10))} vs {b.count(chr(10))} lines)")
        solutions += a.count("\n")
    check(solutions > 1000, f"the cases find factors at all ({solutions})")

    for prog, args in (CASES[0], CASES[4], CASES[9]):
        want = run(prog, args, "x87", threads=4)
        got = run(prog, args, kernel, threads=4)
        check(common.factor_lines(factors_file(prog, want)) == common.factor_lines(factors_file(prog, got)),
              f"{prog} {' '.join(args)} -t 4: factor sets differ")

    print(f"{'0 passed' if failures else '1 passed'}, {len(failures)} failed, {solutions} factor lines compared")
    return 1 if failures else 0


# SIEVE_KERNEL=portable against x87 (--portable; any x86-64 processor): the
# cases above and the small-P ranges (nstep 1 and 2, with both small-P
# algorithms), which the portable kernel shares with x87.
PORTABLE_SMALL_P = [
    ("marlok", ["-p", "100", "-P", "60000", "-k", "1", "-K", "99", "-n", "1", "-N", "300"]),
    ("marlok", ["-p", "300", "-P", "60000", "-k", "1", "-K", "99", "-n", "5", "-N", "300", "-R"]),
    ("marlok", ["-p", "1e9", "-P", "1000200000", "-k", "300000000", "-K", "400000000", "-n", "1",
                "-N", "100"]),
]


def main_portable():
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL:", what)

    solutions = 0
    runs = [(prog, args, "no") for prog, args in CASES + random_cases(random.Random(20261222), 10)]
    runs += [(prog, args, alt) for prog, args in PORTABLE_SMALL_P for alt in ("no", "yes")]
    alternate_runs = 0
    for prog, args, alt in runs:
        want, got = (common.run(prog, args + ["-t", "1", "-q", "-c", "0", "-a", alt], env={"SIEVE_KERNEL": k})
                     for k in ("x87", "portable"))
        label = f"{prog} {' '.join(args)} -a {alt}"
        check(want.returncode == 0 and got.returncode == 0,
              f"{label}: exit {want.returncode}/{got.returncode} {got.stderr[-200:]}")
        alternate_runs += "using alternate algorithm" in got.stderr
        check(got.stderr.count("Using portable kernel") == 1, f"{label}: portable run names its kernel once")
        a, b = factors_file(prog, want), factors_file(prog, got)
        check(a == b, f"{label}: factors differ ({a.count(chr(10))} vs {b.count(chr(10))} lines)")
        solutions += a.count("\n")
    check(solutions > 1000, f"the cases find factors at all ({solutions})")
    check(alternate_runs == len(PORTABLE_SMALL_P), f"-a yes runs the alternate walk ({alternate_runs} runs)")

    print(f"{'0 passed' if failures else '1 passed'}, {len(failures)} failed, {solutions} factor lines compared")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main_portable() if "--portable" in sys.argv[1:] else main())
