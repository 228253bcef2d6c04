"""Short kill-and-resume soak (the long one is tests/soak.py): about ten
SIGKILLs at moments spread over start-up, sieving, checkpoint writes and
shutdown of marlok and gemlok runs with one-second checkpoints, and a
campaign for each of SIGINT, SIGTERM and SIGHUP. Nothing may be lost after
a kill, nothing redone after a stop signal, no restart may fall back to
pmin because of a torn checkpoint, and each of the four phases must receive
a kill. The ranges are sized so that an uninterrupted run lasts about one
and a half seconds on the machine at hand (soak.size)."""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import soak  # noqa: E402


class ShortSoak(unittest.TestCase):
    def test_kills_and_stop_signals(self):
        marlok, gemlok = soak.SHORT_CASES
        plan = [(marlok, signal.SIGINT), (gemlok, signal.SIGTERM), (marlok, signal.SIGHUP)]
        log = []
        # A fixed seed keeps the moments reproducible from run to run (the
        # timing of the programs still varies).
        total = soak.soak(soak.SHORT_CASES, kills=10, stop_plan=plan, seed=20261221, log=log.append,
                          **soak.SHORT_SETTINGS)
        self.assertEqual(total.problems, [], "\n".join(log))
        self.assertGreaterEqual(sum(total.kills.values()), 10)
        self.assertGreater(total.stops, 0, "no stop signal landed on a running program\n" + "\n".join(log))
        print("\n".join(log), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
