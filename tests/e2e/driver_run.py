"""End-to-end tests of a run of driver_probe: the status lines (format
with the time left, -q, -r 0), the end by a caught signal, a signal ignored at start, the
fallback to one thread when a worker cannot be started, and the orderly
stop by a factor-rate rule (the stub reports no factors, so a rule fires
once a whole window has passed)."""
import os
import re
import signal
import sys
import tempfile
import unittest
import warnings

sys.path.insert(0, os.path.dirname(__file__))
import common  # noqa: E402
from driver_reference import odd_primes  # noqa: E402

SLOW = {"DRIVER_STUB_BATCH_US": "100"}
STATUS = re.compile(r"p=(\d+), (\d+)(?:\.(\d+))?(M|K|) p/sec, \d+\.\d\d CPU cores, (\d+\.\d)% done\. "
                    r"(ETA \d\d (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d:\d\d)?(?(6), )"
                    r"(no factors in \d+\.\d\d sec|\d+(?:\.\d)? (?:factors/sec|sec/factor) \(\d+ in \d+\.\d\d sec\))"
                    r"(?:, (< 1 min|\d+ min|\d+ h \d+ min|\d+ days? \d+ h|\d+\.\d years|at least 1000 years) left)?  ")


def scratch():
    return tempfile.mkdtemp(prefix="driver-run-")


def read(cwd, name):
    try:
        with open(os.path.join(cwd, name), newline="") as f:  # keeps carriage returns
            return f.read()
    except FileNotFoundError:
        return None


def count_line(err):
    return common.Result(0, "", err, "").count_line()


def run_raw(args, env=None):
    """Runs to the end with the output in files, read back untranslated
    (a carriage return stays a carriage return)."""
    cwd = scratch()
    proc = common.start("driver_probe", args, cwd, env=env)
    rc = proc.wait(timeout=120)
    return common.Result(rc, read(cwd, "out.txt"), read(cwd, "err.txt"), cwd)


def setUpModule():
    # common.start leaves its output files to the garbage collector.
    warnings.simplefilter("ignore", ResourceWarning)


