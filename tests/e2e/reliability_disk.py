"""Full disks: factors that cannot be written are printed as "UNSAVED: ..." on
standard error and still counted, the run goes on to its end and then fails
with status 1, saying how many were lost; from the first lost factor on no
checkpoint is written, so that a rerun from the last one finds them again.
Checkpoints that cannot be written are skipped without harm to the last good
one. The factors file is /dev/full, a file under a file-size limit, or a file
on a tiny tmpfs mounted for the test (root only; skipped otherwise), and the
checkpoint folder a full tmpfs."""
import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest
import warnings

import common

LINE = re.compile(r"\d+ \| \d+\*2\^\d+[+-]1")
# Ranges of a second or two with thousands of factors.
CASES = [
    ("marlok", "-p 1e6 -P 3e6 -k 3 -K 2001 -n 20 -N 1000 -a no -t 2"),
    ("gemlok", "-p 1e6 -P 2e6 -k 3 -K 3003 -n 20 -N 600 -a no"),
]
_references = {}


def reference(prog, args):
    """(count line, factor lines, "Found" count) of a run on a normal disk."""
    key = (prog, args)
    if key not in _references:
        res = common.run(prog, args.split() + ["-q", "-f", "f.txt"])
        assert res.returncode == 0, res.stderr
        lines = res.file("f.txt").splitlines()
        _references[key] = (res.count_line(), lines, found(res.stdout))
        shutil.rmtree(res.cwd, ignore_errors=True)
    return _references[key]


def found(stdout):
    m = re.search(r"Found (\d+) factors?", stdout)
    return int(m.group(1)) if m else None


def lost_message(count):
    return f"Error: {count} factors could not be saved; no checkpoint was written after the first, " \
           "so a rerun finds them again\n"


def unsaved(stderr):
    # The thread end lines have no line end of their own, so an UNSAVED
    # message may follow one on the same line.
    return re.findall(r"UNSAVED: (\d+ \| \d+\*2\^\d+[+-]1)\n", stderr)


