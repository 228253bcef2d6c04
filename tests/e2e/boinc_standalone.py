"""End-to-end tests of marlok_boinc and gemlok_boinc started by hand, without
a BOINC client: the BOINC library then runs in its standalone mode, resolves
logical names through soft-link files in the working directory, sends
standard error to stderr.txt and ends the process through boinc_finish
(which leaves boinc_finish_called holding the status).

Each run happens in a fresh empty directory; the standalone programs marlok
and gemlok, run on the same range, give the expected factors and count
line. Run one test class with: boinc_standalone.py CLASS."""
import atexit
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

# One small range per search form, with factors (well below a second).
FORMS = {
    "marlok": dict(prefix="mk", args=["-p", "1e9", "-P", "1003e6", "-k", "1201", "-K", "9999",
                                      "-n", "100", "-N", "2000", "-a", "no"]),
    "gemlok": dict(prefix="gk", args=["-p", "1e9", "-P", "1003e6", "-k", "1203", "-K", "9999",
                                      "-n", "100", "-N", "2000"]),
}
# A range in which neither form finds a factor.
NO_FACTOR_ARGS = ["-p", "1e9", "-P", "1001e6", "-k", "3", "-K", "3", "-n", "100", "-N", "110"]


# Every run gets a fresh directory below one root, removed at the end
# (kept when KEEP_E2E_DIRS is set, for a look after a failure).
_root = tempfile.mkdtemp(prefix="boinc-standalone-")
if not os.environ.get("KEEP_E2E_DIRS"):
    atexit.register(shutil.rmtree, _root, True)


def scratch():
    return tempfile.mkdtemp(dir=_root)


def read(cwd, name):
    path = os.path.join(cwd, name)
    if not os.path.exists(path):
        return None
    with open(path, errors="replace") as f:
        return f.read()