class StatusLines(unittest.TestCase):
    def check_lines(self, lines, pmin, pmax, start_p=None):
        start_p = pmin | 1 if start_p is None else start_p
        self.assertTrue(lines)
        previous = None
        for line in lines:
            m = STATUS.fullmatch(line)
            self.assertTrue(m, repr(line))
            p, whole, decimals, unit, percent, eta, factor_rate, left = m.groups()
            decimals = decimals or ""
            eta = eta or ""
            # The stub reports no factors.
            self.assertTrue(factor_rate.startswith("no factors in "), line)
            p, rate = int(p), float(whole + "." + decimals)
            # Decimals follow the size of the rate (a rate just below 10,
            # 100 or 1000 may show rounded up to it).
            def rule(x):
                return 3 if x < 10 else 2 if x < 100 else 1 if x < 1000 else 0
            allowed = {rule(rate)} | ({rule(rate) + 1} if rate in (10, 100, 1000) else set())
            self.assertIn(len(decimals), allowed, line)
            self.assertEqual(percent, f"{(p - pmin) / (pmax - pmin) * 100:.1f}", line)
            if previous is not None:
                self.assertGreaterEqual(p, previous)
                if p == previous:  # no progress: rate 0 with the empty unit
                    self.assertEqual((whole, decimals, unit), ("0", "000", ""), line)
            self.assertEqual(eta == "", p == start_p, line)
            # The time left comes with the ETA, from the same rate.
            self.assertEqual(left is None, eta == "", line)
            previous = p

    def test_format_of_timed_reports(self):
        r = common.run("driver_probe", ["-P", "3e6", "-t", "2", "-r", "1"], env=SLOW)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.split("\n")
        self.assertEqual(lines[0], "marlok driver test stub")
        self.assertEqual(lines[-1], "")
        self.check_lines(lines[1:-1], 3, 3_000_000)

    def test_quiet_ends_lines_with_carriage_return(self):
        r = run_raw(["-P", "3e6", "-t", "2", "-r", "1", "-q"], env=SLOW)
        self.assertEqual(r.returncode, 0, r.stderr)
        head, rest = r.stdout.split("\n", 1)
        self.assertEqual(head, "marlok driver test stub")
        self.assertNotIn("\n", rest)
        self.assertTrue(rest.endswith("\r"))
        self.check_lines(rest.split("\r")[:-1], 3, 3_000_000)

    def test_report_period_zero_reports_on_every_iteration(self):
        r = run_raw(["-p", "1e6", "-P", "15e5", "-t", "3", "-r", "0", "-q"], env={"DRIVER_STUB_BATCH_US": "20"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("\nSieve complete: 1000000 <= p < 1500000\n", r.stderr)
        self.assertEqual(r.count_line(), odd_primes(10**6, 1_500_000))
        lines = r.stdout.split("\n", 1)[1].split("\r")[:-1]
        self.assertGreater(len(lines), 20)
        self.check_lines(lines, 10**6, 1_500_000)


class Signals(unittest.TestCase):
    def test_run_ends_by_the_caught_signal(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                cwd = scratch()
                proc = common.start("driver_probe", ["-P", "5e6", "-t", "3", "-r", "1", "-c", "1"], cwd, env=SLOW)
                # The first checkpoint comes right after the first report.
                common.wait_for(lambda: read(cwd, "mkcheck.txt") is not None)
                proc.send_signal(sig)
                self.assertEqual(proc.wait(timeout=120), -sig)
                err = read(cwd, "err.txt")
                m = re.search(r"\nSieve incomplete: 3 <= p < (\d+)\n", err)
                self.assertTrue(m, err)
                self.assertEqual(count_line(err), odd_primes(3, int(m.group(1))))
                self.assertIn("Average processor utilization", err)
                # Buffered status lines were written out before the end.
                self.assertRegex(read(cwd, "out.txt"), r"\np=\d+, ")

    def test_signal_ignored_at_start_stays_ignored(self):
        cwd = scratch()

        def ignore_hup():
            signal.signal(signal.SIGHUP, signal.SIG_IGN)

        proc = common.start("driver_probe", ["-P", "2e6", "-t", "2"], cwd, env=SLOW, preexec_fn=ignore_hup)
        common.wait_for(lambda: "worker 1 first batch" in (read(cwd, "err.txt") or ""))
        for _ in range(3):
            proc.send_signal(signal.SIGHUP)
        self.assertEqual(proc.wait(timeout=120), 0)
        err = read(cwd, "err.txt")
        self.assertIn("\nSieve complete: 3 <= p < 2000000\n", err)
        self.assertNotIn("interrupted", err)
        self.assertEqual(count_line(err), odd_primes(3, 2_000_000))


class SingleThreadFallback(unittest.TestCase):
    MESSAGE = ("pthread_create: Resource temporarily unavailable\n"
               "Will proceed with a single thread.  There will be *no checkpoints*!\n")

    def test_no_worker_started(self):
        r = common.run("driver_probe", ["-P", "2e6", "-t", "4", "-r", "0", "-c", "1"],
                       env={"SIEVE_TEST_FAIL_THREAD": "0"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(self.MESSAGE, r.stderr)
        self.assertEqual(re.findall(r"Thread (\d+) starting", r.stderr), ["0"])
        self.assertIn("\nThread 0 completed", r.stderr)
        self.assertNotIn("Waiting for threads", r.stderr)
        self.assertNotIn("p=", r.stdout)  # no report loop, even with -r 0
        self.assertIn("\nSieve complete: 3 <= p < 2000000\n", r.stderr)
        self.assertEqual(r.count_line(), odd_primes(3, 2_000_000))
        self.assertIsNone(r.file("mkcheck.txt"))

    def assert_fallback_message(self, err):
        # Workers already running may print their own lines between the two
        # lines of the message.
        for line in self.MESSAGE.splitlines(keepends=True):
            self.assertIn(line, err)

    def test_later_worker_fails_to_start(self):
        # Workers 0..2 run; the main thread takes the place of worker 3 (the
        # stub aborts if a worker index is used twice); worker 4 never runs.
        # Worker 0 is slow, so it is still in a chunk when the main thread
        # runs out of chunks.
        r = common.run("driver_probe", ["-P", "3e6", "-t", "5", "-B", "4096", "-C", "64"],
                       env={"SIEVE_TEST_FAIL_THREAD": "3", "DRIVER_STUB_BATCH_US": "20",
                            "DRIVER_STUB_WORKER0_BATCH_US": "1000"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_fallback_message(r.stderr)
        self.assertEqual(sorted(re.findall(r"Thread (\d+) starting", r.stderr)), ["0", "1", "2", "3"])
        self.assertEqual(sorted(re.findall(r"\nThread (\d+) completed", r.stderr)), ["0", "1", "2", "3"])
        self.assertEqual(r.count_line(), odd_primes(3, 3_000_000))

    def test_interrupted_fallback_run_then_resume(self):
        # The started workers are joined before the final checkpoint and the
        # count line: both hold exactly the primes below the stop point.
        # Worker 0 takes ten times longer per chunk than the main thread.
        cwd = scratch()
        args = ["-P", "5e6", "-t", "4"]
        proc = common.start("driver_probe", args, cwd,
                            env=dict(SLOW, SIEVE_TEST_FAIL_THREAD="2", DRIVER_STUB_WORKER0_BATCH_US="1000"))
        common.wait_for(lambda: "worker 2 first batch" in (read(cwd, "err.txt") or ""))
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(timeout=120), -signal.SIGINT)
        err = read(cwd, "err.txt")
        self.assert_fallback_message(err)
        m = re.search(r"\nSieve incomplete: 3 <= p < (\d+)\n", err)
        self.assertTrue(m, err)
        stop = int(m.group(1))
        below = odd_primes(3, stop)
        self.assertEqual(count_line(err), below)
        self.assertIn(f"pmin=3,p={stop},count={below[0]},sum=0x{below[1]:016x},", read(cwd, "mkcheck.txt"))

        r = common.run("driver_probe", args, cwd=cwd)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"Resuming from checkpoint p={stop} in mkcheck.txt\n", r.stderr)
        self.assertEqual(r.count_line(), odd_primes(3, 5_000_000))


class StopRules(unittest.TestCase):
    RULE = re.compile(r"Stop rule (--stop-\w+)=([\d.e+-]+) fired at no factors in (\d+\.\d\d) sec: sieved up to "
                      r"p=(\d+); the checkpoint is kept")

    def test_rule_stops_in_order_and_a_run_without_it_completes(self):
        # 100 microseconds per batch of six primes: the range lasts at least
        # 348513 / 6 * 100 us / 3 workers, nearly two seconds, while the
        # window is 0.3 seconds.
        args = ["-P", "5e6", "-t", "3", "-r", "1"]
        for rule in ("--stop-spf=10", "--stop-fps=0.5"):
            with self.subTest(rule=rule):
                cwd = scratch()
                r = common.run("driver_probe", args + ["--stop-window=0.005", rule], cwd=cwd, env=SLOW)
                self.assertEqual(r.returncode, 0, r.stderr)
                m = self.RULE.search(r.stderr)
                self.assertTrue(m, r.stderr)
                name, value, seconds, stop = m.group(1), m.group(2), float(m.group(3)), int(m.group(4))
                self.assertEqual(f"{name}={value}", rule)
                self.assertGreaterEqual(seconds, 0.3)  # one whole window
                self.assertIn(f"\nSieve incomplete: 3 <= p < {stop}\n", r.stderr)
                self.assertIn(f"stub: stop at p={stop}\n", r.stderr)
                below = odd_primes(3, stop)
                self.assertEqual(r.count_line(), below)
                self.assertIn(f"pmin=3,p={stop},count={below[0]},sum=0x{below[1]:016x},", r.file("mkcheck.txt"))

                again = common.run("driver_probe", args, cwd=cwd, env=SLOW)
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertIn(f"Resuming from checkpoint p={stop} in mkcheck.txt\n", again.stderr)
                self.assertIn("\nSieve complete: 3 <= p < 5000000\n", again.stderr)
                self.assertNotIn("stub: stop at", again.stderr)
                self.assertEqual(again.count_line(), odd_primes(3, 5_000_000))


if __name__ == "__main__":
    unittest.main()
