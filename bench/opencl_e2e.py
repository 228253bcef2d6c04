#!/usr/bin/env python3
"""The OpenCL kernel against the portable kernel, whole programs on every
core: marlok on W1 and W2 (below), -t N (default: all cores), once with
SIEVE_KERNEL=portable and once with SIEVE_KERNEL=opencl, the two runs of a
workload alternating --repeat times so that both see the same machine.
Prints each run's rates (numbers of the range per second of the sieve
phase, from the "Elapsed time" line, and per second of processor time,
from the "Processor time" line) and, per workload, the ratios
opencl/portable of the median rates.

  W1  marlok -p 1e12 -P 1e12+L1 -k 1201 -K 9999 -n 100 -N 2000000
  W2  marlok -p 1e15 -P 1e15+L2 -k 3 -K 99999 -n 1000 -N 100000
      all with -a no -q -c 0

On a machine without a GPU the OpenCL device is a CPU runtime (pocl): the
figures then compare two ways of using the same cores, not a GPU.

With --build-dir given twice (an older build first), the runs of both
builds alternate as well, and the last lines compare the second build's
median rates with the first's, kernel by kernel.

  opencl_e2e.py [--build-dir DIR [--build-dir DIR2]] [--threads N] [--repeat R] [--scale S] [--launch N]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WORKLOADS = [
    ("W1", 10**12, 10**8, ["-k", "1201", "-K", "9999", "-n", "100", "-N", "2000000"]),
    ("W2", 10**15, 3 * 10**9, ["-k", "3", "-K", "99999", "-n", "1000", "-N", "100000"]),
]
STAT_RE = re.compile(r"Elapsed time: ([\d.]+) sec\. \(([\d.]+) init \+ ([\d.]+) sieve\) at (\d+) p/sec\.")
CPU_RE = re.compile(r"Processor time: ([\d.]+) sec\. \(([\d.]+) init \+ ([\d.]+) sieve\) at (\d+) p/sec\.")
KERNEL_RE = re.compile(r"Using (.*) kernel")


def run(build_dir, kernel, pmin, length, args, threads, extra):
    cmd = [os.path.join(build_dir, "marlok"), "-p", str(pmin), "-P", str(pmin + length), *args,
           "-a", "no", "-q", "-c", "0", "-t", str(threads), *extra]
    with tempfile.TemporaryDirectory(prefix="bench-opencl-") as cwd:
        p = subprocess.run(cmd, cwd=cwd, env={**os.environ, "SIEVE_KERNEL": kernel}, capture_output=True,
                           text=True)
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)} (SIEVE_KERNEL={kernel}) failed: {p.stderr[-500:]}")
    stat = STAT_RE.search(p.stderr)
    cpu = CPU_RE.search(p.stderr)
    used = KERNEL_RE.search(p.stderr)
    return float(stat.group(3)), int(stat.group(4)), int(cpu.group(4)), used.group(1) if used else "?"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", action="append", default=[],
                    help="a build's folder; given twice, the two builds' runs alternate too (default: build)")
    ap.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the ranges L1 and L2")
    ap.add_argument("--launch", type=int, default=0, help="--launch for the OpenCL runs (0: the device's default)")
    opt = ap.parse_args()
    builds = [os.path.abspath(b) for b in opt.build_dir] or \
        [os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(HERE, "..", "build")))]
    extra = {"portable": [], "opencl": [f"--launch={opt.launch}"] if opt.launch else []}
    model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    print(f"CPU: {model}; {os.cpu_count()} logical cores; runs with -t {opt.threads}")
    for i, b in enumerate(builds):
        print(f"build {i + 1}: {b}")
    ratios = {}
    medians = {}
    for name, pmin, length, args in WORKLOADS:
        length = int(length * opt.scale)
        rates = {(b, k): [] for b in range(len(builds)) for k in ("portable", "opencl")}
        cpu_rates = {key: [] for key in rates}
        for i in range(opt.repeat):
            for b, build_dir in enumerate(builds):
                for kernel in ("portable", "opencl"):
                    load = os.getloadavg()[0]
                    seconds, rate, cpu_rate, used = run(build_dir, kernel, pmin, length, args, opt.threads,
                                                        extra[kernel])
                    rates[b, kernel].append(rate)
                    cpu_rates[b, kernel].append(cpu_rate)
                    tag = f"build {b + 1} " if len(builds) > 1 else ""
                    print(f"  {name} -P pmin+{length} {tag}{kernel:<8} run {i + 1}: {seconds:7.2f} s sieve,"
                          f" {rate:>12} p/sec, {cpu_rate:>11} p/cpu-sec  [{used}; load average before {load:.1f}]",
                          flush=True)
        for b in range(len(builds)):
            ratios[name, b] = [statistics.median(r[b, "opencl"]) / statistics.median(r[b, "portable"])
                               for r in (rates, cpu_rates)]
        medians[name] = {key: (statistics.median(rates[key]), statistics.median(cpu_rates[key])) for key in rates}
    print()
    for (name, b), (wall, cpu) in ratios.items():
        tag = f" build {b + 1}" if len(builds) > 1 else ""
        print(f"{name}{tag}: opencl/portable = {wall:.2f} by wall-clock rate, {cpu:.2f} by processor-time rate"
              f" (medians of {opt.repeat} runs each)")
    if len(builds) > 1:
        for name, m in medians.items():
            for kernel in ("opencl", "portable"):
                wall = m[len(builds) - 1, kernel][0] / m[0, kernel][0]
                cpu = m[len(builds) - 1, kernel][1] / m[0, kernel][1]
                print(f"{name}: {kernel} build {len(builds)}/build 1 = {wall:.2f} by wall-clock rate,"
                      f" {cpu:.2f} by processor-time rate")
    print("On a machine that other work shares, the run with more threads (the OpenCL runtime's own beside")
    print("the workers) gets a larger share of the cores: the processor-time ratio is the fairer one there.")


if __name__ == "__main__":
    main()
