#!/usr/bin/env python3
"""Interleaved A/B of two builds of the programs: the same fixed workloads
run with build A, then build B, round after round, so that both see the
same machine load; prints each build's median rate ("Elapsed time: ... at
N p/sec.") and the ratio B/A per workload and thread count. Every run's
factor count and checksum line ("count=...,sum=...") must agree between the
builds, else the comparison stops: a faster wrong build is no result.

Workloads: those of run_e2e.py with a fixed range each (-P), sized for a
few seconds on one thread of a current x86-64 core; --scale multiplies the
ranges. Both builds run with the same environment (SIEVE_KERNEL as given by
--kernel, else each build's own default choice).

  compare_builds.py BUILD_A BUILD_B [--rounds 3] [--threads 1,N] [--scale 1.0]
                    [--kernel K] [--only NAME,...]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

WORKLOADS = [
    # name, program, pmin, span of one-thread range, arguments
    ("proth", "marlok", 10**12, 5 * 10**6, ["-k", "1201", "-K", "9999", "-n", "100", "-N", "2000000"]),
    ("proth 1e15", "marlok", 10**15, 12 * 10**7, ["-k", "3", "-K", "99999", "-n", "1000", "-N", "100000"]),
    ("twin", "gemlok", 10**12, 16 * 10**6, ["-k", "3", "-K", "99999", "-n", "1000", "-N", "400000"]),
    ("nstep 9", "marlok", 1000000007, 10**6, ["-k", "1", "-K", "3000001", "-n", "1", "-N", "5000"]),
    ("small p", "marlok", 10000019, 5 * 10**4, ["-k", "1", "-K", "3000001", "-n", "1", "-N", "1000"]),
    ("sieve 1e12", "marlok", 10**12, 4 * 10**9, ["-k", "1", "-K", "1", "-n", "1", "-N", "1"]),
    ("sieve 4e18", "marlok", 4 * 10**18, 25 * 10**8, ["-k", "1", "-K", "1", "-n", "1", "-N", "1"]),
]
COMMON = ["-a", "no", "-q", "-c", "0"]
RATE_RE = re.compile(r"Elapsed time: [\d.]+ sec\. \([\d.]+ init \+ [\d.]+ sieve\) at (\d+) p/sec\.")
COUNT_RE = re.compile(r"count=\d+,sum=0x[0-9a-f]{16}")
KERNEL_RE = re.compile(r"Using (\S+) kernel")


def run(build, program, pmin, span, args, threads, env):
    with tempfile.TemporaryDirectory() as d:
        cmd = [os.path.join(build, program), "-p", str(pmin), "-P", str(pmin + span), "-t", str(threads)]
        p = subprocess.run(cmd + args + COMMON, cwd=d, env=env, capture_output=True, text=True)
    rate, count = RATE_RE.search(p.stderr), COUNT_RE.search(p.stderr)
    if p.returncode != 0 or not rate or not count:
        sys.exit("run failed: %s\n%s" % (" ".join(cmd + args), p.stderr[-2000:]))
    kernel = KERNEL_RE.search(p.stderr)
    return int(rate.group(1)), count.group(0), kernel.group(1) if kernel else "-"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_a")
    ap.add_argument("build_b")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--threads", default="1,%d" % os.cpu_count())
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--kernel")
    ap.add_argument("--only")
    o = ap.parse_args()
    env = dict(os.environ)
    if o.kernel:
        env["SIEVE_KERNEL"] = o.kernel
    only = set(o.only.split(",")) if o.only else None
    print("%-11s %3s  %-10s %-10s %12s %12s %6s" % ("workload", "thr", "kernel A", "kernel B", "A p/sec", "B p/sec", "B/A"))
    for name, program, pmin, span, args in WORKLOADS:
        if only and name not in only:
            continue
        for threads in [int(t) for t in o.threads.split(",")]:
            s = int(span * o.scale * threads)
            rates = {"a": [], "b": []}
            kernels = {}
            counts = set()
            for _ in range(o.rounds):
                for side, build in (("a", o.build_a), ("b", o.build_b)):
                    rate, count, kernel = run(build, program, pmin, s, args, threads, env)
                    rates[side].append(rate)
                    kernels[side] = kernel
                    counts.add(count)
            if len(counts) != 1:
                sys.exit("%s: the builds disagree on the factors: %s" % (name, sorted(counts)))
            a, b = statistics.median(rates["a"]), statistics.median(rates["b"])
            spread = max(rates["b"]) / min(rates["b"]) if min(rates["b"]) else 0
            print("%-11s %3d  %-10s %-10s %12.0f %12.0f %6.3f  (B spread %.2f)" %
                  (name, threads, kernels["a"], kernels["b"], a, b, b / a, spread), flush=True)


if __name__ == "__main__":
    main()
