"""End-to-end tests of marlok_boinc and gemlok_boinc as real work units under
the BOINC client, through tests/boinc/workunit.py (a private data
directory, a project that is never contacted, all networking suspended).

The expected factors and count line come from the standalone programs on
the same range. Each test prints what the client recorded (state, exit
status, processor and elapsed time). Run one test with:
boinc_client.py CLASS.TEST."""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "boinc"))
import common  # noqa: E402
import workunit  # noqa: E402

# A small range per form (under a second of sieving); the longer one for the
# stop and restart is sized by long_pmax().
FORMS = {
    "marlok": dict(prefix="mk", extra=["-a", "no"], kn=["-k", "1201", "-K", "9999", "-n", "100", "-N", "2000"]),
    "gemlok": dict(prefix="gk", extra=[], kn=["-k", "1203", "-K", "9999", "-n", "100", "-N", "2000"]),
}
PMIN = 10**9
SHORT_P = ["-p", "1e9", "-P", "1003e6"]
# Seconds that the stop and restart's task would take uninterrupted.
LONG_SECONDS = 30


def form_args(form, p_range):
    cfg = FORMS[form]
    return p_range + cfg["kn"] + cfg["extra"]


def long_pmax(form, kernel="x87"):
    """The end of a range that the kernel (SIEVE_KERNEL, by default x87)
    sieves in about LONG_SECONDS on this machine, from the sieving times the
    standalone program reports for the first 5*10^7 of it and for spans
    four times longer, until one takes a second (the OpenCL kernel's
    start-up, a compile of the device walk, is not part of them): a fixed
    range could end before the stop on a fast enough machine. The rate is
    that of the last span over the one before it, so that a fixed cost of
    the run (a device's launches, the last drain) does not count as
    sieving."""
    span, before = 5 * 10**7, None
    while True:
        r = common.run(form, form_args(form, ["-p", str(PMIN), "-P", str(PMIN + span)]) + ["-q"],
                       env={"SIEVE_KERNEL": kernel}, timeout=240)
        shutil.rmtree(r.cwd, ignore_errors=True)
        assert r.returncode == 0, r.stderr
        m = re.search(r"^Elapsed time: [0-9.]+ sec\. \([0-9.]+ init \+ ([0-9.]+) sieve\)", r.stderr, re.M)
        assert m, r.stderr
        seconds = float(m.group(1))
        if seconds >= 1 or span >= 10**12:
            break
        before = (span, seconds)
        span *= 4
    per_number = seconds / span
    if before and seconds > before[1]:
        per_number = min(per_number, (seconds - before[1]) / (span - before[0]))
    return PMIN + int(LONG_SECONDS / max(per_number, 1e-15))


def count_lines(text):
    return re.findall(r"^count=\d+,sum=0x[0-9a-f]{16}$", text or "", re.M)


def factor_line_list(text):
    return [line for line in (text or "").splitlines() if re.fullmatch(r"\d+ \| \d+\*2\^\d+[+-]1", line)]


def reference(form, args):
    """(factor set, count line) of the standalone program."""
    cwd = tempfile.mkdtemp(prefix="boinc-client-ref-")
    r = common.run(form, args + ["-t", "4"], cwd=cwd, timeout=240)
    factors = r.file(FORMS[form]["prefix"] + "factors.txt")
    shutil.rmtree(cwd, ignore_errors=True)
    assert r.returncode == 0, r.stderr
    lines = count_lines(r.stderr)
    assert len(lines) == 1, r.stderr
    return set(factor_line_list(factors)), lines[0]


def report(test, wu, outcome):
    """Prints what the client recorded and where (the data directory is
    removed at the end of a test that passed, kept after a failure)."""
    print(f"\n[{test.id()}] BOINC_DIR={wu.data_dir}\n{outcome.summary()}", flush=True)


