"""Exit statuses of marlok and gemlok: every fatal condition with its message,
its stream and its status, every numeric option at its bounds and one past
them (with the line naming the allowed values), and the end of a run stopped by a signal (the process ends by the
signal it caught, after an orderly shutdown, also when the signal arrives
while the shutdown is already under way)."""
import os
import re
import resource
import signal
import subprocess
import tempfile
import time
import unittest

import common

TOP = 2**62
# (option, min, max) of every numeric option, driver and search.
BOUNDS = [
    ("pmin", 3, TOP - 1), ("pmax", 4, TOP), ("qmax", 3, 2**31), ("blocksize", 1024, 134217728),
    ("chunksize", 16, 131072), ("blocks", 2, 4), ("checkpoint", 0, 2**32 - 1), ("report", 0, 2**32 - 1),
    ("nthreads", 1, 128), ("priority", 0, 19), ("kmin", 1, TOP - 1), ("kmax", 1, TOP - 1),
    ("nmin", 1, 2**31 - 1), ("nmax", 1, 2**31 - 1), ("modulus", 1, 2**31 - 1), ("modshift", 1, 2**31 - 1),
    ("launch", 48, 2**24),
]
# The line after an out-of-range message: the values the option takes. Its
# first "A to B" must be the bounds above.
RANGE = {
    "pmin": "The sieve start must be 3 to 4611686018427387903 (2^62 - 1).",
    "pmax": "The sieve end must be 4 to 4611686018427387904 (2^62).",
    "qmax": "The bound of the sieving primes must be 3 to 2147483648 (2^31).",
    "blocksize": "The block size must be 1024 to 134217728 bytes (1k to 128m).",
    "chunksize": "The chunk size must be 16 to 131072 bytes (128k).",
    "blocks": "The number of blocks ahead must be 2 to 4.",
    "checkpoint": "The checkpoint interval must be 0 to 4294967295 seconds.",
    "report": "The report interval must be 0 to 4294967295 seconds.",
    "nthreads": "The number of threads must be 1 to 128.",
    "priority": "The priority must be a nice value 0 to 19, or idle, low, normal or none.",
    "kmin": "The smallest k must be 1 to 4611686018427387903 (2^62 - 1).",
    "kmax": "The largest k must be 1 to 4611686018427387903 (2^62 - 1).",
    "nmin": "The smallest n must be 1 to 2147483647 (2^31 - 1).",
    "nmax": "The largest n must be 1 to 2147483647 (2^31 - 1).",
    "modulus": "The modulus must be 1 to 2147483647 (2^31 - 1).",
    "modshift": "The residue must be 1 to 2147483647 (2^31 - 1).",
    "launch": "The primes per launch must be 48 to 16777216 (2^24).",
    "device": "The OpenCL platform and device numbers must each be 0 to 255.",
    "stop-spf": "The seconds per factor must be above 0 and at most 31536000 (a year).",
    "stop-fps": "The factors per second must be above 0 and at most 1000000000.",
    "stop-window": "The window must be above 0 and at most 525600 minutes (a year).",
}
# The decimal options' largest values; 0 and below are out of range.
POSITIVE_MAX = {"stop-spf": 31536000, "stop-fps": 10**9, "stop-window": 525600}
SHORT = {"pmin": "p", "pmax": "P", "qmax": "Q", "blocksize": "B", "chunksize": "C", "checkpoint": "c",
         "report": "r", "nthreads": "t", "priority": "z", "kmin": "k", "kmax": "K", "nmin": "n", "nmax": "N",
         "modulus": "M", "modshift": "s"}
RUN = "-p 1e6 -P 2e6 -k 3 -K 2001 -n 20 -N 100 -a no"


def files_in(cwd, files):
    for name, text in files.items():
        with open(os.path.join(cwd, name), "w") as f:
            f.write(text)


def range_bounds(line):
    """The numbers of a range line: (A, B) of "A to B", or the largest value
    of "above 0 and at most B" as (None, B)."""
    m = re.search(r"(\d+) to (\d+)", line) or re.search(r"above (0) and at most (\d+)", line)
    assert m, line
    return (None if "above" in m.group(0) else int(m.group(1))), int(m.group(2))


