#!/usr/bin/env python3
"""Kill-and-resume soak of marlok and gemlok.

A campaign runs one program over a range with many factors and a one-second
checkpoint period, stops it again and again at randomly chosen events and
restarts it in the same folder until a run completes. Every signal is sent
on something the test sees the program do, never after a pause, so that
where it lands does not depend on the machine's speed or load. The SIGKILLs
are spread over four phases: start-up (at once after the program was
started, before "Sieve started"), sieving (at the "Sieve started" line or
once the factors file has grown by a random number of lines), the
checkpoint writes (a kill as soon as the temporary checkpoint file shows
up, after none or one periodic checkpoint, counted when the process died
before renaming it) and the orderly shutdown (SIGTERM after some
factor lines, then SIGKILL at once, when the final checkpoint's temporary
file shows up or at the "Sieve incomplete" line). Each phase is aimed at
once in every round of six kills (sieving three times), and a kill that
missed its phase is aimed there again at the next run; the soak fails when
a phase receives no kill at all.

The case's range is scaled until an uninterrupted run lasts about the
chosen number of seconds (that last run is the reference), which keeps the
soak's length in bounds on slow builds; the moments of the signals do not
depend on it.

After SIGKILL nothing may be lost: the final count and sum line and the set
of factor lines equal those of an uninterrupted run (lines of redone ranges
may repeat), no restart ignores a torn checkpoint, and the resume points
never go back. After SIGINT, SIGTERM and SIGHUP nothing is redone either:
no repeated lines, and each run resumes exactly where the previous one said
it stopped.

    tests/soak.py [--kills N] [--seed S] [--build DIR] [--seconds T] [--short]

runs campaigns (marlok and gemlok, SIGKILL and the three stop signals in
turn) until at least N SIGKILLs have landed (up to 2N while a phase has
none), and prints the kills per phase and the time taken; the suite runs a
short form of it (tests/e2e/reliability_soak.py)."""
import argparse
import math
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
PHASES = ("start-up", "sieving", "checkpoint write", "shutdown")

# Ranges with many factors: (program, arguments). The long soak starts from
# the first two, the suite from the short ones; -P is scaled by size().
LONG_CASES = [
    ("marlok", "-p 1e6 -P 2e7 -k 3 -K 2001 -n 20 -N 2000 -a no -t 2"),
    ("gemlok", "-p 1e6 -P 1e7 -k 3 -K 3003 -n 20 -N 1000 -a no"),
]
SHORT_CASES = [
    ("marlok", "-p 1e6 -P 6e6 -k 3 -K 2001 -n 20 -N 1000 -a no"),
    ("gemlok", "-p 1e6 -P 4e6 -k 3 -K 3003 -n 20 -N 600 -a no"),
]
# How the campaigns run: kills and stops each campaign aims to land, and
# the length of an uninterrupted run that the ranges are sized for.
LONG_SETTINGS = dict(kills_per_campaign=20, stops_per_campaign=6, seconds=15.0)
SHORT_SETTINGS = dict(kills_per_campaign=5, stops_per_campaign=2, seconds=1.5)
# Longest wait for an event of a run: only a guard against a hung program.
HANG_GUARD = 600


def default_signals():
    # A process started without job control may inherit SIGINT ignored,
    # and the programs keep an ignored signal ignored.
    for s in STOP_SIGNALS:
        signal.signal(s, signal.SIG_DFL)



class Outcome:
    """What a campaign saw: kills by phase, and every broken promise."""

    def __init__(self):
        self.kills = dict.fromkeys(PHASES, 0)
        self.stops = 0
        self.runs = 0
        self.problems = []

    def add(self, other):
        for k, v in other.kills.items():
            self.kills[k] += v
        self.stops += other.stops
        self.runs += other.runs
        self.problems += other.problems


class Case:
    """A program and its arguments, sized: the reference of an uninterrupted
    run and its length in seconds."""

    def __init__(self, prog, args, ref, seconds):
        self.prog, self.args, self.ref, self.seconds = prog, args, ref, seconds

    def __str__(self):
        return f"{self.prog} {self.args}"