class ClientRun(unittest.TestCase):
    def check_success(self, form, app=None, task_lines=()):
        """The work unit of app (default FORM_boinc) runs to success with the
        standalone program's factors and count line; task_lines must be in
        its standard error."""
        prefix = FORMS[form]["prefix"]
        args = form_args(form, SHORT_P)
        expected, expected_count = reference(form, args)
        self.assertTrue(expected, "the test range must have factors")
        wu = workunit.WorkUnit(common.program(app or form + "_boinc"), args, outputs=[prefix + "factors.txt"],
                               checkpoint_period=1)
        outcome = wu.run(time_limit=120)
        report(self, wu, outcome)
        self.assertFalse(outcome.timed_out)
        self.assertEqual((outcome.state, outcome.exit_status), (4, 0), outcome.task_stderr)
        self.assertEqual(outcome.starts, 1)
        text = outcome.output_text(prefix + "factors.txt")
        self.assertIsNotNone(text, "output file in the project directory")
        self.assertEqual(text.splitlines(), factor_line_list(text), "only factor lines")
        self.assertEqual(set(text.splitlines()), expected)
        self.assertEqual(count_lines(outcome.task_stderr), [expected_count])
        self.assertIn("Sieve complete: 1000000000 <= p < 1003000000", outcome.task_stderr)
        for line in task_lines:
            self.assertIn(line, outcome.task_stderr)
        # The client records the task's times; the processor time comes
        # from the application's status reports, which a task this short
        # may end before the client has read one of: recorded, not positive.
        self.assertIsNotNone(outcome.final_cpu_time)
        self.assertGreaterEqual(outcome.final_cpu_time, 0)
        self.assertGreater(outcome.final_elapsed_time, 0)
        shutil.rmtree(wu.data_dir, ignore_errors=True)

    def test_marlok_success(self):
        self.check_success("marlok")

    def test_gemlok_success(self):
        self.check_success("gemlok")

    def test_marlok_input_file(self):
        # The input file is a work unit file: the client puts a soft-link
        # file for its logical name in the slot, which the application
        # resolves to the copy in the project directory.
        cwd = tempfile.mkdtemp(prefix="boinc-client-input-")
        path = os.path.join(cwd, "candidates.txt")
        with open(path, "w") as f:
            f.write("1000000000:P:1:2:257\n")
            f.write("".join(f"{k} {n}\n" for k in range(1201, 1600, 2) for n in range(100 + k % 7, 1200, 3)))
        p_range = ["-p", "1e9", "-P", "1005e6", "-a", "no"]
        ref = common.run("marlok", p_range + ["-i", "candidates.txt"], cwd=cwd)
        self.assertEqual(ref.returncode, 0, ref.stderr)
        expected = set(factor_line_list(ref.file("mkfactors.txt")))
        self.assertTrue(expected)
        wu = workunit.WorkUnit(common.program("marlok_boinc"), p_range + ["-i", "cands"],
                               inputs={"cands": path}, outputs=["mkfactors.txt"], checkpoint_period=1)
        outcome = wu.run(time_limit=120)
        report(self, wu, outcome)
        self.assertEqual((outcome.state, outcome.exit_status), (4, 0), outcome.task_stderr)
        self.assertEqual(set(factor_line_list(outcome.output_text("mkfactors.txt"))), expected)
        self.assertEqual(count_lines(outcome.task_stderr), count_lines(ref.stderr))
        shutil.rmtree(wu.data_dir, ignore_errors=True)
        shutil.rmtree(cwd, ignore_errors=True)

    def test_bad_option(self):
        # A task whose command line holds an unknown option ends as a
        # compute error with exit status 1.
        for form in FORMS:
            with self.subTest(form=form):
                args = form_args(form, SHORT_P) + ["--no-such-option"]
                wu = workunit.WorkUnit(common.program(form + "_boinc"), args,
                                       outputs=[FORMS[form]["prefix"] + "factors.txt"], checkpoint_period=1)
                outcome = wu.run(time_limit=120)
                report(self, wu, outcome)
                self.assertFalse(outcome.timed_out)
                self.assertEqual((outcome.state, outcome.exit_status), (3, 1), outcome.task_stderr)
                self.assertIn("called boinc_finish(1)", outcome.task_stderr)
                self.assertEqual(count_lines(outcome.task_stderr), [])
                shutil.rmtree(wu.data_dir, ignore_errors=True)


