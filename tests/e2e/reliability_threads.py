"""Load: 128 workers with the smallest segment and chunk sizes and a
checkpoint every second give the same count, sum and factor set as one
worker, for both programs. The loaded run takes at least one periodic
checkpoint, is stopped by SIGINT and resumed with 128 workers again, so the
rendezvous, the final checkpoint and the resume all run under load. In the
TSan pass of the suite this also shows them free of data races and
deadlocks.

The outcome does not depend on the machine's speed: the loaded run gets a
range no machine finishes within the time-outs (p < 10^12) and is stopped
once its first checkpoint exists, wherever it stands then. Its resumption
gets the end P1 = stop + (stop - pmin) / 2 (the checkpoint records no
pmax), half as much again as the first run sieved, which it sieves to
completion under the same load; the one-worker run that it is compared
with sieves pmin <= p < P1."""
import os
import re
import shutil
import signal
import tempfile
import unittest
import warnings

import common

PMIN = 10**6
# No machine sieves this far within the time-outs: the loaded run is always
# still sieving when its first checkpoint appears.
UNREACHABLE = 10**12
CASES = [
    ("marlok", "-k 3 -K 2001 -n 20 -N 400 -a no"),
    ("gemlok", "-k 3 -K 3003 -n 20 -N 300 -a no"),
]
LOAD = ["-t", "128", "-B", "1024", "-C", "16", "-c", "1"]


def read(path):
    with open(path) as f:
        return f.read()


class Load(unittest.TestCase):
    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)  # common.start's output files

    def test_128_threads_smallest_sizes_checkpoint_every_second(self):
        for prog, args in CASES:
            with self.subTest(prog=prog):
                cwd = tempfile.mkdtemp(prefix="sieve-load-")
                load = ["-p", str(PMIN)] + args.split() + LOAD + ["-q", "-f", "f.txt"]
                checkpoint = os.path.join(cwd, ("gk" if prog == "gemlok" else "mk") + f"check{PMIN}.txt")
                p = common.start(prog, load + ["-P", str(UNREACHABLE)], cwd,
                                 preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
                # The checkpoint file appears with the first periodic one.
                common.wait_for(lambda: os.path.exists(checkpoint) or p.poll() is not None, timeout=300)
                p.send_signal(signal.SIGINT)
                p.wait(timeout=300)
                first = read(os.path.join(cwd, "err.txt"))
                self.assertEqual(p.returncode, -signal.SIGINT,
                                 "the loaded run did not end by the signal\n" + first[-2000:])
                stop = re.search(rf"Sieve incomplete: {PMIN} <= p < (\d+)", first)
                self.assertIsNotNone(stop, first[-2000:])
                stop = int(stop.group(1))
                self.assertGreater(stop, PMIN)
                pmax = str(stop + (stop - PMIN) // 2)

                rest = common.run(prog, load + ["-P", pmax], cwd=cwd, timeout=600)
                self.assertEqual(rest.returncode, 0, rest.stderr[-2000:])
                self.assertIn(f"Resuming from checkpoint p={stop} ", rest.stderr)
                self.assertIn(f"Sieve complete: {PMIN} <= p < {pmax}", rest.stderr)
                self.assertFalse(os.path.exists(checkpoint), "checkpoint not deleted after completion")
                for err in (first, rest.stderr):
                    self.assertNotIn("ThreadSanitizer", err)
                    self.assertEqual(sorted(int(x) for x in re.findall(r"Thread (\d+) starting", err)),
                                     list(range(128)))

                one = common.run(prog, ["-p", str(PMIN), "-P", pmax] + args.split() + ["-q", "-f", "f.txt"],
                                 timeout=600)
                self.assertEqual(one.returncode, 0, one.stderr[-500:])
                one_lines = one.file("f.txt").splitlines()
                self.assertGreater(len(one_lines), 100, "the case needs factors to be meaningful")
                shutil.rmtree(one.cwd, ignore_errors=True)
                self.assertEqual(rest.count_line(), one.count_line())
                # Stopped by SIGINT and resumed: every factor exactly once.
                self.assertEqual(sorted(rest.file("f.txt").splitlines()), sorted(one_lines))
                shutil.rmtree(cwd, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