class OptionBounds(unittest.TestCase):
    def test_range_lines_name_the_bounds(self):
        for name, low, high in BOUNDS:
            self.assertEqual(range_bounds(RANGE[name]), (low, high), name)
        for name, high in POSITIVE_MAX.items():
            self.assertEqual(range_bounds(RANGE[name]), (None, high), name)

    def test_every_bound_and_one_past_it(self):
        # -h ends the run with status 0 once every option is accepted; one
        # out of range prints its message and the range line.
        for prog in ("marlok", "gemlok"):
            for name, low, high in BOUNDS:
                cases = [(low, 0), (high, 0), (high + 1, 1)] + ([(low - 1, 1)] if low > 0 else [])
                for value, status in cases:
                    for form in ("long", "short"):
                        if form == "short" and name not in SHORT:
                            continue
                        args = [f"--{name}={value}"] if form == "long" else [f"-{SHORT[name]}", str(value)]
                        with self.subTest(prog=prog, args=args):
                            r = common.run(prog, args + ["-h"])
                            self.assertEqual(r.returncode, status, r.stderr)
                            if status:
                                where = f"--{name}" if form == "long" else f"-{SHORT[name]}"
                                self.assertEqual(r.stderr, f"{common.program(prog)}: out of range argument "
                                                           f"{where} {value}\n{RANGE[name]}\n")
                            else:
                                self.assertIn("Print this help", r.stdout)

    def test_decimal_and_device_bounds(self):
        cases = [(f"--{name}={value}", name, ok) for name, high in POSITIVE_MAX.items()
                 for value, ok in ((high, True), ("1e-9", True), (high + 1, False), (0, False))]
        cases += [(f"--device={value}", "device", ok) for value, ok in
                  (("255:255", True), ("0:0", True), ("256:0", False), ("0:256", False))]
        for prog in ("marlok", "gemlok"):
            for arg, name, ok in cases:
                with self.subTest(prog=prog, arg=arg):
                    r = common.run(prog, [arg, "-h"])
                    if ok:
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertIn("Print this help", r.stdout)
                    else:
                        value = arg.split("=", 1)[1]
                        self.assertEqual((r.returncode, r.stderr),
                                         (1, f"{common.program(prog)}: out of range argument --{name} {value}\n"
                                             f"{RANGE[name]}\n"))

    def test_configuration_file_gives_the_range_line_too(self):
        for prog, prefix in (("marlok", "mk"), ("gemlok", "gk")):
            with self.subTest(prog=prog):
                cwd = tempfile.mkdtemp(prefix="sieve-exit-")
                files_in(cwd, {f"{prefix}config.txt": "kmax=0\n"})
                r = common.run(prog, ["-h"], cwd=cwd)
                self.assertEqual((r.returncode, r.stderr),
                                 (1, f"{prefix}config.txt: out of range argument kmax 0\n{RANGE['kmax']}\n"))

    def test_numbers_past_2_to_the_64(self):
        for value in ("18446744073709551616", "99999999999999999999999", "0x10000000000000000", "16e18",
                      "1e19", "16384p", "1b64", "1e99999999999999999999"):
            for prog in ("marlok", "gemlok"):
                with self.subTest(prog=prog, value=value):
                    r = common.run(prog, ["-k", value, "-h"])
                    self.assertEqual((r.returncode, r.stderr),
                                     (1, f"{common.program(prog)}: out of range argument -k {value}\n"
                                         f"{RANGE['kmin']}\n"))


