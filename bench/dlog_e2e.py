#!/usr/bin/env python3
"""End-to-end benchmark of the discrete-log kernels against the walk: each
workload runs with SIEVE_KERNEL=dlog, with the walk's best kernel on this
processor (avx512 where it runs, else avx2, else portable) and with auto,
back to back in one run on the same p range, and the table gives the sieve
phase's seconds ("Elapsed time: ... (I init + S sieve)"), the ratio walk/dlog
and what auto chose. The factors files of dlog and the walk must be equal
(one thread: byte for byte; several: as sets); a difference is reported.

Workloads, all -p 1e12 -P 1e12+WIDTH -n 100 -N 2000000 -a no -q -c 0:
  1 k        marlok -k 1201 -K 1201
  10 k       marlok -k 1201 -K 1219           (the odd k 1201..1219)
  1 k Riesel marlok -k 1201 -K 1201 -R
  1 k twin   gemlok -k 1203 -K 1203
  10 k twin  gemlok -k 1203 -K 1257           (the k = 3 mod 6 in 1203..1257)
  50 k       marlok -k 1201 -K 1299           (near the cost model's boundary)
  100 k      marlok -k 1201 -K 1399
  50 k twin  gemlok -k 1203 -K 1497
  W1         marlok -k 1201 -K 9999           (4,400 k: auto must keep the walk)

  dlog_e2e.py [--build-dir DIR] [--width 1e8] [--threads 1,N] [--only NAME,...]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

WORKLOADS = [
    ("1 k", "marlok", ["-k", "1201", "-K", "1201"]),
    ("10 k", "marlok", ["-k", "1201", "-K", "1219"]),
    ("1 k Riesel", "marlok", ["-k", "1201", "-K", "1201", "-R"]),
    ("1 k twin", "gemlok", ["-k", "1203", "-K", "1203"]),
    ("10 k twin", "gemlok", ["-k", "1203", "-K", "1257"]),
    ("50 k", "marlok", ["-k", "1201", "-K", "1299"]),
    ("100 k", "marlok", ["-k", "1201", "-K", "1399"]),
    ("50 k twin", "gemlok", ["-k", "1203", "-K", "1497"]),
    ("W1", "marlok", ["-k", "1201", "-K", "9999"]),
]


def run(build, prog, args, kernel, threads):
    cwd = tempfile.mkdtemp(prefix="dlog-bench-")
    try:
        env = dict(os.environ, SIEVE_KERNEL=kernel)
        p = subprocess.run([os.path.join(build, prog)] + args + ["-t", str(threads), "-a", "no", "-q", "-c", "0"],
                           cwd=cwd, env=env, capture_output=True, text=True)
        if p.returncode != 0:
            sys.exit(f"{prog} {' '.join(args)} (SIEVE_KERNEL={kernel}) failed: {p.stderr[-400:]}")
        m = re.search(r"Elapsed time: [0-9.]+ sec\. \(([0-9.]+) init \+ ([0-9.]+) sieve\)", p.stderr + p.stdout)
        using = re.search(r"^Using (.*)$", p.stderr, re.M)
        with open(os.path.join(cwd, prog[0] + "kfactors.txt")) as f:
            factors = f.read()
        return float(m.group(2)), using.group(1) if using else "?", factors
    finally:
        shutil.rmtree(cwd, True)


def walk_kernel(build):
    for kernel in ("avx512", "avx2"):
        cwd = tempfile.mkdtemp(prefix="dlog-bench-")
        p = subprocess.run([os.path.join(build, "marlok"), "-p", "1e9", "-P", "1000001000", "-k", "3", "-K", "3",
                            "-n", "100", "-N", "200", "-q"], env=dict(os.environ, SIEVE_KERNEL=kernel),
                           cwd=cwd, capture_output=True, text=True)
        shutil.rmtree(cwd, True)
        if p.returncode == 0:
            return kernel
    return "portable"


def machine():
    model = "?"
    flags = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name") and model == "?":
                model = line.split(":", 1)[1].strip()
            if line.startswith("flags") and not flags:
                flags = line
    have = [x for x in ("avx2", "avx512f", "avx512ifma") if f" {x}" in flags]
    return f"{model}, {os.cpu_count()} cores, {' '.join(have) or 'no AVX2'}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.path.join(HERE, "..", "build-bench"))
    ap.add_argument("--width", default="1e8", help="p range width above 1e12")
    ap.add_argument("--threads", default=f"1,{os.cpu_count()}")
    ap.add_argument("--only", default="", help="comma-separated workload names")
    a = ap.parse_args()
    a.build_dir = os.path.abspath(a.build_dir)
    width = int(float(a.width))
    walk = walk_kernel(a.build_dir)
    print(f"# {machine()}; walk kernel: {walk}; 1e12 <= p < 1e12 + {width:g}")
    print(f"{'workload':<11} {'thr':>3} {'dlog s':>8} {walk + ' s':>10} {'ratio':>7} {'same':>5}  auto")
    only = set(x for x in a.only.split(",") if x)
    for threads in [int(t) for t in a.threads.split(",")]:
        for name, prog, kargs in WORKLOADS:
            if only and name not in only:
                continue
            args = ["-p", "1e12", "-P", str(10**12 + width), "-n", "100", "-N", "2000000"] + kargs
            w_s, _, w_f = run(a.build_dir, prog, args, walk, threads)
            auto_s, auto_using, _ = run(a.build_dir, prog, args, "auto", threads)
            if name == "W1":
                # The discrete-log kernels would take minutes here; only
                # auto's choice and its time against the walk are shown.
                print(f"{name:<11} {threads:>3} {'-':>8} {w_s:>10.2f} {'-':>7} {'-':>5}  {auto_using} "
                      f"({auto_s:.2f} s)")
                continue
            d_s, _, d_f = run(a.build_dir, prog, args, "dlog", threads)
            same = d_f == w_f if threads == 1 else sorted(d_f.splitlines()) == sorted(w_f.splitlines())
            print(f"{name:<11} {threads:>3} {d_s:>8.2f} {w_s:>10.2f} {w_s / d_s:>7.2f} {'yes' if same else 'NO':>5}  "
                  f"{auto_using} ({auto_s:.2f} s)")


if __name__ == "__main__":
    main()