class ClientRestart(unittest.TestCase):
    def check_resume(self, form, app=None, kernel="x87", task_lines=()):
        # The client is stopped (SIGTERM) once the task has checkpointed a
        # few times and started again: the task resumes in its slot from the
        # checkpoint and ends with the uninterrupted run's factors and count.
        # app (default FORM_boinc) runs with SIEVE_KERNEL=kernel (None:
        # unset); each of its two starts must write task_lines.
        prefix = FORMS[form]["prefix"]
        pmax = long_pmax(form, kernel or "opencl")
        args = form_args(form, ["-p", "1e9", "-P", str(pmax)]) + ["-c", "1"]
        expected, expected_count = reference(form, args)
        wu = workunit.WorkUnit(common.program(app or form + "_boinc"), args, outputs=[prefix + "factors.txt"],
                               checkpoint_period=1)

        # Stopped on an event (the first checkpoint the client has logged,
        # about a second of a range sized for about LONG_SECONDS), not after
        # a fixed time: a task several times faster than the sizing run (as
        # when the machine's load drops between the two) still has most of
        # its range left when the client has quit.
        def stop_when(w, seconds):
            return w.checkpoints_logged() >= 1

        # The client hands its environment to the task: the x87 kernel
        # keeps the task running long enough to be stopped part-way.
        saved = os.environ.get("SIEVE_KERNEL")
        if kernel is None:
            os.environ.pop("SIEVE_KERNEL", None)
        else:
            os.environ["SIEVE_KERNEL"] = kernel
        try:
            outcome = wu.run(time_limit=240, stop_when=stop_when)
        finally:
            if saved is None:
                os.environ.pop("SIEVE_KERNEL", None)
            else:
                os.environ["SIEVE_KERNEL"] = saved
        report(self, wu, outcome)
        self.assertFalse(outcome.timed_out)
        self.assertEqual((outcome.stops, outcome.starts), (1, 2))
        self.assertEqual((outcome.state, outcome.exit_status), (4, 0), outcome.task_stderr)
        # The client had the task's progress at the stop: checkpoint time
        # and a fraction done strictly inside the range.
        at_stop = outcome.stop_records[0]
        self.assertGreater(at_stop["checkpoint_cpu_time"], 0)
        self.assertGreater(at_stop["checkpoint_fraction_done"], 0)
        self.assertLess(at_stop["checkpoint_fraction_done"], 1)
        stderr = outcome.slot_stderr
        m = re.search(rf"Resuming from checkpoint p=(\d+) in {prefix}check1e9.txt", stderr)
        self.assertIsNotNone(m, stderr)
        self.assertGreater(int(m.group(1)), PMIN)
        self.assertLess(int(m.group(1)), pmax)
        # The first process was ended by the client's quit request, so only
        # the resumed one reaches the end.
        self.assertEqual(count_lines(stderr), [expected_count])
        self.assertEqual(stderr.count("Sieve complete"), 1)
        for line in task_lines:
            self.assertEqual(stderr.count(line), 2, f"{line!r} at each start")
        text = outcome.output_text(prefix + "factors.txt")
        self.assertIsNotNone(text)
        self.assertEqual(text.splitlines(), factor_line_list(text), "only factor lines")
        self.assertEqual(set(text.splitlines()), expected)
        self.assertEqual(count_lines(outcome.task_stderr)[-1:], [expected_count])
        shutil.rmtree(wu.data_dir, ignore_errors=True)

    def test_marlok_resume(self):
        self.check_resume("marlok")

    def test_gemlok_resume(self):
        self.check_resume("gemlok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
