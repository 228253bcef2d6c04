#!/usr/bin/env python3
"""Kill-and-resume soak of marlok and gemlok.

A campaign runs one program over a range with many factors and a one-second
checkpoint period, stops it again and again at random moments and restarts
it in the same folder until a run completes. The moments are spread over
start-up, sieving, the checkpoint writes (a kill as soon as the temporary
checkpoint file shows up) and the orderly shutdown (SIGTERM, then SIGKILL a
few milliseconds later).

After SIGKILL nothing may be lost: the final count and sum line and the set
of factor lines equal those of an uninterrupted run (lines of redone ranges
may repeat), no restart ignores a torn checkpoint, and the resume points
never go back. After SIGINT, SIGTERM and SIGHUP nothing is redone either:
no repeated lines, and each run resumes exactly where the previous one said
it stopped.

    tests/soak.py [--kills N] [--seed S] [--build DIR]

runs campaigns (marlok and gemlok, SIGKILL and the three stop signals in
turn) until at least N SIGKILLs have landed; the suite runs a short form of
it (tests/e2e/reliability_soak.py)."""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import common  # noqa: E402

LINE = re.compile(r"\d+ \| \d+\*2\^\d+[+-]1")
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

# Ranges with many factors: (program, arguments). The long soak uses the
# first two (several seconds of work each), the suite the short ones.
LONG_CASES = [
    ("marlok", "-p 1e6 -P 2e7 -k 3 -K 2001 -n 20 -N 2000 -a no -t 2"),
    ("gemlok", "-p 1e6 -P 1e7 -k 3 -K 3003 -n 20 -N 1000 -a no"),
]
SHORT_CASES = [
    ("marlok", "-p 1e6 -P 6e6 -k 3 -K 2001 -n 20 -N 1000 -a no"),
    ("gemlok", "-p 1e6 -P 4e6 -k 3 -K 3003 -n 20 -N 600 -a no"),
]


def default_signals():
    # A process started without job control may inherit SIGINT ignored,
    # and the programs keep an ignored signal ignored.
    for s in STOP_SIGNALS:
        signal.signal(s, signal.SIG_DFL)


class Outcome:
    """What a campaign saw: kills by moment, and every broken promise."""

    def __init__(self):
        self.kills = {"start-up": 0, "sieving": 0, "checkpoint write": 0, "shutdown": 0}
        self.stops = 0
        self.runs = 0
        self.problems = []

    def add(self, other):
        for k, v in other.kills.items():
            self.kills[k] += v
        self.stops += other.stops
        self.runs += other.runs
        self.problems += other.problems


def read(path):
    with open(path) as f:
        return f.read()


def reference(prog, args):
    """(count line, factor lines, factor count) of an uninterrupted run."""
    cwd = tempfile.mkdtemp(prefix="soak-ref-")
    try:
        res = common.run(prog, args.split() + ["-q", "-c", "1", "-f", "factors.txt"], cwd=cwd, timeout=600)
        if res.returncode != 0:
            raise RuntimeError(f"reference run failed: {res.stderr[-400:]}")
        lines = read(os.path.join(cwd, "factors.txt")).splitlines()
        found = int(re.search(r"Found (\d+) factors?", res.stdout).group(1))
        return res.count_line(), lines, found
    finally:
        shutil.rmtree(cwd, ignore_errors=True)


