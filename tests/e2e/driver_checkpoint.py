"""End-to-end tests of the checkpoint file on driver_probe: resuming after
SIGINT and after SIGKILL gives the same count and sum as an uninterrupted
run, invalid checkpoints are ignored, the fallback file, the -p text in
the file name, deletion on completion, the atomic replacement (never a
torn file, a fresh file for every checkpoint, no temporary left), and
checkpoints that cannot be written (a warning) or read (status 1)."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest
import warnings

sys.path.insert(0, os.path.dirname(__file__))
import common  # noqa: E402
from driver_reference import MASK, odd_primes  # noqa: E402

SLOW = {"DRIVER_STUB_BATCH_US": "100"}  # a run of several seconds
LINE = re.compile(r"pmin=(\d+),p=(\d+),count=(\d+),sum=0x([0-9a-f]{16}),checksum=0x([0-9a-f]{16})\n"
                  r"nmin=0,nmax=0,factor_count=0\n")


def setUpModule():
    # common.start leaves its output files to the garbage collector.
    warnings.simplefilter("ignore", ResourceWarning)


def scratch():
    return tempfile.mkdtemp(prefix="driver-ckpt-")


def checkpoint_text(pmin, p, count, total, checksum=None):
    if checksum is None:
        checksum = (pmin + p + count + total) & MASK
    return (f"pmin={pmin},p={p},count={count},sum=0x{total:016x},checksum=0x{checksum:016x}\n"
            "nmin=0,nmax=0,factor_count=0\n")


def parse_checkpoint(text):
    """(pmin, p, count, sum) of a complete, consistent checkpoint; fails
    the calling test otherwise."""
    m = LINE.fullmatch(text)
    assert m, repr(text)
    pmin, p, count, total, checksum = (int(g, 16) if i >= 3 else int(g) for i, g in enumerate(m.groups()))
    assert checksum == (pmin + p + count + total) & MASK, text
    return pmin, p, count, total


def write(cwd, name, text):
    with open(os.path.join(cwd, name), "w") as f:
        f.write(text)


def read(cwd, name):
    try:
        with open(os.path.join(cwd, name)) as f:
            return f.read()
    except FileNotFoundError:
        return None


def start_slow(cwd, args, env=None):
    return common.start("driver_probe", args, cwd, env=dict(SLOW, **(env or {})))


def wait_exit(proc):
    return proc.wait(timeout=120)


class Resume(unittest.TestCase):
    PMAX = 5_000_000
    ARGS = ["-P", "5e6", "-t", "2"]

    def test_sigint_then_restart(self):
        cwd = scratch()
        proc = start_slow(cwd, self.ARGS + ["-c", "0", "-r", "3600"])
        common.wait_for(lambda: "worker 1 first batch" in (read(cwd, "err.txt") or ""))
        proc.send_signal(signal.SIGINT)
        self.assertEqual(wait_exit(proc), -signal.SIGINT)
        err = read(cwd, "err.txt")
        m = re.search(r"\nSieve incomplete: 3 <= p < (\d+)\n", err)
        self.assertTrue(m, err)
        stop = int(m.group(1))
        self.assertIn("\nThread 0 interrupted", err)
        self.assertIn("\nThread 1 interrupted", err)
        self.assertIn("\nWaiting for threads to exit\n", err)
        # The final checkpoint holds the stop point and the primes below it.
        pmin, p, count, total = parse_checkpoint(read(cwd, "mkcheck.txt"))
        self.assertEqual((pmin, p), (3, stop))
        below = odd_primes(3, stop)
        self.assertEqual((count, total), below)
        self.assertEqual(common.Result(0, "", err, cwd).count_line(), below)

        r = common.run("driver_probe", self.ARGS, cwd=cwd)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"Resuming from checkpoint p={stop} in mkcheck.txt\n", r.stderr)
        self.assertEqual(r.count_line(), odd_primes(3, self.PMAX))
        self.assertIsNone(read(cwd, "mkcheck.txt"))  # deleted when complete

    def test_sigkill_then_restart_from_the_periodic_checkpoint(self):
        cwd = scratch()
        proc = start_slow(cwd, self.ARGS + ["-c", "1"])
        common.wait_for(lambda: read(cwd, "mkcheck.txt") is not None)
        proc.send_signal(signal.SIGKILL)
        self.assertEqual(wait_exit(proc), -signal.SIGKILL)
        pmin, p, count, total = parse_checkpoint(read(cwd, "mkcheck.txt"))
        self.assertLess(p, self.PMAX)
        self.assertEqual((count, total), odd_primes(3, p))

        r = common.run("driver_probe", self.ARGS, cwd=cwd)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"Resuming from checkpoint p={p} in mkcheck.txt\n", r.stderr)
        self.assertEqual(r.count_line(), odd_primes(3, self.PMAX))
        self.assertEqual(sorted(os.listdir(cwd)), ["err.txt", "out.txt"])  # no checkpoint, no temporary

    def test_checkpoints_are_replaced_whole(self):
        # While a run checkpoints every second, the file is at every moment
        # absent or complete and consistent, and each checkpoint is a new
        # file renamed into place, not a rewrite in place: a reader that
        # holds an earlier checkpoint open still reads it whole after the
        # next one has been written.
        cwd = scratch()
        proc = start_slow(cwd, self.ARGS + ["-c", "1"])
        path = os.path.join(cwd, "mkcheck.txt")
        seen = {}  # p -> (count, sum)
        held = None  # (open file, its p) of the first checkpoint read
        try:
            while proc.poll() is None and len(seen) < 3:
                try:
                    f = open(path)
                except FileNotFoundError:
                    continue
                text = f.read()
                _, p, count, total = parse_checkpoint(text)
                seen.setdefault(p, (count, total))
                if held is None:
                    held = (f, p, text)
                else:
                    f.close()
            proc.send_signal(signal.SIGINT)
            wait_exit(proc)
            self.assertGreaterEqual(len(seen), 2, "the run ended before two checkpoints")
            f, p, text = held
            f.seek(0)
            self.assertEqual(f.read(), text, "an earlier checkpoint was rewritten in place")
        finally:
            if held:
                held[0].close()
        for p, (count, total) in seen.items():
            self.assertEqual((count, total), odd_primes(3, p))
        self.assertFalse([n for n in os.listdir(cwd) if ".tmp" in n])


class Validation(unittest.TestCase):
    PMIN, PMAX = 3, 200_000

    def run_probe(self, cwd, args=("-P", "200000")):
        return common.run("driver_probe", list(args), cwd=cwd)

    def test_invalid_checkpoints_are_ignored(self):
        valid_fallback = checkpoint_text(3, 100001, 5, 7)
        cases = [
            ("p equals pmax", checkpoint_text(3, 200000, 10, 10)),
            ("p equals pmin", checkpoint_text(3, 3, 0, 0)),
            ("wrong checksum", checkpoint_text(3, 100001, 5, 7, checksum=12345)),
            ("pmin mismatch", checkpoint_text(5, 100001, 5, 7)),
            ("unreadable line", "pmin=3,p=oops\nnmin=0,nmax=0,factor_count=0\n"),
        ]
        full = odd_primes(self.PMIN, self.PMAX)
        for what, text in cases:
            with self.subTest(what):
                cwd = scratch()
                write(cwd, "mkcheck.txt", text)
                write(cwd, "mkcheckpoint.txt", valid_fallback)  # never consulted here
                r = self.run_probe(cwd)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("Sieve started: 3 <= p < 200000\nIgnoring invalid checkpoint in mkcheck.txt\n",
                              r.stderr)
                self.assertNotIn("Resuming", r.stderr)
                self.assertEqual(r.count_line(), full)  # started at pmin
                self.assertIsNone(read(cwd, "mkcheck.txt"))
                self.assertEqual(read(cwd, "mkcheckpoint.txt"), valid_fallback)

    def test_fallback_file_when_the_checkpoint_is_missing(self):
        cwd = scratch()
        text = checkpoint_text(3, 100000, 1000, 0xFFFFFFFFFFFFFF00)  # even p: resumes at p | 1
        write(cwd, "mkcheckpoint.txt", text)
        r = self.run_probe(cwd)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Resuming from checkpoint p=100000 in mkcheckpoint.txt\n", r.stderr)
        count, total = odd_primes(100001, self.PMAX)
        self.assertEqual(r.count_line(), (1000 + count, (0xFFFFFFFFFFFFFF00 + total) & MASK))
        self.assertEqual(read(cwd, "mkcheckpoint.txt"), text)  # read only, never written or deleted
        self.assertIsNone(read(cwd, "mkcheck.txt"))

    def test_file_name_follows_the_pmin_text(self):
        cwd = scratch()
        text = checkpoint_text(100000, 150001, 77, 1234)
        write(cwd, "mkcheck1e5.txt", text)
        # The same pmin written differently uses another file.
        r = self.run_probe(cwd, ["-p", "100000", "-P", "200000"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotRegex(r.stderr, "(Resuming from|Ignoring invalid) checkpoint")
        self.assertEqual(r.count_line(), odd_primes(100000, 200000))
        self.assertEqual(read(cwd, "mkcheck1e5.txt"), text)
        # The same text resumes, also with another pmax above the stored p.
        r = self.run_probe(cwd, ["-p", "1e5", "-P", "300000"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Resuming from checkpoint p=150001 in mkcheck1e5.txt\n", r.stderr)
        count, total = odd_primes(150001, 300000)
        self.assertEqual(r.count_line(), (77 + count, (1234 + total) & MASK))
        self.assertIsNone(read(cwd, "mkcheck1e5.txt"))
        # Deleted on completion: the next run starts at pmin again.
        r = self.run_probe(cwd, ["-p", "1e5", "-P", "300000"])
        self.assertNotRegex(r.stderr, "(Resuming from|Ignoring invalid) checkpoint")
        self.assertEqual(r.count_line(), odd_primes(100000, 300000))


WARNING = re.compile(r"\nWarning: cannot write checkpoint file (.*): (.*)\n")


class FileErrors(unittest.TestCase):
    def test_warned_once_when_no_checkpoint_can_be_written(self):
        # A -p text too long for a file name: every checkpoint of a run of
        # several seconds fails, the final one too, with one warning that
        # names the file and the error; the run itself goes on and ends well.
        cwd = scratch()
        pmin_text = " " * 300 + "3"
        r = common.run("driver_probe", ["-p", pmin_text, "-P", "5e6", "-t", "2", "-c", "1"], cwd=cwd, env=SLOW)
        self.assertEqual(r.returncode, 0, r.stderr)
        warnings_seen = WARNING.findall(r.stderr)
        self.assertEqual(len(warnings_seen), 1, r.stderr)
        self.assertRegex(warnings_seen[0][0], "^" + re.escape(f"mkcheck{pmin_text}.txt.tmp.") + r"\d+$")
        self.assertEqual(warnings_seen[0][1], "File name too long")
        self.assertEqual(r.count_line(), odd_primes(3, 5_000_000))
        self.assertEqual(os.listdir(cwd), [])

    def test_read_only_folder(self):
        # Root writes into a folder without write permission: a read-only
        # tmpfs stops it too.
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a tmpfs")
        cwd = scratch()
        m = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", cwd], capture_output=True,
                           text=True)
        if m.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs: {m.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", cwd], check=False)
        r = common.run("driver_probe", ["-P", "200000"], cwd=cwd)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([(re.sub(r"\d+$", "PID", name), error) for name, error in WARNING.findall(r.stderr)],
                         [("mkcheck.txt.tmp.PID", "Read-only file system")])
        self.assertIn("Sieve complete", r.stderr)

    def test_existing_checkpoint_that_cannot_be_read_ends_the_run(self):
        # A folder in place of the checkpoint file cannot be read (also by
        # root): the run ends with status 1 before any work and leaves it
        # alone, fallback file or not.
        for fallback in (False, True):
            with self.subTest(fallback=fallback):
                cwd = scratch()
                os.mkdir(os.path.join(cwd, "mkcheck.txt"))
                if fallback:
                    write(cwd, "mkcheckpoint.txt", checkpoint_text(3, 100001, 5, 7))
                r = common.run("driver_probe", ["-P", "200000"], cwd=cwd)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertTrue(r.stderr.endswith("Sieve started: 3 <= p < 200000\n"
                                                  "Cannot read checkpoint file mkcheck.txt: Is a directory\n"),
                                r.stderr)
                self.assertTrue(os.path.isdir(os.path.join(cwd, "mkcheck.txt")))
                self.assertEqual(sorted(os.listdir(cwd)),
                                 ["mkcheck.txt"] + (["mkcheckpoint.txt"] if fallback else []))


if __name__ == "__main__":
    unittest.main()
