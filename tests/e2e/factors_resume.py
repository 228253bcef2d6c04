"""Interrupted and resumed runs: a run stopped by SIGINT after its first
checkpoint and then started again must leave a factors file that holds
every reference line exactly once and count them exactly; after SIGKILL the
resumed run repeats the primes since the last checkpoint, so lines may
repeat, but none may be missing and the count must still be exact. A
restart whose checkpoint does not fit it (another k range or sign, a
damaged checksum) starts again at pmin and counts from 0, and a checkpoint
in the earlier format still resumes."""
import os
import re
import signal
import tempfile
import time
import unittest
import warnings

import common
from factors_lib import (FactorCase, Setup, count_problems, line_problems, read_lines,
                         reference, reference_args)


def stop_part_way(prog, run_args, cwd, sig, checkpoint):
    """Runs prog in cwd and stops it with sig: SIGINT any moment after the
    start (the stopping run writes its own checkpoint), SIGKILL only after a
    periodic checkpoint, from which the next run resumes. Returns the Popen
    object and the run's standard output."""
    def started():
        with open(os.path.join(cwd, "err.txt")) as f:
            return "Sieve started" in f.read()

    # A process started in the background by a shell without job control
    # inherits SIGINT ignored, and the programs keep an ignored signal
    # ignored: give the run the default disposition.
    proc = common.start(prog, run_args, cwd, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        ready = started if sig == signal.SIGINT else lambda: os.path.exists(checkpoint)
        common.wait_for(lambda: ready() or proc.poll() is not None, timeout=120)
        time.sleep(0.5 if sig == signal.SIGINT else 0.2)
        proc.send_signal(sig)
        proc.wait(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    with open(os.path.join(cwd, "out.txt")) as f:
        return proc, f.read()


class ResumeFactors(FactorCase):
    def setUp(self):
        # common.start leaves the output files of the background run open.
        warnings.simplefilter("ignore", ResourceWarning)

    def interrupt_and_resume(self, prog, pmin, pmax, rest, sig):
        args = ["-p", pmin, "-P", pmax] + rest.split() + ["-c", "1"]
        setup = Setup(prog, args)
        want = set(reference(reference_args(setup, args)))
        self.assertGreater(len(want), 10, "the case needs factors to be meaningful")
        tmp = tempfile.TemporaryDirectory(prefix="sieve-resume-")
        self.addCleanup(tmp.cleanup)
        cwd = tmp.name
        checkpoint = os.path.join(cwd, ("gk" if setup.twin else "mk") + f"check{pmin}.txt")
        factors = os.path.join(cwd, "factors.txt")
        run_args = args + ["-q", "-f", "factors.txt"]

        proc, first_out = stop_part_way(prog, run_args, cwd, sig, checkpoint)
        self.assertEqual(proc.returncode, common.stop_status(sig),
                         "the run was not ended by the signal (did it finish before it?)")
        self.assertTrue(os.path.exists(checkpoint), "no checkpoint left by the stopped run")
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
    # prime) or below pmin/8 (nstep 3) makes runs of a few seconds with few
    # factors. The marlok cases share one range and so one reference run.
    MARLOK = "-k 499999000 -K 500000000 -n 1 -N 2000"

    def test_marlok_sigint(self):
        self.interrupt_and_resume("marlok", "1e9", "1080e6", self.MARLOK + " -a no -t 1", signal.SIGINT)

    def test_marlok_sigint_threads(self):
        self.interrupt_and_resume("marlok", "1e9", "1080e6", self.MARLOK + " -a yes -t 3 -C 256",
                                  signal.SIGINT)

    def test_marlok_sigkill(self):
        self.interrupt_and_resume("marlok", "1e9", "1080e6", self.MARLOK + " -a no -t 1", signal.SIGKILL)

    def test_gemlok_sigint(self):
        self.interrupt_and_resume("gemlok", "1e9", "1015e6",
                                  "-k 124999000 -K 125000000 -n 1 -N 2000 -a no -t 2", signal.SIGINT)


class ChangedRestart(FactorCase):
    """The first run is stopped by SIGINT; the restart changes the k range
    or the sign, or finds the checkpoint damaged or in the earlier format
    (a search line ending at factor_count)."""

    ARGS = ["-p", "1e9", "-P", "1080e6", "-n", "1", "-N", "2000", "-a", "no", "-t", "2", "-k", "499999000"]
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
                proc, _ = stop_part_way("marlok", self.ARGS + first + ["-q", "-f", "factors.txt"], cwd,
                                        signal.SIGINT, checkpoint)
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

                args = self.ARGS + restart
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