def write(cwd, name, text):
    path = os.path.join(cwd, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def soft_link(target):
    return f"<soft_link>{target}</soft_link>\n"


def count_line(text):
    """The last count line 'count=N,sum=0x...' of a text (stderr.txt collects
    every run in the directory), or None."""
    lines = re.findall(r"^count=\d+,sum=0x[0-9a-f]{16}$", text or "", re.M)
    return lines[-1] if lines else None


def factor_line_list(text):
    return [line for line in (text or "").splitlines() if re.fullmatch(r"\d+ \| \d+\*2\^\d+[+-]1", line)]


_reference_cache = {}


def reference(form, args):
    """(factor set, count line) of the standalone program on the same
    options; the factors file must hold nothing but factor lines."""
    key = (form, tuple(args))
    if key not in _reference_cache:
        r = common.run(form, list(args) + ["-t", "4"], cwd=scratch(), timeout=120)
        assert r.returncode == 0, f"{form} {args}: status {r.returncode}\n{r.stderr}"
        text = r.file(FORMS[form]["prefix"] + "factors.txt") or ""
        lines = text.splitlines()
        assert lines == factor_line_list(text), f"{form} factors file holds other lines"
        _reference_cache[key] = (set(lines), count_line(r.stderr))
    return _reference_cache[key]


class FactorsFile(unittest.TestCase):
    """Where the factors go: the temporary file, moved into place only when
    the range is complete."""

    def test_complete_range(self):
        # A complete run moves mkfactors.txt.0 to mkfactors.txt; its factor
        # set and count line equal the standalone program's; the messages go
        # to stderr.txt, and neither stream carries status lines.
        for form, cfg in FORMS.items():
            with self.subTest(form=form):
                prefix = cfg["prefix"]
                expected, expected_count = reference(form, cfg["args"])
                self.assertTrue(expected, "the test range must have factors")
                r = common.run(form + "_boinc", cfg["args"] + ["-r", "1"], cwd=scratch())
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.file("boinc_finish_called"), "0\n")
                self.assertIsNone(r.file(prefix + "factors.txt.0"))
                final = r.file(prefix + "factors.txt")
                lines = final.splitlines()
                self.assertEqual(lines, factor_line_list(final), "only factor lines in the file")
                self.assertEqual(len(lines), len(set(lines)), "no factor twice")
                self.assertEqual(set(lines), expected)
                self.assertIsNone(r.file(f"{prefix}check1e9.txt"), "checkpoint deleted at the end")
                err = r.file("stderr.txt")
                self.assertIn("Sieve complete: 1000000000 <= p < 1003000000", err)
                self.assertEqual(count_line(err), expected_count)
                self.assertIsNotNone(expected_count)
                self.assertNotIn("count=", r.stderr, "standard error goes to stderr.txt")
                self.assertNotIn("Sieve", r.stderr)
                self.assertEqual(set(common.factor_lines(r.stdout)), expected, "factors echoed")
                self.assertIn(f"Found {len(expected)} factors", r.stdout)
                self.assertNotIn("p/sec", r.stdout, "no status lines in a BOINC run")

    def test_no_factors(self):
        # A complete range without factors leaves a final file whose whole
        # content is the line "no factors".
        for form, cfg in FORMS.items():
            with self.subTest(form=form):
                args = NO_FACTOR_ARGS + (["-a", "no"] if form == "marlok" else [])
                expected, _ = reference(form, args)
                self.assertEqual(expected, set(), "the test range must have no factor")
                r = common.run(form + "_boinc", args, cwd=scratch())
                self.assertEqual(r.returncode, 0, r.file("stderr.txt"))
                self.assertEqual(r.file(cfg["prefix"] + "factors.txt"), "no factors\n")
                self.assertIsNone(r.file(cfg["prefix"] + "factors.txt.0"))
                self.assertIn("Found 0 factors", r.stdout)

    def test_stop_rules_are_ignored(self):
        # A rule that would fire after the first 0.6 ms of sieving (a window
        # of 10^-5 minutes), far shorter than this range takes on any
        # machine: the work unit's range is sieved whole all the same.
        cfg = FORMS["marlok"]
        args = ["-p", "1e9", "-P", "13e8"] + cfg["args"][4:] + ["-t", "4"]
        expected, expected_count = reference("marlok", args[:-2])
        r = common.run("marlok_boinc", args + ["--stop-window=0.00001", "--stop-fps=1e9"], cwd=scratch())
        self.assertEqual(r.returncode, 0, r.file("stderr.txt"))
        err = r.file("stderr.txt")
        self.assertIn("Ignoring --stop-spf and --stop-fps: a work unit's range is always sieved whole\n", err)
        self.assertIn("Sieve complete: 1000000000 <= p < 1300000000", err)
        self.assertNotIn("Stop rule", err)
        self.assertEqual(count_line(err), expected_count)
        self.assertEqual(set(factor_line_list(r.file("mkfactors.txt"))), expected)

    def test_cannot_move(self):
        # -f resolves into a directory that does not exist: the temporary
        # file stays, with every factor, and the run ends with -108.
        for form, cfg in FORMS.items():
            with self.subTest(form=form):
                prefix = cfg["prefix"]
                expected, _ = reference(form, cfg["args"])
                r = common.run(form + "_boinc", cfg["args"] + ["-f", "no_such_dir/factors.txt"],
                               cwd=scratch())
                self.assertEqual(r.returncode, 256 - 108)
                self.assertEqual(r.file("boinc_finish_called"), "-108\n")
                self.assertIn("Error: Couldn't move temp factors file to no_such_dir/factors.txt\n",
                              r.file("stderr.txt"))
                self.assertEqual(set(factor_line_list(r.file(prefix + "factors.txt.0"))), expected)
                self.assertFalse(os.path.exists(os.path.join(r.cwd, "no_such_dir")))


    def test_lost_factors_fail_the_task(self):
        # The temporary file links to /dev/full, so every factor is lost:
        # the range is sieved, but the run ends through boinc_finish with
        # status 1, moves nothing into place and keeps the temporary file.
        for form, cfg in FORMS.items():
            with self.subTest(form=form):
                prefix = cfg["prefix"]
                expected, _ = reference(form, cfg["args"])
                cwd = scratch()
                os.symlink("/dev/full", os.path.join(cwd, prefix + "factors.txt.0"))
                r = common.run(form + "_boinc", cfg["args"], cwd=cwd)
                self.assertEqual(r.returncode, 1, r.file("stderr.txt"))
                self.assertEqual(r.file("boinc_finish_called"), "1\n")
                err = r.file("stderr.txt")
                self.assertIn("Sieve complete", err)
                self.assertIn(f"Error: {len(expected)} factors could not be saved", err)
                self.assertIsNone(r.file(prefix + "factors.txt"))
                self.assertTrue(os.path.islink(os.path.join(cwd, prefix + "factors.txt.0")))
                self.assertIsNone(r.file(f"{prefix}check1e9.txt"))