def campaign(prog, args, sig, kills_wanted, max_delay, rng, ref):
    """Runs prog until it completes, stopping it with sig (SIGKILL or a
    stop signal) up to kills_wanted times. Returns an Outcome."""
    out = Outcome()
    cwd = tempfile.mkdtemp(prefix=f"soak-{prog}-")
    pmin_text = args.split()[args.split().index("-p") + 1]
    checkpoint = os.path.join(cwd, ("gk" if prog == "gemlok" else "mk") + f"check{pmin_text}.txt")
    temp_checkpoint = checkpoint + ".tmp"
    run_args = [common.program(prog)] + args.split() + ["-q", "-c", "1", "-f", "factors.txt"]
    last_resume = None  # resume point of the latest run that resumed
    last_end = None     # where the previous run said it stopped (stop signals)
    signalled = 0
    final = None
    for i in range(10000):
        out.runs += 1
        err_path = os.path.join(cwd, f"err{i}.txt")
        with open(os.path.join(cwd, f"out{i}.txt"), "w") as o, open(err_path, "w") as e:
            p = subprocess.Popen(run_args, cwd=cwd, stdout=o, stderr=e, stdin=subprocess.DEVNULL,
                                 preexec_fn=default_signals)
        moment = None
        allowed = {0}  # exit statuses this run may end with
        if signalled < kills_wanted:
            moment = rng.choice(["start-up", "delay", "delay", "delay", "checkpoint", "shutdown"])
            if moment == "shutdown" and sig != signal.SIGKILL:
                moment = "delay"
            t0 = time.time()
            if moment == "checkpoint":
                # Kill as soon as the temporary checkpoint file exists, that
                # is while a checkpoint is being written.
                deadline = t0 + max_delay + 1
                while time.time() < deadline and p.poll() is None and not os.path.exists(temp_checkpoint):
                    pass
                if not os.path.exists(temp_checkpoint):
                    moment = "sieving"
            elif moment == "start-up":
                time.sleep(rng.uniform(0, 0.05))
            else:
                time.sleep(rng.uniform(0, max_delay))
            if p.poll() is None:
                allowed |= {-sig, -signal.SIGTERM} if moment == "shutdown" else {-sig}
                if moment == "shutdown":
                    p.send_signal(signal.SIGTERM)
                    time.sleep(rng.uniform(0, 0.03))
                    if p.poll() is None:
                        p.kill()
                        signalled += 1
                        out.kills["shutdown"] += 1
                elif sig == signal.SIGKILL:
                    started = "Sieve started" in read(err_path)
                    p.kill()
                    signalled += 1
                    if moment == "checkpoint":
                        out.kills["checkpoint write"] += 1
                    else:
                        out.kills["sieving" if started else "start-up"] += 1
                else:
                    p.send_signal(sig)
                    signalled += 1
                    out.stops += 1
        try:
            p.wait(timeout=600)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            out.problems.append(f"{prog} run {i}: hung")
            break
        err = read(err_path)
        tag = f"{prog} {signal.Signals(sig).name} run {i}"
        if p.returncode not in allowed:
            out.problems.append(f"{tag}: ended with status {p.returncode}: {err[-300:]!r}")
            break
        if "Ignoring invalid checkpoint" in err:
            out.problems.append(f"{tag}: ignored an invalid checkpoint")
        m = re.search(r"Resuming from checkpoint p=(\d+)", err)
        resume = int(m.group(1)) if m else None
        # The resume step comes before the first worker starts; a run killed
        # earlier has not decided where to start.
        decided = m is not None or "Thread 0 starting" in err
        if not decided:
            resume = last_resume if sig == signal.SIGKILL else last_end
        if last_resume is not None and (resume is None or resume < last_resume):
            out.problems.append(f"{tag}: resumed from {resume} after an earlier resume from {last_resume}")
        if sig != signal.SIGKILL and resume != last_end:
            out.problems.append(f"{tag}: resumed from {resume}, the previous run stopped at {last_end}")
        if resume is not None:
            last_resume = resume
        if p.returncode == 0:
            final = err
            break
        if "Sieve complete" in err:
            # Stopped after the range was done and the checkpoint deleted:
            # the next run starts the range afresh, which is no loss.
            if "count=" in err and sig != signal.SIGKILL:
                final = err
                break
            last_resume = last_end = None
            continue
        if sig != signal.SIGKILL:
            if p.returncode != -sig:
                out.problems.append(f"{tag}: ended with status {p.returncode}, not by the signal")
            m = re.search(r"Sieve incomplete: \d+ <= p < (\d+)", err)
            if m:
                last_end = int(m.group(1))
            elif "Sieve started" in err and "Thread 0 starting" in err:
                out.problems.append(f"{tag}: stopped by a signal without an orderly end")
            # A run stopped before its handlers were installed ends by the
            # default action and leaves the checkpoint as it was.
    if final is None:
        out.problems.append(f"{prog}: no run completed")
        return out

    want_count, want_lines, want_found = ref
    count = re.search(r"count=(\d+),sum=0x([0-9a-f]{16})", final)
    got = (int(count.group(1)), int(count.group(2), 16)) if count else None
    if got != want_count:
        out.problems.append(f"{prog}: count line {got}, uninterrupted run {want_count}")
    lines = read(os.path.join(cwd, "factors.txt")).splitlines()
    bad = [line for line in lines if not LINE.fullmatch(line)]
    if bad:
        out.problems.append(f"{prog}: malformed factor lines {bad[:3]}")
    missing = set(want_lines) - set(lines)
    extra = set(lines) - set(want_lines)
    if missing or extra:
        out.problems.append(f"{prog}: {len(missing)} factor lines missing, {len(extra)} unexpected")
    if sig != signal.SIGKILL and len(lines) != len(set(lines)):
        out.problems.append(f"{prog}: {len(lines) - len(set(lines))} repeated lines after stop signals")
    found = re.search(r"Found (\d+) factors?", read(os.path.join(cwd, f"out{i}.txt")))
    if not found or int(found.group(1)) != want_found:
        out.problems.append(f"{prog}: final factor count {found and found.group(1)}, expected {want_found}")
    if os.path.exists(checkpoint) or os.path.exists(temp_checkpoint):
        out.problems.append(f"{prog}: checkpoint files left after completion")
    if not out.problems:
        shutil.rmtree(cwd, ignore_errors=True)
    else:
        out.problems.append(f"{prog}: files kept in {cwd}")
    return out