class FatalConditions(unittest.TestCase):
    def test_table(self):
        # (program, arguments, files, stream, message, status); the message
        # is the whole text of the stream's last line(s).
        bad_abcd = "ABCD 3*2^$a+1 [x]\n"
        cases = [
            ("marlok", "-t 129", {}, "stderr",
             "{prog}: out of range argument -t 129\nThe number of threads must be 1 to 128.\n", 1),
            ("gemlok", "--blocksize=1.5e9", {}, "stderr", "{prog}: invalid argument --blocksize 1.5e9\n", 1),
            ("marlok", "-T", {}, "stderr", "{prog}: invalid option -- 'T'\n", 1),
            ("gemlok", "--riesel", {}, "stderr", "{prog}: unrecognized option '--riesel'\n", 1),
            ("marlok", "-p 1e9 -P 1e9", {}, "stderr", "Option out of range: pmax must be greater than pmin\n", 1),
            ("marlok", "-p 1e6 -k 3 -K 99", {}, "stderr",
             "Please specify an input file or all of kmin, kmax, and nmax\n", 1),
            # With no arguments at all, the same message and where to look.
            ("marlok", "", {}, "stderr", "pmax not specified, using default pmax = pmin + 1e9\n"
             "Please specify an input file or all of kmin, kmax, and nmax\nRun `{prog} -h' for the options.\n", 1),
            ("gemlok", "", {}, "stderr", "pmax not specified, using default pmax = pmin + 1e9\n"
             "Please specify an input file or all of kmin, kmax, and nmax\nRun `{prog} -h' for the options.\n", 1),
            # A configuration file that gives the rest still leaves the
            # command line without arguments.
            ("gemlok", "", {"gkconfig.txt": "kmin 3\n"}, "stderr",
             "Please specify an input file or all of kmin, kmax, and nmax\nRun `{prog} -h' for the options.\n", 1),
            ("gemlok", "-p 1e6 -k 99 -K 3 -N 100", {}, "stderr", "kmin <= kmax is required\n", 1),
            ("marlok", "-p 1e6 -P 2e6 -k 3 -K 1e6 -N 100", {}, "stderr", "kmax < pmin is required\n", 1),
            # kmax below pmin, but not once rounded up onto the grid (2/1, 6/3).
            ("marlok", "-p 1000000007 -P 1001000000 -k 1 -K 1000000006 -n 1 -N 3000 -a no", {}, "stderr",
             "kmax < pmin is required\n", 1),
            ("gemlok", "-p 1000000009 -P 1001000000 -k 3 -K 1000000008 -n 1 -N 3000", {}, "stderr",
             "kmax < pmin is required\n", 1),
            ("marlok", "-p 1e15 -k 1 -K 206158430209 -N 100", {}, "stderr", "kmax-kmin < 3*2^36 is required\n", 1),
            ("gemlok", "-p 1e6 -k 3 -K 99 -n 200 -N 100", {}, "stderr", "nmin <= nmax is required\n", 1),
            # The system's reason follows on a line of its own.
            ("marlok", RUN + " -f nodir/f.txt", {}, "stderr",
             "Cannot open factors file `nodir/f.txt'\nNo such file or directory\n", 1),
            ("gemlok", RUN + " -f .", {}, "stderr", "Cannot open factors file `.'\nIs a directory\n", 1),
            ("gemlok", "-p 1000 -P 2000 -k 3 -K 99 -n 10 -N 11 -a no", {}, "stderr",
             "Error: twin searching not implemented for such a small P.\n", 1),
            ("marlok", "-p 1e6 -i none.txt", {}, "stderr", "none.txt: No such file or directory\n", 148),
            ("gemlok", "-p 1e6 -i none.txt", {}, "stderr", "none.txt: No such file or directory\n", 148),
            ("marlok", "-p 1e6 -i in.txt", {"in.txt": bad_abcd}, "stderr", "Invalid header in input file `in.txt'\n",
             116),
            ("marlok", "-p 1e6 -i in.txt", {"in.txt": "1000:P:1:2:1\nx\n"}, "stderr",
             "Invalid line 2 in input file `in.txt'\n", 116),
            # An off-grid k: the file's own line, the header counted.
            ("marlok", "-p 1e6 -i in.txt", {"in.txt": "1000:P:1:2:1\n3 10\n4 11\n"}, "stderr",
             "Invalid line 3 in input file `in.txt'\n", 116),
            ("gemlok", "-p 1e6 -i in.txt", {"in.txt": "1000:T:1:2:2\n3 10\n"}, "stderr",
             "Invalid header in input file `in.txt'\n", 116),
            ("gemlok", "-p 1e6 -i in.txt", {"in.txt": ""}, "stderr", "Invalid header in input file `in.txt'\n", 116),
            # A folder opens but cannot be read: a read error of the scan.
            ("marlok", "-p 1e6 -i .", {}, "stderr", "Error reading input file `.'\n", 116),
            ("gemlok", "-p 1e6 -i .", {}, "stderr", "Error reading input file `.'\n", 116),
            # The scan takes the header after a failed ABCD attempt where that
            # attempt stopped, the reading pass from the start: a stray
            # first letter passes the scan and fails the read. In gemlok that
            # read failure ends the process at once with status 1.
            ("gemlok", "-p 1e6 -i in.txt", {"in.txt": "A1000:T:1:2:3\n3 10\n9 11\n"}, "stderr",
             "Invalid header in input file `in.txt'\n", 1),
            ("marlok", "-p 1e6 -i in.txt", {"in.txt": "A1000:P:1:2:1\n3 10\n9 11\n"}, "stderr",
             "Invalid header in input file `in.txt'\n", 116),
        ]
        for prog, args, files, stream, message, status in cases:
            with self.subTest(prog=prog, args=args, files=files):
                cwd = tempfile.mkdtemp(prefix="sieve-exit-")
                files_in(cwd, files)
                r = common.run(prog, args.split(), cwd=cwd, timeout=600)
                self.assertEqual(r.returncode, status, r.stderr)
                text = r.stderr if stream == "stderr" else r.stdout
                self.assertTrue(text.endswith(message.format(prog=common.program(prog))), text[-300:])
                # Nothing of a run's end follows a fatal error.
                self.assertNotIn("count=", r.stderr)
                self.assertNotIn("Sieve complete", r.stderr)