class ExitStatus(unittest.TestCase):
    """Every end of the program goes through boinc_finish, which records the
    status in boinc_finish_called."""

    CASES = [
        # (what, extra arguments, process status, recorded status, text in stderr.txt)
        ("unknown option", ["--no-such-option"], 1, "1", None),
        ("malformed value", ["-t", "x"], 1, "1", "invalid argument -t x"),
        ("out-of-range value", ["--nthreads=129"], 1, "1", "out of range argument --nthreads 129"),
        ("empty range", ["-P", "1e9"], 1, "1", "pmax must be greater than pmin"),
        ("missing input file", ["-i", "no_such_input.txt"], 256 - 108, "-108", None),
    ]

    def test_statuses(self):
        runs = []
        for form in FORMS:
            for case in self.CASES:
                args = ["-p", "1e9", "-P", "1001e6"] + (["-a", "no"] if form == "marlok" else [])
                if "-i" not in case[1]:
                    args += ["-k", "1201", "-K", "1299", "-N", "1000"]
                runs.append((form, case, args + case[1]))
        # Each run spends 2 seconds in boinc_finish: run them side by side.
        with ThreadPoolExecutor(len(runs)) as pool:
            results = list(pool.map(lambda run: common.run(run[0] + "_boinc", run[2], cwd=scratch()), runs))
        for (form, (what, _, status, recorded, message), _), r in zip(runs, results):
            with self.subTest(form=form, case=what):
                self.assertEqual(r.returncode, status, r.file("stderr.txt"))
                self.assertEqual(r.file("boinc_finish_called"), recorded + "\n")
                if message:
                    self.assertIn(message, r.file("stderr.txt"))
                self.assertIsNone(r.file(FORMS[form]["prefix"] + "factors.txt"))

    def test_help(self):
        # The help ends with status 0 through boinc_finish and shows the
        # BOINC report period of 1 second.
        for form in FORMS:
            with self.subTest(form=form):
                r = common.run(form + "_boinc", ["-h"], cwd=scratch())
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.file("boinc_finish_called"), "0\n")
                self.assertIn("-r --report=N      Report status every N seconds (default N=1)\n", r.stdout)


class SoftLinks(unittest.TestCase):
    """The configuration file, the input file and the factors file are
    logical names, resolved through soft-link files."""

    def test_config_file(self):
        # mkconfig.txt / gkconfig.txt is a soft link to a file elsewhere that
        # holds the whole range; the final factors file is a soft link too.
        for form, cfg in FORMS.items():
            with self.subTest(form=form):
                prefix = cfg["prefix"]
                expected, _ = reference(form, cfg["args"])
                cwd = scratch()
                args = cfg["args"]
                config = "".join(f"{args[i]} {args[i + 1]}\n" for i in range(0, len(args), 2))
                long_names = {"-p": "pmin", "-P": "pmax", "-k": "kmin", "-K": "kmax", "-n": "nmin",
                              "-N": "nmax", "-a": "alt"}
                for short, name in long_names.items():
                    config = config.replace(short + " ", name + "=")
                write(cwd, "conf/real_config.txt", "# range of the test\n" + config)
                write(cwd, prefix + "config.txt", soft_link("conf/real_config.txt"))
                write(cwd, "result", soft_link("out/final.txt"))
                os.mkdir(os.path.join(cwd, "out"))
                r = common.run(form + "_boinc", ["-f", "result"], cwd=cwd)
                self.assertEqual(r.returncode, 0, r.file("stderr.txt"))
                self.assertEqual(set(factor_line_list(r.file("out/final.txt"))), expected)
                self.assertEqual(r.file("result"), soft_link("out/final.txt"), "the link file stays")
                self.assertIsNone(r.file(prefix + "factors.txt"))
                self.assertIsNone(r.file(prefix + "factors.txt.0"))

    def test_config_messages_name_the_logical_name(self):
        for form, cfg in FORMS.items():
            with self.subTest(form=form):
                cwd = scratch()
                write(cwd, "conf/real_config.txt", "no_such_option=1\n")
                write(cwd, cfg["prefix"] + "config.txt", soft_link("conf/real_config.txt"))
                r = common.run(form + "_boinc", ["-p", "1e9"], cwd=cwd)
                self.assertEqual(r.returncode, 1)
                self.assertIn(f"{cfg['prefix']}config.txt: unrecognised option `no_such_option'\n",
                              r.file("stderr.txt"))

    def test_input_file(self):
        # -i names a soft link to a NewPGen file; the factors are those of
        # the standalone program reading that file directly.
        newpgen = {
            "marlok": ("1000000000:P:1:2:257\n", range(1201, 1600, 2)),
            "gemlok": ("1000000000:T:0:2:3\n", range(1203, 2400, 6)),
        }
        for form, (header, ks) in newpgen.items():
            with self.subTest(form=form):
                prefix = FORMS[form]["prefix"]
                terms = "".join(f"{k} {n}\n" for k in ks for n in range(100 + k % 7, 1200, 3))
                cwd = scratch()
                write(cwd, "data/candidates.txt", header + terms)
                ref_dir = scratch()
                write(ref_dir, "candidates.txt", header + terms)
                p_range = ["-p", "1e9", "-P", "1005e6"] + (["-a", "no"] if form == "marlok" else [])
                ref = common.run(form, p_range + ["-i", "candidates.txt"], cwd=ref_dir)
                self.assertEqual(ref.returncode, 0, ref.stderr)
                expected = set(factor_line_list(ref.file(prefix + "factors.txt")))
                self.assertTrue(expected)
                write(cwd, "cands", soft_link("data/candidates.txt"))
                write(cwd, "result", soft_link("final.txt"))
                r = common.run(form + "_boinc", p_range + ["-i", "cands", "-f", "result"], cwd=cwd)
                self.assertEqual(r.returncode, 0, r.file("stderr.txt"))
                self.assertEqual(set(factor_line_list(r.file("final.txt"))), expected)
                self.assertEqual(count_line(r.file("stderr.txt")), count_line(ref.stderr))

    def test_missing_link_target(self):
        # A soft link to an input file that does not exist: the input file
        # cannot be opened (-108).
        cwd = scratch()
        write(cwd, "cands", soft_link("data/missing.txt"))
        r = common.run("marlok_boinc", ["-p", "1e9", "-P", "1001e6", "-a", "no", "-i", "cands"], cwd=cwd)
        self.assertEqual(r.returncode, 256 - 108)
        self.assertEqual(r.file("boinc_finish_called"), "-108\n")


