"""Interrupted and resumed runs: a run stopped by SIGINT part-way and then
started again must leave a factors file that holds every reference line
exactly once and count them exactly; after SIGKILL the resumed run repeats
the primes since the last checkpoint, so lines may repeat, but none may be
missing and the count must still be exact. A restart whose checkpoint does
not fit it (another k range or sign, a damaged checksum, an input file
edited without changing its size) starts again at pmin and counts from 0,
and a checkpoint in the earlier format still resumes.

The first run of each case has a range no machine finishes in the time-outs
and is stopped once it has found a few factors; the runs after it, and the
reference, get the end that stop_part_way derives from how far it came, so
the outcome does not depend on the machine's speed (the checkpoint records
no pmax)."""
import os
import re
import signal
import tempfile
import unittest
import warnings

import common
from factors_lib import (FactorCase, Setup, count_problems, line_problems, parse_factor_line, parse_num, read_lines,
                         reference, reference_args)


# No run gets this far within the tests' time-outs: the first run of each
# case is stopped part-way, whatever the machine's speed.
UNREACHABLE = "1e13"
# Factor lines the first run writes before it is stopped.
FIRST_LINES = 10


def stop_part_way(prog, run_args, cwd, sig, checkpoint, factors):
    """Runs prog in cwd over its pmin <= p < UNREACHABLE (run_args hold no
    -P) and stops it with sig once it has written FIRST_LINES factor lines:
    SIGINT any moment after that (the stopping run writes its own
    checkpoint), SIGKILL only after a periodic checkpoint too, from which
    the next run resumes. Returns the Popen object, the run's standard
    output and the end P1 for the runs that follow, as text: twice as far
    from pmin as the first run came (its checkpoint and its factor lines),
    so that the resumed run has as much again to sieve."""
    def enough():
        return len(read_lines(factors)) >= FIRST_LINES if os.path.exists(factors) else False

    # A process started in the background by a shell without job control
    # inherits SIGINT ignored, and the programs keep an ignored signal
    # ignored: give the run the default disposition.
    proc = common.start(prog, run_args + ["-P", UNREACHABLE], cwd,
                        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        # Factor lines come from the workers, which start after the signal
        # handlers are in place: once there are enough, SIGINT stops the
        # run in order.
        ready = enough if sig == signal.SIGINT else lambda: enough() and os.path.exists(checkpoint)
        common.wait_for(lambda: ready() or proc.poll() is not None, timeout=600)
        proc.send_signal(sig)
        proc.wait(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    with open(os.path.join(cwd, "out.txt")) as f:
        out = f.read()
    pmin = parse_num(run_args[run_args.index("-p") + 1])
    reached = pmin
    if os.path.exists(checkpoint):
        with open(checkpoint) as f:
            reached = int(re.search(r",p=(\d+),", f.read()).group(1))
    for line in read_lines(factors):
        reached = max(reached, int(line.split()[0]) + 1)
    return proc, out, str(pmin + 2 * (reached - pmin))


class ResumeFactors(FactorCase):
    def setUp(self):
        # common.start leaves the output files of the background run open.
        warnings.simplefilter("ignore", ResourceWarning)

    def interrupt_and_resume(self, prog, pmin, rest, sig):
        tmp = tempfile.TemporaryDirectory(prefix="sieve-resume-")
        self.addCleanup(tmp.cleanup)
        cwd = tmp.name
        checkpoint = os.path.join(cwd, ("gk" if prog == "gemlok" else "mk") + f"check{pmin}.txt")
        factors = os.path.join(cwd, "factors.txt")
        first_args = ["-p", pmin] + rest.split() + ["-c", "1", "-q", "-f", "factors.txt"]

        proc, first_out, pmax = stop_part_way(prog, first_args, cwd, sig, checkpoint, factors)
        self.assertEqual(proc.returncode, common.stop_status(sig), "the run was not ended by the signal")
        self.assertTrue(os.path.exists(checkpoint), "no checkpoint left by the stopped run")
        args = ["-p", pmin, "-P", pmax] + rest.split() + ["-c", "1"]
        setup = Setup(prog, args)
        want = set(reference(reference_args(setup, args)))
        self.assertGreater(len(want), 10, "the case needs factors to be meaningful")
        run_args = args + ["-q", "-f", "factors.txt"]
        partial = read_lines(factors)
        self.assertEqual(line_problems(partial, setup), [])
        self.assertLessEqual(set(partial), want, "stopped run wrote lines not in the reference")
        self.assertLess(len(set(partial)), len(want), "the stopped run had already found everything")
        if sig == signal.SIGINT:
            self.assertEqual(len(partial), len(set(partial)), "repeated lines after SIGINT")
            self.assertEqual(count_problems(first_out, partial), [])

        res = common.run(prog, run_args, cwd=cwd, timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr[-500:])
        self.assertIn("Resuming from checkpoint", res.stderr)
        self.assertFalse(os.path.exists(checkpoint), "checkpoint not deleted after completion")
        lines = read_lines(factors)
        self.assertEqual(line_problems(lines, setup), [])
        missing = sorted(want - set(lines))
        extra = sorted(set(lines) - want)
        self.assertEqual((missing[:10], extra[:10]), ([], []), "resumed factors differ from the reference")
        if sig == signal.SIGINT:
            self.assertEqual(len(lines), len(set(lines)), "repeated lines after SIGINT")
        # The count goes on from the checkpoint, so it counts each line once
        # also when a killed run had written some of them already.
        self.assertEqual(count_problems(res.stdout, sorted(set(lines))), [])

    # A narrow k window below pmin/2 (small-P walk, about n/2 steps per
    # prime) or below pmin/8 (nstep 3) makes slow runs with few factors
    # (about five per million of p).
    MARLOK = "-k 499999000 -K 500000000 -n 1 -N 2000"

    def test_marlok_sigint(self):
        self.interrupt_and_resume("marlok", "1e9", self.MARLOK + " -a no -t 1", signal.SIGINT)

    def test_marlok_sigint_threads(self):
        self.interrupt_and_resume("marlok", "1e9", self.MARLOK + " -a yes -t 3 -C 256", signal.SIGINT)

    def test_marlok_sigkill(self):
        self.interrupt_and_resume("marlok", "1e9", self.MARLOK + " -a no -t 1", signal.SIGKILL)

    def test_gemlok_sigint(self):
        self.interrupt_and_resume("gemlok", "1e9", "-k 124999000 -K 125000000 -n 1 -N 2000 -a no -t 2",
                                  signal.SIGINT)


class ChangedRestart(FactorCase):
    """The first run is stopped by SIGINT; the restart changes the k range
    or the sign, or finds the checkpoint damaged or in the earlier format
    (a search line ending at factor_count)."""

    ARGS = ["-p", "1e9", "-n", "1", "-N", "2000", "-a", "no", "-t", "2", "-k", "499999000"]
    K = ["-K", "500000000"]

    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)

    def test_restart_table(self):
        damage = ("checksum=0x", "checksum=0x1")
        earlier = (re.compile(r",kmin=.*"), "")
        cases = [
            # (what, first run's extra arguments, restart's, edit of the checkpoint, resumes)
            ("k range raised", ["-K", "499999500"], self.K, None, False),
            ("Riesel instead of Proth", self.K, self.K + ["-R"], None, False),
            ("checksum damaged", self.K, self.K, damage, False),
            ("earlier format", self.K, self.K, earlier, True),
        ]
        for what, first, restart, edit, resumes in cases:
            with self.subTest(what):
                tmp = tempfile.TemporaryDirectory(prefix="sieve-changed-")
                self.addCleanup(tmp.cleanup)
                cwd = tmp.name
                checkpoint = os.path.join(cwd, "mkcheck1e9.txt")
                factors = os.path.join(cwd, "factors.txt")
                proc, _, pmax = stop_part_way("marlok", self.ARGS + first + ["-q", "-f", "factors.txt"], cwd,
                                              signal.SIGINT, checkpoint, factors)
                self.assertEqual(proc.returncode, common.stop_status(signal.SIGINT), "the first run ended before the signal")
                partial = read_lines(factors)
                self.assertTrue(partial, "the first run found no factor")
                if edit:
                    with open(checkpoint) as f:
                        text = f.read()
                    old, new = edit
                    text = old.sub(new, text) if isinstance(old, re.Pattern) else text.replace(old, new)
                    with open(checkpoint, "w") as f:
                        f.write(text)

                args = self.ARGS + ["-P", pmax] + restart
                setup = Setup("marlok", args)
                want = set(reference(reference_args(setup, args)))
                res = common.run("marlok", args + ["-q", "-f", "factors.txt"], cwd=cwd, timeout=300)
                self.assertEqual(res.returncode, 0, res.stderr[-500:])
                lines = read_lines(factors)
                new_lines = lines[len(partial):]
                if resumes:
                    self.assertIn("Resuming from checkpoint", res.stderr)
                    self.assertEqual(line_problems(lines, setup), [])
                    self.assertEqual(sorted(lines), sorted(want))  # each line once
                    self.assertEqual(count_problems(res.stdout, lines), [])
                else:
                    self.assertIn("Ignoring invalid checkpoint in mkcheck1e9.txt\n", res.stderr)
                    # Started again at pmin: the restart alone wrote every
                    # factor of its search, and counted only those.
                    self.assertEqual(sorted(new_lines), sorted(want))
                    self.assertEqual(line_problems(new_lines, setup), [])
                    self.assertEqual(count_problems(res.stdout, new_lines), [])
                self.assertFalse(os.path.exists(checkpoint))


class EditedInput(FactorCase):
    """An input file edited between the stop and the restart, with its size
    and its k and n ranges unchanged: the checkpoint no longer fits it, so
    the restart sieves the edited file from pmin and finds every reference
    factor of its candidates."""

    K0, K1, N1 = 499999001, 499999999, 1999  # the box the reference covers

    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)

    def test_same_size_edit_starts_again(self):
        ref = reference(["-p", "1e9", "-P", "1080e6", "-k", str(self.K0), "-K", str(self.K1), "-n", "1",
                         "-N", str(self.N1 + 1)])
        bearing = {}  # (k, n) -> its reference lines
        for line in ref:
            _, k, n, _ = parse_factor_line(line)
            bearing.setdefault((k, n), []).append(line)
        # The file holds only candidates the reference reports on (it
        # leaves out those with a factor below 2^15, which a file's
        # candidates are not tested for). Half of them are in the file from
        # the start; the other half stand in it as k - 2 until the edit
        # writes k over it, which keeps every line's length and, since the
        # first half sets them, the file's k and n ranges.
        pairs = sorted(bearing)
        fixed = set(pairs[0::2])
        k_lo, k_hi = min(k for k, _ in fixed), max(k for k, _ in fixed)
        n_lo, n_hi = min(n for _, n in fixed), max(n for _, n in fixed)
        moved = {(k, n) for k, n in pairs[1::2] if k - 2 >= k_lo and k <= k_hi and n_lo <= n <= n_hi and
                 len(str(k - 2)) == len(str(k)) and (k - 2, n) not in bearing}
        fixed = set(pairs) - moved
        self.assertGreater(len(moved), 50)
        before = sorted(fixed | {(k - 2, n) for k, n in moved}, key=lambda t: (t[1], t[0]))
        after = [(k + 2, n) if (k + 2, n) in moved else (k, n) for k, n in before]

        def text(terms):
            return "1000000007:P:1:2:257\n" + "".join(f"{k} {n}\n" for k, n in terms)

        tmp = tempfile.TemporaryDirectory(prefix="sieve-edited-")
        self.addCleanup(tmp.cleanup)
        cwd = tmp.name
        path = os.path.join(cwd, "in.txt")
        with open(path, "w") as f:
            f.write(text(before))
        first = ["-p", "1e9", "-i", "in.txt", "-a", "no", "-t", "2", "-c", "1", "-q", "-f", "factors.txt"]
        args = first + ["-P", "1080e6"]  # the restart sieves the reference's range from pmin
        checkpoint = os.path.join(cwd, "mkcheck1e9.txt")
        proc, _, _ = stop_part_way("marlok", first, cwd, signal.SIGINT, checkpoint,
                                   os.path.join(cwd, "factors.txt"))
        self.assertEqual(proc.returncode, common.stop_status(signal.SIGINT), "the first run ended before the signal")
        partial = read_lines(os.path.join(cwd, "factors.txt"))
        self.assertTrue(partial, "the first run found no factor")

        size = os.path.getsize(path)
        with open(path, "w") as f:
            f.write(text(after))
        self.assertEqual(os.path.getsize(path), size)
        res = common.run("marlok", args, cwd=cwd, timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr[-500:])
        self.assertIn("Ignoring invalid checkpoint in mkcheck1e9.txt\n", res.stderr)
        lines = read_lines(os.path.join(cwd, "factors.txt"))[len(partial):]
        self.assertEqual(set(after), set(pairs))
        want = sorted(ref)
        self.assertEqual(sorted(lines), want)
        self.assertEqual(count_problems(res.stdout, lines), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