def default_signals():
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)


def read(path):
    with open(path) as f:
        return f.read()


def signal_mask(pid, field):
    """The set of signals in a field of /proc/PID/status (SigIgn, SigCgt)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                bits = int(line.split()[1], 16)
                return {s for s in signal.Signals if s < 64 and bits >> (s - 1) & 1}
    raise AssertionError(f"no {field} in /proc/{pid}/status")


# (signals the run is started with ignored, the stop signal): the ignored
# ones are sent while it runs and change nothing; the stop signal ends it.
IGNORED_SIGNAL_CASES = [
    ((signal.SIGHUP,), signal.SIGTERM),
    ((signal.SIGHUP, signal.SIGINT), signal.SIGTERM),
    ((), signal.SIGINT),
]


def check_signals_stay_ignored(test, prog, args, env=None):
    """Runs prog with each case's signals ignored from the start. Once it
    has written its first factor line (so that whatever the kernel loads
    and compiles is in place), those signals must still be ignored and the
    stop signal caught; the ignored ones are sent and leave the run going,
    and the stop signal ends it in order, by that signal."""
    for ignored, stop in IGNORED_SIGNAL_CASES:
        with test.subTest(prog=prog, ignored=[s.name for s in ignored], stop=stop.name):
            cwd = tempfile.mkdtemp(prefix="sieve-ignored-")

            def start_ignoring(ignored=ignored):
                default_signals()
                for s in ignored:
                    signal.signal(s, signal.SIG_IGN)

            p = common.start(prog, args, cwd, env=env, preexec_fn=start_ignoring)
            try:
                common.wait_for(lambda: p.poll() is not None or
                                common.factor_lines(read(os.path.join(cwd, "out.txt"))), timeout=120)
                test.assertIsNone(p.poll(), read(os.path.join(cwd, "err.txt"))[-500:])
                test.assertEqual(signal_mask(p.pid, "SigIgn") & {signal.SIGINT, signal.SIGTERM, signal.SIGHUP},
                                 set(ignored))
                test.assertIn(stop, signal_mask(p.pid, "SigCgt"))
                for s in ignored:
                    p.send_signal(s)
                test.assertIsNone(p.poll(), "an ignored signal ended the run")
                p.send_signal(stop)
                test.assertEqual(p.wait(timeout=120), -stop)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
            err = read(os.path.join(cwd, "err.txt"))
            test.assertRegex(err, r"\nSieve incomplete: \d+ <= p < \d+\ncount=\d+,sum=0x[0-9a-f]{16}\n")


class OutOfMemory(unittest.TestCase):
    """A run whose memory the machine cannot give (here: an address-space
    limit) ends with status 1 and a message that names what could not be
    allocated, the run and what to try, after the system's error text."""

    CASES = [
        # args, address-space limit, what could not be allocated, run
        ("-p 4e18 -P 4611686018427387904 -t 1", 500 << 20, "the sieve's bucket store",
         "4000000000000000000 <= p < 4611686018427387904, 1 thread"),
        ("-p 1e12 -P 2e12 -t 64 -B 134217728", 1 << 30, "the sieve's segment bitmaps",
         "1000000000000 <= p < 2000000000000, 64 threads"),
    ]

    def test_table(self):
        if os.environ.get("SIEVE_SANITIZE"):
            self.skipTest("the sanitizers reserve more address space than the limit")
        for args, limit, what, run in self.CASES:
            for prog in ("marlok", "gemlok"):
                with self.subTest(prog=prog, args=args):
                    r = common.run(prog, args.split() + "-k 3 -K 2001 -n 20 -N 1000 -a no -q".split(),
                                   preexec_fn=lambda limit=limit: resource.setrlimit(resource.RLIMIT_AS,
                                                                                     (limit, limit)))
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertRegex(r.stderr, r"\nmalloc: Cannot allocate memory\nOut of memory: could not "
                                     r"allocate \d+ bytes for " + re.escape(what) + r" \(" + re.escape(run) +
                                     r"\)\. Try fewer threads \(-t\) or a smaller --blocksize \(-B\) or "
                                     r"--chunksize \(-C\)\.\n$")