class Interrupted(unittest.TestCase):
    """A run stopped by SIGINT keeps its temporary factors file and renames
    nothing; the next run resumes and appends to it."""

    def test_interrupt_and_resume(self):
        for form, cfg in FORMS.items():
            with self.subTest(form=form):
                prefix = cfg["prefix"]
                # The first run's range is one that no machine finishes
                # before the stop; the resumed run gets an end twice as far
                # from pmin as the first run came (the checkpoint records no
                # pmax), and the reference that range.
                first_args = ["-p", "1e9", "-P", "1e13"] + cfg["args"][4:] + ["-r", "1"]
                cwd = scratch()
                with open(os.path.join(cwd, "out.txt"), "w") as out:
                    proc = subprocess.Popen([common.program(form + "_boinc")] + first_args + ["-c", "1"],
                                            cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.DEVNULL)
                try:
                    # Some progress: factors are echoed on standard output
                    # (the workers, which start after the signal handlers,
                    # found them), and more than two report and checkpoint
                    # periods have passed on the run's clock since the first
                    # one, so that periodic checkpoints fell due.
                    first_seen = []

                    def progressed():
                        lines = len(common.factor_lines(read(cwd, "out.txt")))
                        if lines and not first_seen:
                            first_seen.append(time.monotonic())
                        return lines >= 2 and time.monotonic() - first_seen[0] > 2.5

                    common.wait_for(lambda: progressed() or proc.poll() is not None, timeout=600)
                    self.assertIsNone(proc.poll(), "the run ended before the stop")
                    # Without a client the library declines every periodic
                    # checkpoint, so none has been written yet.
                    self.assertEqual([n for n in os.listdir(cwd) if n.startswith(prefix + "check")], [])
                    proc.send_signal(signal.SIGINT)
                    status = proc.wait(timeout=600)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual(status, -signal.SIGINT, "ends by the signal")
                self.assertIsNone(read(cwd, "boinc_finish_called"), "the signal ends it before boinc_finish")
                self.assertIsNone(read(cwd, prefix + "factors.txt"), "nothing renamed")
                first = factor_line_list(read(cwd, prefix + "factors.txt.0"))
                self.assertTrue(first)
                err = read(cwd, "stderr.txt")
                m = re.search(r"Sieve incomplete: 1000000000 <= p < (\d+)", err)
                self.assertIsNotNone(m, err)
                stop_p = int(m.group(1))
                self.assertIn(f"pmin=1000000000,p={stop_p},", read(cwd, f"{prefix}check1e9.txt"))
                self.assertNotIn("p/sec", read(cwd, "out.txt"), "no status lines in a BOINC run")

                args = ["-p", "1e9", "-P", str(2 * stop_p - 10**9)] + first_args[4:]
                expected, expected_count = reference(form, args)
                self.assertLess(len(first), len(expected), "interrupted part-way")
                r = common.run(form + "_boinc", args, cwd=cwd)
                self.assertEqual(r.returncode, 0)
                err = r.file("stderr.txt")
                self.assertIn(f"Resuming from checkpoint p={stop_p} in {prefix}check1e9.txt", err)
                self.assertEqual(r.file("boinc_finish_called"), "0\n")
                self.assertIsNone(r.file(prefix + "factors.txt.0"))
                final = factor_line_list(r.file(prefix + "factors.txt"))
                self.assertEqual(final[:len(first)], first, "the resumed run appends")
                self.assertEqual(len(final), len(set(final)), "no factor twice")
                self.assertEqual(set(final), expected)
                self.assertEqual(count_line(err), expected_count)
                self.assertIn(f"Found {len(expected)} factors", r.stdout)


if __name__ == "__main__":
    unittest.main()