def soak(cases, kills, kills_per_campaign, stop_plan, stops_per_campaign, max_delay, seed, log=print):
    """SIGKILL campaigns over cases until kills SIGKILLs have landed, and
    one stop-signal campaign per (case, signal) of stop_plan, taken in
    turn. Returns the summed Outcome."""
    rng = random.Random(seed)
    refs = {case: reference(*case) for case in cases}
    total = Outcome()
    stop_plan = list(stop_plan)
    n = 0
    while sum(total.kills.values()) < kills or stop_plan:
        if n % 2 == 1 and stop_plan or sum(total.kills.values()) >= kills:
            case, sig = stop_plan.pop(0)
            out = campaign(*case, sig, stops_per_campaign, max_delay, rng, refs[case])
        else:
            case, sig = cases[(n // 2) % len(cases)], signal.SIGKILL
            out = campaign(*case, sig, kills_per_campaign, max_delay, rng, refs[case])
        log(f"campaign {n}: {case[0]} {signal.Signals(sig).name}: {out.runs} runs, kills {out.kills}, "
            f"stops {out.stops}, problems {len(out.problems)}")
        total.add(out)
        n += 1
    return total


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kills", type=int, default=60, help="SIGKILLs to land in all (default 60)")
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--build", help="build folder (default: BUILD_DIR or build)")
    ap.add_argument("--short", action="store_true", help="the short ranges of the suite")
    a = ap.parse_args()
    if a.build:
        common.BUILD_DIR = a.build
    print(f"seed {a.seed}")
    cases = SHORT_CASES if a.short else LONG_CASES
    plan = [(case, sig) for sig in STOP_SIGNALS for case in cases]
    total = soak(cases, a.kills, kills_per_campaign=20, stop_plan=plan, stops_per_campaign=6, max_delay=3.0,
                 seed=a.seed)
    print(f"SIGKILLs survived: {sum(total.kills.values())} {total.kills}; stop signals: {total.stops}; "
          f"runs: {total.runs}")
    for problem in total.problems:
        print("PROBLEM:", problem)
    print("PASS" if not total.problems else "FAIL")
    return 1 if total.problems else 0


if __name__ == "__main__":
    sys.exit(main())