class Tmpfs:
    """A tmpfs of the given size, mounted on a fresh folder."""

    def __init__(self, size):
        self.path = tempfile.mkdtemp(prefix="sieve-tmpfs-")
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", self.path],
                           capture_output=True, text=True)
        if r.returncode != 0:
            os.rmdir(self.path)
            raise unittest.SkipTest(f"cannot mount a tmpfs: {r.stderr.strip()}")

    def fill(self, leave=0):
        """Fills the file system, then frees about leave bytes again."""
        fd = os.open(os.path.join(self.path, "filler"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
        try:
            while os.write(fd, b"\0" * 512) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        if leave:
            size = os.path.getsize(os.path.join(self.path, "filler"))
            os.truncate(os.path.join(self.path, "filler"), max(0, size - leave))

    def unfill(self):
        os.remove(os.path.join(self.path, "filler"))

    def close(self):
        subprocess.run(["umount", self.path], check=False)
        os.rmdir(self.path)


def read(path):
    with open(path) as f:
        return f.read()


def need_root():
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root to mount a tmpfs")


class FullFactorsFile(unittest.TestCase):
    def test_dev_full_reports_every_factor_unsaved(self):
        for prog, args in CASES:
            with self.subTest(prog=prog):
                count, want, want_found = reference(prog, args)
                res = common.run(prog, args.split() + ["-f", "/dev/full"])
                self.assertEqual(res.returncode, 1, res.stderr[-300:])
                self.assertIn("Sieve complete", res.stderr)
                self.assertTrue(res.stderr.endswith(lost_message(len(want))), res.stderr[-300:])
                # The first factor was lost before any checkpoint: none is
                # written, so a rerun starts at pmin.
                self.assertEqual(os.listdir(res.cwd), [])
                self.assertEqual(res.count_line(), count)
                self.assertEqual(sorted(unsaved(res.stderr)), sorted(want))
                self.assertEqual(found(res.stdout), want_found)
                # Nothing was saved, so nothing is echoed as saved.
                self.assertEqual(common.factor_lines(res.stdout), set())

    def test_factors_file_filling_up_mid_run(self):
        need_root()
        for prog, args in CASES:
            with self.subTest(prog=prog):
                count, want, want_found = reference(prog, args)
                fs = Tmpfs("64k")
                try:
                    fs.fill(leave=8192)  # room for a few hundred lines
                    path = os.path.join(fs.path, "f.txt")
                    res = common.run(prog, args.split() + ["-q", "-f", path])
                    self.assertEqual(res.returncode, 1, res.stderr[-300:])
                    self.assertIn("Sieve complete", res.stderr)
                    with open(path) as f:
                        text = f.read()
                finally:
                    fs.close()
                self.assertEqual(res.count_line(), count)
                self.assertEqual(found(res.stdout), want_found)
                lines = text.splitlines()
                saved = [line for line in lines if LINE.fullmatch(line)]
                lost = unsaved(res.stderr)
                self.assertGreater(len(saved), 50, "the file system filled up too early for the test")
                self.assertGreater(len(lost), 50, "the file system did not fill up")
                # At most the line that was cut off by the full disk is not
                # a whole line; it is among the unsaved ones.
                fragments = [line for line in lines if not LINE.fullmatch(line)]
                self.assertLessEqual(len(fragments), 1, fragments)
                self.assertLessEqual(set(saved), set(want))
                self.assertEqual(set(saved) | set(lost), set(want), "a factor vanished without a message")
                self.assertTrue(res.stderr.endswith(lost_message(len(lost))), res.stderr[-300:])


def file_size_limit(size):
    """preexec_fn: files of the process may not grow past size bytes (a
    write past it fails with EFBIG instead of raising SIGXFSZ); SIGINT at
    its default, since a background start may inherit it ignored."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


class LostFactorsAreFoundAgain(unittest.TestCase):
    def setUp(self):
        # common.start leaves the output files of the background run open.
        warnings.simplefilter("ignore", ResourceWarning)

    def test_rerun_from_the_kept_checkpoint(self):
        # A run stopped by SIGINT leaves a checkpoint; its resumption is
        # allowed 10 more bytes of factors file, so its first factor line is
        # cut short and every factor is lost. That run sieves to the end,
        # fails, and leaves the checkpoint as it was; a third run resumes
        # from it and the file then holds every factor of the reference.
        # The first run's range is one no machine finishes before its first
        # checkpoint; the runs after it, and the reference, end twice as far
        # from pmin as it came (the checkpoint records no pmax).
        prog, args = "marlok", "-p 1e6 -k 3 -K 2001 -n 20 -N 1000 -a no -t 2"
        cwd = tempfile.mkdtemp(prefix="sieve-lost-")
        self.addCleanup(shutil.rmtree, cwd, True)
        options = ["-q", "-c", "1", "-f", "f.txt"]
        checkpoint = os.path.join(cwd, "mkcheck1e6.txt")
        factors = os.path.join(cwd, "f.txt")

        first = common.start(prog, args.split() + ["-P", "1e12"] + options, cwd,
                             preexec_fn=file_size_limit(resource.RLIM_INFINITY))
        common.wait_for(lambda: os.path.exists(checkpoint) or first.poll() is not None, timeout=600)
        first.send_signal(signal.SIGINT)
        self.assertEqual(first.wait(timeout=120), -signal.SIGINT, "the first run ended before the signal")
        with open(checkpoint) as f:
            kept = f.read()
        stop = int(re.search(r",p=(\d+),", kept).group(1))
        args += f" -P {2 * stop - 10**6}"
        _, want, _ = reference(prog, args)
        run_args = args.split() + options

        res = common.run(prog, run_args, cwd=cwd, preexec_fn=file_size_limit(os.path.getsize(factors) + 10))
        self.assertEqual(res.returncode, 1, res.stderr[-300:])
        self.assertIn(f"Resuming from checkpoint p={stop} ", res.stderr)
        self.assertIn("Sieve complete", res.stderr)
        lost = unsaved(res.stderr)
        self.assertTrue(lost)
        self.assertTrue(res.stderr.endswith(lost_message(len(lost))), res.stderr[-300:])
        with open(checkpoint) as f:
            self.assertEqual(f.read(), kept, "the checkpoint moved past lost factors")

        res = common.run(prog, run_args, cwd=cwd)
        self.assertEqual(res.returncode, 0, res.stderr[-300:])
        self.assertIn(f"Resuming from checkpoint p={stop} ", res.stderr)
        self.assertFalse(os.path.exists(checkpoint))
        with open(factors) as f:
            lines = f.read().splitlines()
        saved = [line for line in lines if LINE.fullmatch(line)]
        fragments = [line for line in lines if not LINE.fullmatch(line)]
        # The cut line stays on a line of its own, without spoiling the next.
        self.assertEqual(len(fragments), 1, fragments)
        self.assertTrue(any(line.startswith(fragments[0]) for line in lost), fragments)
        self.assertEqual(sorted(saved), sorted(want))
        self.assertEqual(found(res.stdout), len(want))


class FullCheckpointFolder(unittest.TestCase):
    def test_run_with_a_full_checkpoint_folder_completes(self):
        need_root()
        prog, args = CASES[0]
        count, want, _ = reference(prog, args)
        fs = Tmpfs("64k")
        out = tempfile.mkdtemp(prefix="sieve-factors-")
        try:
            fs.fill()
            factors = os.path.join(out, "f.txt")
            res = common.run(prog, args.split() + ["-q", "-c", "1", "-f", factors], cwd=fs.path)
            self.assertEqual(res.returncode, 0, res.stderr[-300:])
            self.assertIn("Sieve complete", res.stderr)
            self.assertEqual(res.count_line(), count)
            with open(factors) as f:
                self.assertEqual(sorted(f.read().splitlines()), sorted(want))
            self.assertEqual([n for n in os.listdir(fs.path) if n != "filler"], [],
                             "failed checkpoint writes left files behind")
        finally:
            fs.close()
            shutil.rmtree(out, ignore_errors=True)

    def test_failed_checkpoint_writes_keep_the_last_good_one(self):
        need_root()
        # A range that no machine finishes within the runs of the test.
        prog, args = ("marlok", "-p 1e6 -P 1e12 -k 3 -K 2001 -n 20 -N 1000 -a no")
        fs = Tmpfs("64k")
        out = tempfile.mkdtemp(prefix="sieve-factors-")
        factors = os.path.join(out, "f.txt")
        run_args = [common.program(prog)] + args.split() + ["-q", "-c", "1", "-f", factors]
        checkpoint = os.path.join(fs.path, "mkcheck1e6.txt")
        try:
            def run_until(ready, sig):
                """Starts the run, sends sig once ready(standard error so
                far) holds, and returns its status and standard error."""
                err_path = os.path.join(out, "err.txt")
                with open(err_path, "w") as err:
                    p = subprocess.Popen(run_args, cwd=fs.path, stdout=subprocess.DEVNULL, stderr=err,
                                         preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
                try:
                    common.wait_for(lambda: p.poll() is not None or ready(read(err_path)), timeout=600)
                    p.send_signal(sig)
                    p.wait(timeout=600)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                return p.returncode, read(err_path)

            # A good checkpoint from an orderly stop: the first periodic
            # checkpoint shows the handlers are in place (they are
            # installed before the workers start).
            rc, err = run_until(lambda _: os.path.exists(checkpoint), signal.SIGINT)
            self.assertEqual(rc, -signal.SIGINT, err)
            stop = int(re.search(r"Sieve incomplete: \d+ <= p < (\d+)", err).group(1))
            good = read(checkpoint)
            self.assertIn(f",p={stop},", good)
            # ...survives a run whose every checkpoint fails on the full
            # disk, killed once the first failure has been reported.
            fs.fill()
            rc, err = run_until(lambda text: "Warning: cannot write checkpoint file" in text, signal.SIGKILL)
            self.assertEqual(rc, -signal.SIGKILL, err)
            self.assertIn(f"Resuming from checkpoint p={stop} ", err)
            self.assertIn("Warning: cannot write checkpoint file", err)
            self.assertEqual(read(checkpoint), good)
            # With room again, the next run resumes from it; it is stopped
            # once it has replaced it with a periodic checkpoint of its own.
            fs.unfill()
            rc, err = run_until(lambda _: read(checkpoint) != good, signal.SIGINT)
            self.assertEqual(rc, -signal.SIGINT, err)
            self.assertIn(f"Resuming from checkpoint p={stop} ", err)
            self.assertNotIn("Ignoring invalid checkpoint", err)
            self.assertIn("Sieve incomplete", err)
        finally:
            fs.close()
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
