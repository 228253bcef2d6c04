"""Wide prime ranges, end to end: runs that start anywhere up to 2^62 with
a far pmax (the open-ended runs users make), on 1, 2 and 8 threads. Each
run must start, is stopped by SIGINT once it has shown progress (its first
periodic checkpoint; for the BOINC builds, which write no periodic
checkpoint without a client, its first factor), and must then have:

- ended by the signal, with a final checkpoint whose count and sum of the
  primes sieved equal libprimesieve's for the same part (prime_tally);
- stayed within the memory bound: a peak resident size of at most three
  times libprimesieve's for the same part of the same range with the same
  thread count, or 64 MB, whichever is larger (not checked in sanitizer builds, whose memory is
  not the program's).

One group of rows per run (argument): a range name of RANGES, or "forms"
for gemlok and the two BOINC builds."""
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

P62 = 1 << 62
RANGES = {
    "1e9_1e14": (10**9, 10**14),
    "1e12_1e15": (10**12, 10**15),
    "1e12_1e16": (10**12, 10**16),
    "1e15_1e17": (10**15, 10**17),
    "1e12_1e18": (10**12, 10**18),
    "1e12_2p62": (10**12, P62),
    "4e18_2p62": (4 * 10**18, P62),
}
THREADS = (1, 2, 8)
SEARCH = ["-k", "1201", "-K", "9999", "-n", "100", "-N", "2000"]
FLOOR_KB = 64 * 1024
SANITIZED = bool(os.environ.get("SIEVE_SANITIZE"))
CHECKPOINT = re.compile(r"pmin=(\d+),p=(\d+),count=(\d+),sum=0x([0-9a-f]{16}),checksum=0x[0-9a-f]{16}\n")


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


def tally(lo, hi, pmax, threads):
    """(count, sum, peak KB) of libprimesieve over lo <= p < hi, the start
    of a run to pmax."""
    out = subprocess.run([common.program("prime_tally"), str(lo), str(hi), str(pmax), str(threads)],
                         capture_output=True, text=True, timeout=600)
    assert out.returncode == 0, out.stderr
    m = re.fullmatch(r"count=(\d+) sum=0x([0-9a-f]{16}) rss_kb=(\d+) threads=\d+\n", out.stdout)
    assert m, out.stdout
    return int(m.group(1)), int(m.group(2), 16), int(m.group(3))


def peak_kb(pid):
    """The process's peak resident size so far (VmHWM, which its exec
    started afresh), in KB."""
    m = re.search(r"^VmHWM:\s+(\d+) kB", read(f"/proc/{pid}/status") or "", re.M)
    return int(m.group(1)) if m else 0


def run_until(prog, pmin, pmax, threads, ready, extra=()):
    """Runs prog on the range until ready(cwd) holds, stops it by SIGINT
    and returns (cwd, status, peak resident KB before the stop, standard
    error)."""
    cwd = tempfile.mkdtemp(prefix="sieve-wide-")
    args = ["-p", str(pmin), "-P", str(pmax), "-t", str(threads)] + SEARCH + list(extra)
    proc = common.start(prog, args, cwd)
    peak = 0
    try:
        common.wait_for(lambda: ready(cwd) or proc.poll() is not None, timeout=300)
        if proc.poll() is None:
            peak = peak_kb(proc.pid)
            proc.send_signal(signal.SIGINT)
        proc.wait(timeout=300)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    err = read(os.path.join(cwd, "stderr.txt")) or read(os.path.join(cwd, "err.txt"))
    return cwd, proc.returncode, peak, err


def setUpModule():
    # common.start leaves its output files to the garbage collector.
    warnings.simplefilter("ignore", ResourceWarning)


class WideRange(unittest.TestCase):
    def check_run(self, prog, pmin, pmax, threads, checkpoint_name, ready, extra=()):
        cwd, status, peak_kb, err = run_until(prog, pmin, pmax, threads, ready, extra)
        self.assertEqual(status, -signal.SIGINT, err)
        self.assertNotIn("malloc", err)
        text = read(os.path.join(cwd, checkpoint_name))
        self.assertIsNotNone(text, err)
        m = CHECKPOINT.match(text)
        self.assertTrue(m, text)
        first, p, count, total = int(m.group(1)), int(m.group(2)), int(m.group(3)), int(m.group(4), 16)
        self.assertEqual(first, pmin)
        self.assertGreater(p, pmin, "no progress before the stop")
        self.assertIn(f"Sieve incomplete: {pmin} <= p < {p}", err)
        want_count, want_sum, reference_kb = tally(pmin, p, pmax, threads)
        print(f"{prog} -p {pmin} -P {pmax} -t {threads}: stopped at {p}, peak {peak_kb} KB, "
              f"libprimesieve {reference_kb} KB", file=sys.stderr)
        self.assertEqual((count, total), (want_count, want_sum), f"primes {pmin} <= p < {p}")
        if not SANITIZED:
            bound = max(FLOOR_KB, 3 * reference_kb)
            self.assertLessEqual(peak_kb, bound,
                                 f"peak {peak_kb} KB; libprimesieve {reference_kb} KB for {pmin} <= p < {p}")

    def standalone(self, prog, prefix, pmin, pmax, threads):
        name = f"{prefix}check{pmin}.txt"
        self.check_run(prog, pmin, pmax, threads, name,
                       lambda cwd: os.path.exists(os.path.join(cwd, name)), ["-q", "-c", "1", "-r", "3600"])


def add_range(name, pmin, pmax):
    for threads in THREADS:
        def test(self, threads=threads):
            self.standalone("marlok", "mk", pmin, pmax, threads)
        setattr(WideRange, f"test_{name}_t{threads}", test)


def add_forms():
    pmin, pmax = RANGES["1e12_2p62"]

    def test_gemlok(self):
        for threads in (1, 8):
            with self.subTest(threads=threads):
                self.standalone("gemlok", "gk", pmin, pmax, threads)
    WideRange.test_gemlok = test_gemlok

    def boinc(self, form, prefix, threads):
        try:
            common.program(form + "_boinc")
        except FileNotFoundError:
            self.skipTest(f"{form}_boinc not built (no BOINC development files)")
        # Without a client the library declines every periodic checkpoint:
        # the final one at the stop is the one read. Progress is the first
        # factor on standard output.
        self.check_run(form + "_boinc", pmin, pmax, threads, f"{prefix}check{pmin}.txt",
                       lambda cwd: common.factor_lines(read(os.path.join(cwd, "out.txt"))), ["-r", "3600"])

    WideRange.test_marlok_boinc = lambda self: boinc(self, "marlok", "mk", 2)
    WideRange.test_gemlok_boinc = lambda self: boinc(self, "gemlok", "gk", 8)


if __name__ == "__main__":
    group = sys.argv.pop(1) if len(sys.argv) > 1 else ""
    if group == "forms":
        add_forms()
    elif group in RANGES:
        add_range(group, *RANGES[group])
    else:
        sys.exit(f"usage: sieve_wide.py {{{','.join(RANGES)},forms}}")
    unittest.main()
