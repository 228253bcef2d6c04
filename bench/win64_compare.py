#!/usr/bin/env python3
"""Windows build under Wine against the Linux build: runs marlok (Linux)
and marlok.exe (Windows, through wine64) on the same workloads, one after
the other for every case, and prints the ratio of their sieve rates (the
"Elapsed time: ... at N p/sec." figure, which leaves out the start-up, and
so Wine's own). Under Wine the code runs on the processor directly, so the
ratio shows what the Windows build itself costs or gains.

Workloads, all with -a no -q -c 0:
  W1  -p 1e12 -P 1000000500000 -k 1201 -K 9999 -n 100 -N 2000000
  W2  -p 1e15 -P 1000000020000000 -k 3 -K 99999 -n 1000 -N 100000
each with one thread and with --threads (default 8), for each kernel
(SIEVE_KERNEL x87, portable, avx2, avx512; a kernel the processor lacks
is skipped). Every round runs every case once, Linux and Windows back to
back, and the table gives the median ratio (Windows / Linux) over the
rounds with its smallest and largest value, since the machine may be
shared.

  win64_compare.py [--linux-build DIR] [--windows-build DIR] [--rounds N] [--threads N]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WINE = "/usr/lib/wine/wine64"

WORKLOADS = [
    ("W1", ["-p", "1e12", "-P", "1000000500000", "-k", "1201", "-K", "9999", "-n", "100", "-N", "2000000"]),
    ("W2", ["-p", "1e15", "-P", "1000000020000000", "-k", "3", "-K", "99999", "-n", "1000", "-N", "100000"]),
]
KERNELS = ["x87", "portable", "avx2", "avx512"]
RATE = re.compile(r"Elapsed time: .* at (\d+) p/sec\.")


def run(command, env, cwd):
    p = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=600)
    m = RATE.search(p.stderr)
    if p.returncode != 0 or not m:
        return None, p.stderr.strip().splitlines()[-1:] or [f"status {p.returncode}"]
    return int(m.group(1)), None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--linux-build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--windows-build", default=os.path.join(ROOT, "build-win64"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--threads", type=int, default=8)
    args = ap.parse_args()

    linux = os.path.abspath(os.path.join(args.linux_build, "marlok"))
    windows = os.path.abspath(os.path.join(args.windows_build, "marlok.exe"))
    for path in (linux, windows):
        if not os.path.isfile(path):
            sys.exit(f"not built: {path}")
    wine_env = {"WINEPREFIX": os.path.abspath(os.path.join(args.windows_build, "wineprefix")),
                "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
    cwd = tempfile.mkdtemp(prefix="win64-bench-")
    cases = [(w, t, k) for w, _ in WORKLOADS for t in (1, args.threads) for k in KERNELS]
    ratios = {c: [] for c in cases}
    rates = {c: ([], []) for c in cases}
    skipped = {}
    for r in range(args.rounds):
        for case in cases:
            if case in skipped:
                continue
            w, t, k = case
            opts = dict(WORKLOADS)[w] + ["-t", str(t), "-a", "no", "-q", "-c", "0", "-f", "factors.txt"]
            env = dict(os.environ, SIEVE_KERNEL=k)
            lin, why = run([linux] + opts, env, cwd)
            win, why_win = run([WINE, windows] + opts, dict(env, **wine_env), cwd) if lin else (None, None)
            if lin is None or win is None:
                skipped[case] = (why or why_win or ["?"])[0]
                continue
            rates[case][0].append(lin)
            rates[case][1].append(win)
            ratios[case].append(win / lin)
        print(f"round {r + 1} of {args.rounds} done", file=sys.stderr)

    print(f"{'case':<22} {'Linux p/s':>12} {'Windows p/s':>12} {'ratio':>7} {'min':>6} {'max':>6}")
    for case in cases:
        w, t, k = case
        name = f"{w} -t {t} {k}"
        if case in skipped:
            print(f"{name:<22} skipped: {skipped[case]}")
            continue
        lin, win = rates[case]
        rs = ratios[case]
        print(f"{name:<22} {statistics.median(lin):>12.0f} {statistics.median(win):>12.0f} "
              f"{statistics.median(rs):>7.3f} {min(rs):>6.3f} {max(rs):>6.3f}")


if __name__ == "__main__":
    main()