class Moments:
    """Where the SIGKILLs aim: a shuffled round of the four phases (sieving
    three times) after another. A kill that missed the phase it aimed at (a
    start-up kill that came after "Sieve started", a checkpoint kill that
    found no write or came after the rename, a shutdown kill after the
    process had ended) aims there again at the next run, up to RETRIES
    times in a row."""

    ROUND = ["start-up", "sieving", "sieving", "sieving", "checkpoint write", "shutdown"]
    RETRIES = 5

    def __init__(self, rng):
        self.rng = rng
        self.round = []
        self.again = None
        self.tries = 0

    def next(self):
        if self.again:
            return self.again
        if not self.round:
            self.round = list(self.ROUND)
            self.rng.shuffle(self.round)
        return self.round.pop()

    def result(self, aimed, landed):
        """Records where a kill aimed at `aimed` landed (None: no kill)."""
        if aimed != "sieving" and landed != aimed and self.tries < self.RETRIES:
            self.again = aimed
            self.tries += 1
        else:
            self.again = None
            self.tries = 0


def read(path):
    with open(path) as f:
        return f.read()


def read_or_none(path):
    try:
        return read(path)
    except FileNotFoundError:
        return None


def line_count(path):
    text = read_or_none(path)
    return text.count("\n") if text else 0


def wait_until(p, condition, pause=0.001):
    """Polls condition until it holds (True) or p has ended (False); pause
    0 polls without a break, for a state that lasts only a moment."""
    deadline = time.monotonic() + HANG_GUARD
    while p.poll() is None:
        if condition():
            return True
        if time.monotonic() > deadline:
            raise TimeoutError(f"no event in {HANG_GUARD} s from process {p.pid}")
        if pause:
            time.sleep(pause)
    return False


def run_args(prog, args):
    return [common.program(prog)] + args.split() + ["-q", "-c", "1", "-f", "factors.txt"]


def reference(prog, args):
    """(count line, factor lines, factor count) of an uninterrupted run,
    and its length in seconds."""
    cwd = tempfile.mkdtemp(prefix="soak-ref-")
    try:
        t0 = time.monotonic()
        res = common.run(prog, args.split() + ["-q", "-c", "1", "-f", "factors.txt"], cwd=cwd, timeout=600)
        seconds = time.monotonic() - t0
        if res.returncode != 0:
            raise RuntimeError(f"reference run failed: {res.stderr[-400:]}")
        lines = read(os.path.join(cwd, "factors.txt")).splitlines()
        found = int(re.search(r"Found (\d+) factors?", res.stdout).group(1))
        return (res.count_line(), lines, found), seconds
    finally:
        shutil.rmtree(cwd, ignore_errors=True)


def size(prog, args, seconds, log=print):
    """The Case of prog whose range is scaled from args's so that an
    uninterrupted run lasts between 0.8 and 1.5 times `seconds`: the first
    uninterrupted run is timed and -P moved by the ratio (by the power law
    that the last two runs show, once there are two), again up to five
    times, never below pmin plus an eighth of the given range's length.
    The last run timed is the reference."""
    words = args.split()
    at = words.index("-P") + 1
    pmin = float(words[words.index("-p") + 1])
    span = float(words[at]) - pmin
    least = span / 8
    power = 1.0  # time grows about as span ** power
    last = None
    for attempt in range(6):
        ref, took = reference(prog, " ".join(words))
        if 0.8 * seconds <= took <= 1.5 * seconds or attempt == 5:
            break
        if last and last[0] != span and last[1] != took:
            power = min(2.0, max(0.3, math.log(took / last[1]) / math.log(span / last[0])))
        last = span, took
        span = max(least, span * min(50.0, (seconds / max(took, 0.01)) ** (1 / power)))
        words[at] = str(int(pmin + span))
    case = Case(prog, " ".join(words), ref, took)
    log(f"case {case}: uninterrupted run {took:.2f} s, {ref[2]} factors")
    return case


class Run:
    """The files of one run of a campaign: its standard error, the factors
    file with its length when the run started, and the checkpoint with its
    temporary file (named after the process)."""

    def __init__(self, p, err_path, factors, checkpoint):
        self.p, self.err_path, self.factors, self.checkpoint = p, err_path, factors, checkpoint
        self.temp_checkpoint = f"{checkpoint}.tmp.{p.pid}"
        self.lines_at_start = None

    def err(self):
        return read(self.err_path)