class SignalEnds(unittest.TestCase):
    def test_run_ends_by_the_signal_it_caught(self):
        for prog, sig in (("marlok", signal.SIGINT), ("gemlok", signal.SIGTERM), ("marlok", signal.SIGHUP)):
            with self.subTest(prog=prog, signal=sig.name):
                cwd = tempfile.mkdtemp(prefix="sieve-sig-")
                p = common.start(prog, "-p 1e6 -P 1e11 -k 3 -K 2001 -n 20 -N 1000 -a no -t 2".split(), cwd,
                                 preexec_fn=default_signals)
                common.wait_for(lambda: "Thread 1 starting" in read(os.path.join(cwd, "err.txt")))
                p.send_signal(sig)
                self.assertEqual(p.wait(timeout=600), -sig)
                err = read(os.path.join(cwd, "err.txt"))
                self.assertRegex(err, r"\nSieve incomplete: 1000000 <= p < \d+\ncount=\d+,sum=0x[0-9a-f]{16}\n")
                self.assertIn("Found ", read(os.path.join(cwd, "out.txt")))
                self.assertTrue(os.path.exists(os.path.join(cwd, "mkcheck1e6.txt" if prog == "marlok"
                                                            else "gkcheck1e6.txt")))

    def test_signals_ignored_at_start_stay_ignored(self):
        if not os.path.exists("/proc/self/status"):
            self.skipTest("no /proc to read the dispositions from")
        check_signals_stay_ignored(self, "gemlok", "-p 1e9 -P 1e15 -k 3 -K 99999 -n 100 -N 3000 -a no -t 2".split())

    def test_signal_while_the_workers_are_joined(self):
        # Worker 1 runs out of chunks while worker 0 is still in its last
        # one: the report loop has ended and the main thread waits in the
        # join. A stop signal then must still let the shutdown write the
        # final checkpoint and end the run in order. Worker 0 stays in its
        # first batch until the signal has been caught (the stub's hold).
        env = {"DRIVER_STUB_WORKER0_HOLD": "1"}
        # Worker 0 must have its first chunk before worker 1 has taken all
        # of them; on a busy machine worker 1 may do the whole range before
        # worker 0 even starts: then the run has ended and the scenario is
        # set up again.
        for _ in range(20):
            cwd = tempfile.mkdtemp(prefix="sieve-join-")
            p = common.start("driver_probe", ["-P", "2e6", "-t", "2", "-C", "16384", "-B", "65536"], cwd,
                             env=env, preexec_fn=default_signals)
            common.wait_for(lambda: p.poll() is not None or all(
                text in read(os.path.join(cwd, "err.txt"))
                for text in ("stub: worker 0 first batch", "Thread 1 completed")), timeout=600)
            if p.poll() is None:
                break
        else:
            self.fail("worker 0 never got a chunk before worker 1 ended in 20 runs")
        p.send_signal(signal.SIGTERM)
        p.send_signal(signal.SIGINT)  # a second one changes nothing
        rc = p.wait(timeout=600)
        err = read(os.path.join(cwd, "err.txt"))
        self.assertIn(rc, (-signal.SIGTERM, -signal.SIGINT))
        self.assertIn("\nSieve complete: 3 <= p < 2000000\n", err)
        self.assertRegex(err, r"count=148932,sum=0x[0-9a-f]{16}\n")
        self.assertFalse(os.path.exists(os.path.join(cwd, "mkcheck.txt")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
