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

  opencl_e2e.py [--build-dir DIR] [--threads N] [--repeat R] [--scale S] [--launch N]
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
    ap.add_argument("--build-dir", default=os.environ.get("BUILD_DIR", os.path.join(HERE, "..", "build")))
    ap.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the ranges L1 and L2")
    ap.add_argument("--launch", type=int, default=0, help="--launch for the OpenCL runs (0: the device's default)")
    opt = ap.parse_args()
    opt.build_dir = os.path.abspath(opt.build_dir)
    extra = {"portable": [], "opencl": [f"--launch={opt.launch}"] if opt.launch else []}
    model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    print(f"CPU: {model}; {os.cpu_count()} logical cores; runs with -t {opt.threads}")
    ratios = {}
    for name, pmin, length, args in WORKLOADS:
        length = int(length * opt.scale)
        rates = {"portable": [], "opencl": []}
        cpu_rates = {"portable": [], "opencl": []}
        for i in range(opt.repeat):
            for kernel in ("portable", "opencl"):
                load = os.getloadavg()[0]
                seconds, rate, cpu_rate, used = run(opt.build_dir, kernel, pmin, length, args, opt.threads,
                                                    extra[kernel])
                rates[kernel].append(rate)
                cpu_rates[kernel].append(cpu_rate)
                print(f"  {name} -P pmin+{length} {kernel:<8} run {i + 1}: {seconds:7.2f} s sieve, {rate:>12} p/sec,"
                      f" {cpu_rate:>11} p/cpu-sec  [{used}; load average before {load:.1f}]", flush=True)
        ratios[name] = [statistics.median(r["opencl"]) / statistics.median(r["portable"]) for r in (rates, cpu_rates)]
    print()
    for name, (wall, cpu) in ratios.items():
        print(f"{name}: opencl/portable = {wall:.2f} by wall-clock rate, {cpu:.2f} by processor-time rate"
              f" (medians of {opt.repeat} runs each)")
    print("On a machine that other work shares, the run with more threads (the OpenCL runtime's own beside")
    print("the workers) gets a larger share of the cores: the processor-time ratio is the fairer one there.")


if __name__ == "__main__":
    main()
