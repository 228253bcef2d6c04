#!/usr/bin/env python3
"""End-to-end benchmark: runs the built programs on fixed workloads with one
thread and with every core, and prints the rates from their statistics
lines ("Elapsed time: ... at N p/sec.", numbers of the range per second),
together with the cost per prime and per prime and n-block they imply.

Workloads (each run in a fresh temporary directory):
  proth      marlok -p 1e12 -k 1201 -K 9999 -n 100 -N 2000000
  proth 1e15 marlok -p 1e15 -k 3 -K 99999 -n 1000 -N 100000
  twin       gemlok -p 1e12 -k 3 -K 99999 -n 1000 -N 400000
  sieve 1e12 marlok -p 1e12 -k 1 -K 1 -n 1 -N 1   (search costs ~nothing)
  sieve 1e15 marlok -p 1e15 -k 1 -K 1 -n 1 -N 1
  sieve 4e18 marlok -p 4e18 -k 1 -K 1 -n 1 -N 1   (sieving primes up to 2^31)
all with -a no -q -c 0. The search workloads run once per kernel choice
(SIEVE_KERNEL, --kernels, default x87 and auto; e.g. x87,avx2,auto); the table shows the
kernel each run reported ("Using ... kernel"). The range (-P) of each workload is calibrated by
short runs so that each run takes about --seconds: first with one thread,
then with N threads starting from the single-thread range, so that the
multi-thread run also lasts long enough for its chunks (131072 numbers
each) to spread evenly over the threads (--same-range: the multi-thread run
uses the single-thread range).

  run_e2e.py [--build-dir DIR] [--quick] [--seconds S] [--threads N] [--same-range]
             [--kernels x87,auto] [--keep]
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

WORKLOADS = [
    # name, program, pmin, arguments
    ("proth", "marlok", 10**12, ["-k", "1201", "-K", "9999", "-n", "100", "-N", "2000000"]),
    ("proth 1e15", "marlok", 10**15, ["-k", "3", "-K", "99999", "-n", "1000", "-N", "100000"]),
    ("twin", "gemlok", 10**12, ["-k", "3", "-K", "99999", "-n", "1000", "-N", "400000"]),
    ("sieve 1e12", "marlok", 10**12, ["-k", "1", "-K", "1", "-n", "1", "-N", "1"]),
    ("sieve 1e15", "marlok", 10**15, ["-k", "1", "-K", "1", "-n", "1", "-N", "1"]),
    ("sieve 4e18", "marlok", 4 * 10**18, ["-k", "1", "-K", "1", "-n", "1", "-N", "1"]),
]
COMMON = ["-a", "no", "-q", "-c", "0"]

STAT_RE = r"{}: ([\d.]+) sec\. \(([\d.]+) init \+ ([\d.]+) sieve\) at (\d+) p/sec\."


class Run:
    """Figures of one completed run, read from its output."""

    def __init__(self, length, threads, stdout, stderr):
        self.length = length
        self.threads = threads
        wall = re.search(STAT_RE.format("Elapsed time"), stderr)
        cpu = re.search(STAT_RE.format("Processor time"), stderr)
        count = re.search(r"count=(\d+),sum=0x([0-9a-f]{16})", stderr)
        step = re.search(r"nstart=(\d+), nstep=(\d+)", stdout)
        ranges = re.search(r"initialized: \d+ <= k <= \d+, (\d+) <= n <= (\d+)", stdout)
        if not (wall and cpu and count and step and ranges):
            raise RuntimeError("statistics not found in the output:\n" + stdout[-2000:] + stderr[-2000:])
        if "Sieve complete" not in stderr:
            raise RuntimeError("run did not complete:\n" + stderr[-2000:])
        self.wall_sieve = float(wall.group(3))
        self.rate = float(wall.group(4))
        self.cpu_sieve = float(cpu.group(3))
        self.count = int(count.group(1))
        self.nstep = int(step.group(2))
        self.nmin, self.nmax = int(ranges.group(1)), int(ranges.group(2))
        self.blocks = (self.nmax - self.nmin) / self.nstep if self.nstep > 2 else 0
        used = re.search(r"Using (\S+) kernel", stderr)
        self.kernel = used.group(1) if used else "-"

    def ns_per_prime(self):
        """Processor time per prime (all threads together), in ns."""
        return self.cpu_sieve / self.count * 1e9 if self.count else float("nan")


def run_once(build_dir, program, pmin, args, length, threads, env, keep):
    cwd = tempfile.mkdtemp(prefix="bench-e2e-")
    full_env = dict(os.environ)
    full_env.pop("SIEVE_KERNEL", None)
    full_env.update(env or {})
    cmd = [os.path.join(build_dir, program), "-p", str(pmin), "-P", str(pmin + length)] + args + COMMON + [
        "-t", str(threads)]
    try:
        p = subprocess.run(cmd, cwd=cwd, env=full_env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if p.returncode != 0:
            raise RuntimeError(f"{' '.join(cmd)} ended with status {p.returncode}:\n{p.stderr[-2000:]}")
        return Run(length, threads, p.stdout, p.stderr)
    finally:
        if keep:
            print(f"  (kept {cwd})", file=sys.stderr)
        else:
            shutil.rmtree(cwd, ignore_errors=True)


def round2(x):
    """x rounded to two significant digits, at least 10^4."""
    x = max(int(x), 10**4)
    scale = 10 ** (len(str(x)) - 2)
    return (x + scale // 2) // scale * scale


def calibrate(build_dir, program, pmin, args, threads, length, seconds, min_seconds, env, keep):
    """Range length for which `threads` threads sieve for about `seconds`,
    from short runs starting at `length` numbers."""
    for _ in range(8):
        r = run_once(build_dir, program, pmin, args, length, threads, env, keep)
        if r.wall_sieve >= min_seconds:
            break
        grow = min_seconds * 2 / max(r.wall_sieve, 0.01)
        length = round2(length * min(max(grow, 2), 100))
    rate = r.length / max(r.wall_sieve, 1e-3)
    floor = 4 * threads * 131072 if threads > 1 else 0
    return max(round2(rate * seconds), floor)


def machine_facts(build_dir):
    model, flags = "unknown", set()
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name") and model == "unknown":
                model = line.split(":", 1)[1].strip()
            elif line.startswith("flags") and not flags:
                flags = set(line.split(":", 1)[1].split())
    compiler = "c++"
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    compiler = line.split("=", 1)[1].strip()
    try:
        version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        version = compiler
    have = " ".join(f"{f}={'yes' if f in flags else 'no'}" for f in ("avx2", "avx512f", "avx512ifma"))
    return f"machine: {model}, {os.cpu_count()} cores, {have}, compiler {version}"


def fmt(x, spec):
    return "n/a" if x is None or (isinstance(x, float) and math.isnan(x)) else format(x, spec)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.environ.get("BUILD_DIR", os.path.join(HERE, "..", "build-bench")))
    ap.add_argument("--quick", action="store_true", help="short runs, for a smoke test")
    ap.add_argument("--seconds", type=float, default=None, help="target run time (default 30, quick 2)")
    ap.add_argument("--threads", type=int, default=os.cpu_count() or 1, help="threads of the multi-thread runs")
    ap.add_argument("--same-range", action="store_true",
                    help="multi-thread runs use the single-thread range instead of their own calibration")
    ap.add_argument("--kernels", default="x87,auto",
                    help="SIEVE_KERNEL values to run the search workloads with (default x87,auto)")
    ap.add_argument("--keep", action="store_true", help="keep the temporary run directories")
    opt = ap.parse_args()
    build_dir = os.path.abspath(opt.build_dir)
    seconds = opt.seconds if opt.seconds else (2.0 if opt.quick else 30.0)
    min_seconds = 0.2 if opt.quick else 1.5
    thread_counts = [1] + ([opt.threads] if opt.threads > 1 else [])
    kernels = [k for k in opt.kernels.split(",") if k]

    print(machine_facts(build_dir))
    scope = "the single-thread range" if opt.same_range else "range calibrated for them"
    print(f"target run time: {seconds:g} s; multi-thread runs: {opt.threads} threads, {scope}")
    sys.stdout.flush()

    # Variants: every search workload with every kernel choice; the
    # sieve-only workloads once, with the programs' own choice.
    variants = []
    for name, program, pmin, args in WORKLOADS:
        for kernel in (kernels if not name.startswith("sieve") else [None]):
            variants.append((name, kernel, program, pmin, args))

    results = {}
    for name, kernel, program, pmin, args in variants:
        env = {"SIEVE_KERNEL": kernel} if kernel else None
        length = 10**5
        for t in thread_counts:
            if t == 1 or not opt.same_range:
                # Multi-thread calibration starts from a tenth of the single-thread
                # range, but with at least four chunks per thread.
                if t > 1:
                    length = max(round2(length * min_seconds * 2 / seconds), 4 * t * 131072)
                length = calibrate(build_dir, program, pmin, args, t, length, seconds, min_seconds, env, opt.keep)
            load = os.getloadavg()[0]
            r = run_once(build_dir, program, pmin, args, length, t, env, opt.keep)
            results[(name, kernel, t)] = r
            print(f"  {name:<11} SIEVE_KERNEL={kernel or '(unset)':<7} -t {t:<3} -P pmin+{length}: "
                  f"{r.wall_sieve:.2f} s, {r.rate:.0f} p/sec, {r.kernel} kernel (load average before: {load:.1f})",
                  flush=True)

    print()
    head = (f"{'workload':<11} {'kernel':<8} {'thr':>3} {'range':>12} {'sieve s':>8} {'p/sec':>12} "
            f"{'vs 1 thr':>8} {'vs x87':>7} {'primes':>11} {'nstep':>5} {'blocks':>7} {'ns/prime':>9} "
            f"{'ns/p/blk':>9} {'net':>9}")
    print(head)
    print("-" * len(head))
    for name, kernel, program, pmin, args in variants:
        for t in thread_counts:
            r = results[(name, kernel, t)]
            one = results[(name, kernel, 1)]
            x87 = results.get((name, "x87", t))
            per_block = net = None
            if r.blocks:
                per_block = r.ns_per_prime() / r.blocks
                sieve_only = results.get(("sieve 1e15" if pmin >= 10**15 else "sieve 1e12", None, t))
                if sieve_only:
                    net = (r.ns_per_prime() - sieve_only.ns_per_prime()) / r.blocks
            vs_x87 = format(r.rate / x87.rate, ".2f") if x87 else "-"
            print(f"{name:<11} {r.kernel:<8} {t:>3} {r.length:>12} {r.wall_sieve:>8.2f} {r.rate:>12.0f} "
                  f"{r.rate / one.rate:>8.2f} {vs_x87:>7} {r.count:>11} {r.nstep if r.blocks else '-':>5} "
                  f"{fmt(r.blocks, '.0f') if r.blocks else '-':>7} {r.ns_per_prime():>9.1f} "
                  f"{fmt(per_block, '.3f'):>9} {fmt(net, '.3f'):>9}")
    print()
    print("kernel: the kernel the program said it uses (SIEVE_KERNEL chooses it). p/sec: numbers of the range")
    print("per second (the programs' Elapsed time line); vs 1 thr: ratio to the single-thread rate; vs x87: ratio")
    print("to the x87 kernel's rate at the same thread count. ns/prime: processor time of the sieve phase (all")
    print("threads) per prime; ns/p/blk: that divided by the n-blocks per prime, (nmax-nmin)/nstep; net: the same")
    print("after subtracting the sieve-only cost per prime at the same p and thread count.")


if __name__ == "__main__":
    main()
