"""Load: 128 workers with the smallest block and chunk sizes and a checkpoint
every second give the same count, sum and factor set as one worker, for
both programs. The loaded run takes at least one periodic checkpoint, is
stopped by SIGINT and resumed with 128 workers again, so the rendezvous, the
final checkpoint and the resume all run under load. In the TSan pass of the
suite this also shows them free of data races and deadlocks."""
import os
import re
import shutil
import signal
import tempfile
import unittest
import warnings

import common



def sanitized():
    """True when the programs were built with a sanitizer (several times
    slower): smaller ranges still last past the first checkpoint there."""
    try:
        with open(os.path.join(common.BUILD_DIR, "CMakeCache.txt")) as f:
            return any(line.startswith("SANITIZE:STRING=") and line.strip() != "SANITIZE:STRING="
                       for line in f)
    except OSError:
        return False


# A few seconds of work with 128 workers on chunks of 16 bytes: each loaded
# run must outlast its first one-second checkpoint.
CASES = [
    ("marlok", "-p 1e6 -P {} -k 3 -K 2001 -n 20 -N 400 -a no".format("80000000" if sanitized() else "250000000")),
    ("gemlok", "-p 1e6 -P {} -k 3 -K 3003 -n 20 -N 300 -a no".format("80000000" if sanitized() else "250000000")),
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
                one = common.run(prog, args.split() + ["-q", "-f", "f.txt"], timeout=600)
                self.assertEqual(one.returncode, 0, one.stderr[-500:])
                one_lines = one.file("f.txt").splitlines()
                self.assertGreater(len(one_lines), 100, "the case needs factors to be meaningful")
                shutil.rmtree(one.cwd, ignore_errors=True)

                cwd = tempfile.mkdtemp(prefix="sieve-load-")
                run_args = args.split() + LOAD + ["-q", "-f", "f.txt"]
                checkpoint = os.path.join(cwd, ("gk" if prog == "gemlok" else "mk") + "check1e6.txt")
                p = common.start(prog, run_args, cwd,
                                 preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
                # The checkpoint file appears with the first periodic one.
                common.wait_for(lambda: os.path.exists(checkpoint) or p.poll() is not None, timeout=300)
                p.send_signal(signal.SIGINT)
                p.wait(timeout=300)
                first = read(os.path.join(cwd, "err.txt"))
                self.assertEqual(p.returncode, -signal.SIGINT,
                                 "the loaded run ended before its first checkpoint\n" + first[-2000:])
                self.assertIn("Sieve incomplete", first)

                rest = common.run(prog, run_args, cwd=cwd, timeout=600)
                self.assertEqual(rest.returncode, 0, rest.stderr[-2000:])
                self.assertIn("Resuming from checkpoint", rest.stderr)
                for err in (first, rest.stderr):
                    self.assertNotIn("ThreadSanitizer", err)
                    self.assertEqual(sorted(int(x) for x in re.findall(r"Thread (\d+) starting", err)),
                                     list(range(128)))
                self.assertEqual(rest.count_line(), one.count_line())
                # Stopped by SIGINT and resumed: every factor exactly once.
                self.assertEqual(sorted(rest.file("f.txt").splitlines()), sorted(one_lines))
                shutil.rmtree(cwd, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