def reach(moment, run, rng, found):
    """Waits for the event a signal aimed at moment is sent on (returns
    at once when the program has ended): start-up, at once (the program has
    just been started); sieving, the "Sieve started" line or a random
    number of new factor lines, up to a quarter of the case's factors;
    checkpoint write, the temporary checkpoint file after none or one
    periodic checkpoint (a run of the sized length writes at least one);
    shutdown, as sieving without the "Sieve started" line (the stop signal
    must find the handlers in place, and workers write the factor lines)."""
    p = run.p
    if moment == "start-up":
        return
    if moment == "checkpoint write":
        skip = rng.randint(0, 1)
        written = [read_or_none(run.checkpoint)]

        def skipped():
            now = read_or_none(run.checkpoint)
            if now is not None and now != written[-1]:
                written.append(now)
            return len(written) > skip

        wait_until(p, skipped)
        wait_until(p, lambda: os.path.exists(run.temp_checkpoint), pause=0)
        return
    if moment == "sieving" and rng.random() < 0.25:
        wait_until(p, lambda: "Sieve started" in run.err())
        return
    target = run.lines_at_start + rng.randint(1, max(1, found // 4))
    wait_until(p, lambda: line_count(run.factors) >= target)


def finish_shutdown(run, rng):
    """After a SIGTERM: waits for a random event of the orderly shutdown
    (none, the final checkpoint's temporary file, the "Sieve incomplete"
    line) for the SIGKILL that follows."""
    how = rng.choice(["at once", "final checkpoint", "incomplete line"])
    if how == "final checkpoint":
        wait_until(run.p, lambda: os.path.exists(run.temp_checkpoint) or "Sieve incomplete" in run.err(), pause=0)
    elif how == "incomplete line":
        wait_until(run.p, lambda: "Sieve incomplete" in run.err(), pause=0)


def campaign(case, sig, kills_wanted, rng, moments):
    """Runs the case until it completes, stopping it with sig (SIGKILL or a
    stop signal) up to kills_wanted times. Returns an Outcome."""
    prog = case.prog
    out = Outcome()
    cwd = tempfile.mkdtemp(prefix=f"soak-{prog}-")
    pmin_text = case.args.split()[case.args.split().index("-p") + 1]
    checkpoint = os.path.join(cwd, ("gk" if prog == "gemlok" else "mk") + f"check{pmin_text}.txt")
    last_resume = None  # resume point of the latest run that resumed
    last_end = None     # where the previous run said it stopped (stop signals)
    signalled = 0
    final = None
    temp_checkpoint = None
    for i in range(10000):
        out.runs += 1
        err_path = os.path.join(cwd, f"err{i}.txt")
        factors = os.path.join(cwd, "factors.txt")
        lines_at_start = line_count(factors)
        with open(os.path.join(cwd, f"out{i}.txt"), "w") as o, open(err_path, "w") as e:
            p = subprocess.Popen(run_args(prog, case.args), cwd=cwd, stdout=o, stderr=e,
                                 stdin=subprocess.DEVNULL, preexec_fn=default_signals)
        run = Run(p, err_path, factors, checkpoint)
        run.lines_at_start = lines_at_start
        # The checkpoint is written to a temporary file named after the
        # process, then renamed.
        temp_checkpoint = run.temp_checkpoint
        moment = None   # the phase a SIGKILL aims at, or the stop signal's moment
        killed = None   # where the SIGKILL landed, as far as known when it was sent
        allowed = {0}  # exit statuses this run may end with
        if signalled < kills_wanted:
            if sig == signal.SIGKILL:
                moment = moments.next()
            else:
                moment = rng.choice(["start-up", "sieving", "sieving", "sieving", "checkpoint write"])
            reach(moment, run, rng, case.ref[2])
            if p.poll() is None:
                allowed |= {-sig, -signal.SIGTERM} if moment == "shutdown" else {-sig}
                if moment == "shutdown":
                    p.send_signal(signal.SIGTERM)
                    finish_shutdown(run, rng)
                    if p.poll() is None:
                        p.kill()
                        signalled += 1
                        killed = "shutdown"
                elif sig == signal.SIGKILL:
                    writing = moment == "checkpoint write" and os.path.exists(temp_checkpoint)
                    started = "Sieve started" in read(err_path)
                    p.kill()
                    signalled += 1
                    killed = "checkpoint write" if writing else "sieving" if started else "start-up"
                else:
                    p.send_signal(sig)
                    signalled += 1
                    out.stops += 1
        try:
            p.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            out.problems.append(f"{prog} run {i}: hung")
            break
        if killed == "checkpoint write" and not os.path.exists(temp_checkpoint):
            killed = "sieving"  # the write was complete, and renamed, before the kill
        if killed:
            out.kills[killed] += 1
        if sig == signal.SIGKILL and moment:
            moments.result(moment, killed)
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

    want_count, want_lines, want_found = case.ref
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
    # Killed runs may leave their temporary files (README: Files); the
    # completing run leaves none.
    if os.path.exists(checkpoint) or os.path.exists(temp_checkpoint):
        out.problems.append(f"{prog}: checkpoint files left after completion")
    if not out.problems:
        shutil.rmtree(cwd, ignore_errors=True)
    else:
        out.problems.append(f"{prog}: files kept in {cwd}")
    return out


def soak(cases, kills, kills_per_campaign, stop_plan, stops_per_campaign, seed, seconds, log=print):
    """Sizes the cases (size(), runs of about `seconds`), then runs SIGKILL
    campaigns over them until kills SIGKILLs have landed (up to twice as
    many while a phase has none), and one
    stop-signal campaign per (case, signal) of stop_plan, taken in turn.
    Returns the summed Outcome; a phase that received no SIGKILL is one of
    its problems."""
    rng = random.Random(seed)
    moments = Moments(rng)
    sized = {case: size(*case, seconds, log=log) for case in cases}
    total = Outcome()
    stop_plan = list(stop_plan)
    n = short = 0
    def more_kills():
        # Kills beyond the number asked for, up to twice as many, only for
        # a phase that none has reached yet.
        landed = sum(total.kills.values())
        return landed < kills or landed < 2 * kills and 0 in total.kills.values()

    while more_kills() or stop_plan:
        if n % 2 == 1 and stop_plan or not more_kills():
            case, sig = stop_plan.pop(0)
            wanted = stops_per_campaign
        else:
            case, sig = cases[(n // 2) % len(cases)], signal.SIGKILL
            # The last campaign aims at the kills still missing only.
            missing = kills - sum(total.kills.values())
            wanted = missing if 0 < missing < kills_per_campaign else kills_per_campaign
        out = campaign(sized[case], sig, wanted, rng, moments)
        landed = sum(out.kills.values()) + out.stops
        short += landed < min(wanted, 3)
        log(f"campaign {n}: {case[0]} {signal.Signals(sig).name}: {out.runs} runs, kills {out.kills}, "
            f"stops {out.stops}, problems {len(out.problems)}")
        total.add(out)
        n += 1
    log(f"{n} campaigns, {short} of them ended before 3 signals (or all they wanted) had landed")
    missed = [phase for phase in PHASES if total.kills[phase] == 0]
    if missed:
        total.problems.append(f"no SIGKILL landed in {' or '.join(missed)} over the whole soak "
                              f"(kills per phase {total.kills}): the runs end too soon for the kills aimed "
                              f"there")
    return total


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kills", type=int, default=60, help="SIGKILLs to land in all (default 60)")
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--build", help="build folder (default: BUILD_DIR or build)")
    ap.add_argument("--short", action="store_true", help="the short ranges and settings of the suite")
    ap.add_argument("--seconds", type=float,
                    help="length of an uninterrupted run to size the ranges for (default 15; 1.5 with --short)")
    a = ap.parse_args()
    if a.build:
        common.BUILD_DIR = a.build
    print(f"seed {a.seed}")
    t0 = time.monotonic()
    if a.short:
        cases, settings = SHORT_CASES, SHORT_SETTINGS
    else:
        cases, settings = LONG_CASES, LONG_SETTINGS
    settings = dict(settings)
    if a.seconds:
        settings["seconds"] = a.seconds
    plan = [(case, sig) for sig in STOP_SIGNALS for case in cases]
    total = soak(cases, a.kills, stop_plan=plan, seed=a.seed, **settings)
    print(f"SIGKILLs survived: {sum(total.kills.values())} {total.kills}; stop signals: {total.stops}; "
          f"runs: {total.runs}; {time.monotonic() - t0:.0f} s")
    for problem in total.problems:
        print("PROBLEM:", problem)
    print("PASS" if not total.problems else "FAIL")
    return 1 if total.problems else 0


if __name__ == "__main__":
    sys.exit(main())
