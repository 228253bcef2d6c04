"""SIEVE_KERNEL=opencl end to end, on the OpenCL platform installed (pocl
in CI). One group of cases per run (argument):

  factors   factors files against the brute-force reference: both forms,
            p from 1e9 to just below 2^62 (and across 2^61), small and
            large k ranges, nstep 3 and other small steps, -M/-s grids,
            nmin below nstep, short n ranges, small launches (--launch),
            a hit buffer far too small for a launch's hits (test hook
            SIEVE_TEST_OPENCL_HITS), device blocks smaller than the
            six-prime kernels' (SIEVE_TEST_OPENCL_DSTEP), up to 16 workers
            sharing the device's launches, the fall-back to the CPU kernel
            for nstep 2, and the input-file cases of input_e2e.py;
  x87       factor sets equal to SIEVE_KERNEL=x87's on seeded random ranges;
  resume    runs stopped by SIGKILL and SIGINT after a checkpoint and
            resumed (two and eight workers): no factor lost against an
            uninterrupted x87 run;
  run       an error that ends the process from several workers at once or
            while others are inside the runtime (status 1, the message
            once); signals ignored at start stay ignored once the runtime
            is loaded; each status line's candidates left against a CPU
            run to its p (large launches);
  errors    no platform (an empty OCL_ICD_VENDORS folder), no library, a
            platform or device number that does not exist (command line and
            configuration file), a kernel source that does not build; the
            programs link no OpenCL library; and the launch size (the
            device's whatever -t is, or --launch's).

Every run of a program with SIEVE_KERNEL=opencl must name the OpenCL kernel
("Using OpenCL kernel on ...") unless the case expects the CPU fall-back.
The OpenCL runtime's kernel cache is pointed at a fresh folder, so the
result does not depend on what an earlier run left there. Skipped (exit
77) where no OpenCL library, platform or device exists."""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import warnings

import common
import factors_lib
from factors_lib import FactorCase, add_cases, read_lines
import kernels_diff

P62 = 1 << 62
OPENCL_LINE = "Using OpenCL kernel on "
FALLBACK_LINE = "Using x87 kernel (nstep="
TINY = ["-p", "1e12", "-P", "1000000001000", "-k", "1201", "-K", "9999", "-n", "100", "-N", "200", "-q", "-c", "0"]
MISSING = ("no OpenCL library", "no OpenCL platform found", "has no device", "this build has no OpenCL support")

factors_lib.DRIVER_VALUE_OPTIONS.add("--launch")

# Every run made through common.run with SIEVE_KERNEL=opencl is checked for
# the kernel line; a case that expects the CPU fall-back sets this.
expect_fallback = False
_plain_run = common.run


def _checked_run(name, args, cwd=None, timeout=120, env=None, **kw):
    res = _plain_run(name, args, cwd=cwd, timeout=timeout, env=env, **kw)
    kernel = (env or {}).get("SIEVE_KERNEL", os.environ.get("SIEVE_KERNEL"))
    if name in ("marlok", "gemlok") and kernel == "opencl" and res.returncode == 0:
        want = FALLBACK_LINE if expect_fallback else OPENCL_LINE
        if res.stderr.count(want) != 1:
            raise AssertionError(f"{name} {' '.join(map(str, args))}: no {want!r} line: {res.stderr[-400:]}")
    return res


common.run = _checked_run


class OpenclFactors(FactorCase):
    pass


# (name, program, arguments, fewest reference lines the case must have).
add_cases(OpenclFactors, [
    ("proth_1e9", "marlok", "-p 1e9 -P 1001e6 -k 3 -K 9999 -n 1 -N 3000 -a no", 5),
    ("riesel_1e9", "marlok", "-p 1e9 -P 1001e6 -k 3 -K 9999 -n 1 -N 3000 -R -a no", 5),
    ("proth_small_k", "marlok", "-p 1e6 -P 2e6 -k 1 -K 3 -n 1 -N 3000 -a no", 10),
    ("proth_large_k_nstep4", "marlok", "-p 1e9 -P 1002e6 -k 1000001 -K 99999999 -n 1 -N 300 -a no", 1000),
    ("proth_nstep3", "marlok", "-p 40000 -P 50000 -k 1 -K 9999 -n 1 -N 60 -a no", 450),
    ("riesel_near_2_62", "marlok",
     f"-p {P62 - 2000000} -P {P62} -k 1 -K 200000000000 -n 1 -N 3000 -Q 1000000 -R -a no", 0),
    ("proth_across_2_61", "marlok", f"-p {(1 << 61) - 500000} -P {(1 << 61) + 500000} -k 1 -K 3 -n 2 -N 5000 "
     "-Q 1000000 -a no", 0),
    ("grid_6_1", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 6 -s 1 -a no", 60),
    ("grid_4_3_riesel", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 4 -s 3 -R -a no", 150),
    ("nmin_below_nstep_odd_blocks", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 3 -N 2000 -a no", 300),
    ("nmin_below_nstep_even_blocks", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 3 -N 2003 -a no", 300),
    ("short_n_range_nstep3", "marlok", "-p 1e6 -P 12e5 -k 3 -K 99999 -n 100 -N 102 -a no", 80),
    ("small_launches_threads", "marlok", "-p 1e6 -P 11e5 -k 3 -K 999 -n 1 -N 2000 --launch 96 -t 3 -a no", 500),
    ("twin_1e9", "gemlok", "-p 1e9 -P 1002e6 -k 3 -K 99999 -n 1000 -N 3000 -a no", 5),
    ("twin_nstep3", "gemlok", "-p 40000 -P 50000 -k 3 -K 9999 -n 1 -N 60 -a no", 300),
    ("twin_near_2_62", "gemlok",
     f"-p {P62 - 2000000} -P {P62} -k 3 -K 200000000000 -n 10 -N 3000 -M 2 -s 1 -Q 1000000 -a no", 0),
    ("twin_grid_12_9", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 12 -s 9 -a no", 120),
    ("twin_nmin_below_nstep", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 3 -N 2003 -a no", 300),
    ("twin_small_launches_threads", "gemlok", "-p 1e6 -P 11e5 -k 3 -K 999 -n 1 -N 2000 --launch 96 -t 3 -a no",
     500),
    # Many workers sharing the device's two launches: the smallest launches
    # (one group each) cycle the slots at every group; default launches
    # hold the primes of every worker and are mostly queued part-full by
    # the drains at the workers' ends.
    ("many_workers_smallest_launches", "marlok", "-p 1e6 -P 11e5 -k 3 -K 999 -n 1 -N 2000 --launch 48 -t 16 -a no",
     500),
    ("twin_many_workers", "gemlok", "-p 1e9 -P 1002e6 -k 3 -K 99999 -n 1000 -N 3000 -t 12 -a no", 5),
])


class OpenclSmallBuffer(FactorCase):
    """Launches whose hits overflow a buffer of 8 or 64 entries many times
    over: every prime resumes where it stopped, none is lost or repeated."""

    def setUp(self):
        os.environ["SIEVE_TEST_OPENCL_HITS"] = "8"
        self.addCleanup(os.environ.pop, "SIEVE_TEST_OPENCL_HITS", None)

    def test_proth(self):
        self.assert_case("marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -a no".split(), 300)

    def test_twin_nstep3(self):
        self.assert_case("gemlok", "-p 40000 -P 50000 -k 3 -K 9999 -n 1 -N 60 -a no".split(), 300)

    def test_riesel_threads(self):
        os.environ["SIEVE_TEST_OPENCL_HITS"] = "64"
        self.assert_case("marlok", "-p 1e6 -P 11e5 -k 3 -K 999 -n 1 -N 2000 -R -t 4 -a no".split(), 300)

    def test_many_workers_small_launches(self):
        # Launches of two groups from any of eight workers, each walked
        # again many times while the other launch is queued or filled.
        self.assert_case("marlok", "-p 1e6 -P 11e5 -k 3 -K 999 -n 1 -N 2000 --launch 96 -t 8 -a no".split(), 300)


class OpenclDeviceBlocks(FactorCase):
    """Device blocks smaller than the six-prime kernels' blocks (test hook
    SIEVE_TEST_OPENCL_DSTEP; the programs walk device blocks of 32 for
    nstep above 32, where factors are too sparse for the reference): each
    device hit is turned into the solutions of the blocks it straddles that
    lie in it, none lost or repeated, also across rounds of a small hit
    buffer."""

    CASES = [
        # (program, arguments, device block, hit buffer or None, fewest reference lines)
        ("marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -a no", 3, None, 300),  # nstep 10
        ("marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 3 -N 2003 -R -a no", 7, 8, 300),
        ("marlok", "-p 1e6 -P 11e5 -k 3 -K 999 -n 1 -N 2000 --launch 96 -t 3 -a no", 9, None, 500),
        ("gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 3 -N 2003 -a no", 4, None, 300),
        ("gemlok", "-p 40000 -P 50000 -k 3 -K 9999 -n 1 -N 60 -a no", 2, 64, 300),  # nstep 3
    ]

    def test_cases(self):
        for prog, args, dstep, hits, min_lines in self.CASES:
            with self.subTest(prog=prog, args=args, dstep=dstep, hits=hits):
                os.environ["SIEVE_TEST_OPENCL_DSTEP"] = str(dstep)
                if hits:
                    os.environ["SIEVE_TEST_OPENCL_HITS"] = str(hits)
                try:
                    self.assert_case(prog, args.split(), min_lines)
                finally:
                    os.environ.pop("SIEVE_TEST_OPENCL_DSTEP", None)
                    os.environ.pop("SIEVE_TEST_OPENCL_HITS", None)


class OpenclFallback(FactorCase):
    """nstep 2 (pmin <= 4*kmax): the small-P walks stay on the CPU."""

    def test_nstep2_runs_on_the_cpu(self):
        global expect_fallback
        expect_fallback = True
        try:
            self.assert_case("marlok", "-p 40000 -P 50000 -k 1 -K 10000 -n 1 -N 60 -a no".split(), 450)
        finally:
            expect_fallback = False


def input_file_tests():
    import input_e2e
    names = ["Marlok.test_abcd_proth", "Marlok.test_newpgen_riesel_255", "Marlok.test_newpgen_proth_narrowed",
             "Gemlok.test_abcd", "Gemlok.test_newpgen"]
    return unittest.defaultTestLoader.loadTestsFromNames(names, input_e2e)


class OpenclAgainstX87(unittest.TestCase):
    def compare(self, prog, args, threads=1):
        want = kernels_diff.run(prog, args, "x87")
        got = kernels_diff.run(prog, args, "opencl", threads=threads)
        label = f"{prog} {' '.join(args)} -t {threads}"
        self.assertEqual((want.returncode, got.returncode), (0, 0), f"{label}: {got.stderr[-300:]}")
        a = common.factor_lines(kernels_diff.factors_file(prog, want))
        b = common.factor_lines(kernels_diff.factors_file(prog, got))
        self.assertEqual(a, b, f"{label}: factor sets differ")
        return len(a)

    def test_random_ranges(self):
        # The generator may draw -s 0, which the programs reject.
        cases = [(prog, args) for prog, args in kernels_diff.random_cases(random.Random(20261219), 20)
                 if args[-2:] != ["-s", "0"]]
        found = sum(self.compare(prog, args) for prog, args in cases)
        self.assertGreater(found, 100, "the random ranges find factors at all")

    def test_fixed_cases_several_workers(self):
        for prog, args in (kernels_diff.CASES[0], kernels_diff.CASES[4], kernels_diff.CASES[10]):
            self.compare(prog, args, threads=4)


class OpenclResume(unittest.TestCase):
    """A run stopped part-way (on events: its first factors and, for
    SIGKILL, its first checkpoint file; its range is one no machine
    finishes first) and resumed to twice the distance it came, against an
    uninterrupted x87 run of that range."""

    REST = ["-k", "3", "-K", "99999", "-n", "1000", "-N", "100000", "-a", "no"]

    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)

    def check(self, prog, sig, threads=2):
        from factors_resume import stop_part_way
        tmp = tempfile.TemporaryDirectory(prefix="sieve-opencl-resume-")
        self.addCleanup(tmp.cleanup)
        cwd = tmp.name
        checkpoint = os.path.join(cwd, ("gk" if prog == "gemlok" else "mk") + "check1e12.txt")
        run_args = ["-p", "1e12"] + self.REST + ["-q", "-c", "1", "-t", str(threads), "-f", "factors.txt"]
        proc, _, pmax = stop_part_way(prog, run_args, cwd, sig, checkpoint, os.path.join(cwd, "factors.txt"))
        self.assertEqual(proc.returncode, common.stop_status(sig), "the run was not ended by the signal")
        # The uninterrupted run in a folder of its own: finishing, it would
        # delete the stopped run's checkpoint, which has its name.
        ref = tempfile.TemporaryDirectory(prefix="sieve-opencl-whole-")
        self.addCleanup(ref.cleanup)
        whole = common.run(prog, ["-p", "1e12", "-P", pmax] + self.REST +
                           ["-q", "-c", "0", "-t", str(os.cpu_count() or 1), "-f", "whole.txt"],
                           cwd=ref.name, timeout=900, env={"SIEVE_KERNEL": "x87"})
        self.assertEqual(whole.returncode, 0, whole.stderr[-300:])
        want = set(read_lines(os.path.join(ref.name, "whole.txt")))
        self.assertGreater(len(want), 10, "the case needs factors to be meaningful")
        partial = set(read_lines(os.path.join(cwd, "factors.txt")))
        self.assertLessEqual(partial, want, "the stopped run wrote factors the whole run did not find")
        self.assertLess(len(partial), len(want), "the stopped run had already found everything")
        res = common.run(prog, run_args + ["-P", pmax], cwd=cwd, timeout=900)
        self.assertEqual(res.returncode, 0, res.stderr[-500:])
        self.assertIn("Resuming from checkpoint", res.stderr)
        self.assertEqual(set(read_lines(os.path.join(cwd, "factors.txt"))), want)

    def test_marlok_sigkill(self):
        self.check("marlok", signal.SIGKILL)

    def test_gemlok_sigint(self):
        self.check("gemlok", signal.SIGINT)

    def test_marlok_sigkill_many_workers(self):
        # Eight workers share each launch: a checkpoint waits for every
        # launch up to the one holding each worker's latest primes.
        self.check("marlok", signal.SIGKILL, threads=8)


class OpenclLaunchSize(unittest.TestCase):
    """The launch size: the device's (compute units x preferred work-group
    size multiple x 16 work items, a multiple of 48 primes) whatever the
    number of workers; --launch overrides it, rounded up to 48."""

    def launches(self, args):
        res = _plain_run("marlok", TINY + list(args), env={"SIEVE_KERNEL": "opencl"})
        self.assertEqual(res.returncode, 0, res.stderr[-300:])
        m = re.search(r"^Using OpenCL kernel on .* \(launches of (\d+) primes\)$", res.stderr, re.M)
        self.assertIsNotNone(m, res.stderr[-300:])
        # The OpenCL kernel runs: --launch takes effect, with no warning.
        self.assertNotIn("no effect", res.stderr)
        return int(m.group(1))

    def test_default_does_not_depend_on_workers(self):
        sizes = {t: self.launches(["-t", str(t)]) for t in (1, 4, 15)}
        self.assertEqual(len(set(sizes.values())), 1, sizes)
        size = sizes[1]
        self.assertEqual(size % 48, 0)
        # At least one work-group of one work item per compute unit, 16 times.
        self.assertGreaterEqual(size, 16)

    def test_option_overrides(self):
        for given, used in ((48, 48), (1000, 1008), (96, 96)):
            for t in (1, 6):
                self.assertEqual(self.launches([f"--launch={given}", "-t", str(t)]), used)


class OpenclErrors(unittest.TestCase):
    def fails(self, args, text, env=None, cwd=None):
        res = _plain_run("marlok", TINY + list(args), env={"SIEVE_KERNEL": "opencl", **(env or {})}, cwd=cwd)
        self.assertEqual(res.returncode, 1, res.stderr[-300:])
        self.assertIn(text, res.stderr)
        self.assertNotIn(OPENCL_LINE, res.stderr)
        return res

    def test_no_platform(self):
        with tempfile.TemporaryDirectory() as empty:
            self.fails([], "SIEVE_KERNEL=opencl: no OpenCL platform found", env={"OCL_ICD_VENDORS": empty})

    def test_no_library(self):
        self.fails([], "SIEVE_KERNEL=opencl: no OpenCL library: cannot load /nonexistent/libOpenCL.so.1",
                   env={"SIEVE_OPENCL_LIBRARY": "/nonexistent/libOpenCL.so.1"})

    def test_device_numbers_that_do_not_exist(self):
        self.fails(["--device=0:99"], "--device=0:99: OpenCL platform 0 (")
        self.fails(["--device=0:99"], "has no device 99")
        self.fails(["--device=99:0"], "--device=99:0: there is no OpenCL platform 99")

    def test_configuration_file(self):
        with tempfile.TemporaryDirectory() as cwd:
            with open(os.path.join(cwd, "mkconfig.txt"), "w") as f:
                f.write("device=0:42\n")
            self.fails([], "has no device 42", cwd=cwd)
            with open(os.path.join(cwd, "mkconfig.txt"), "w") as f:
                f.write("launch=48\n")
            res = _plain_run("marlok", TINY, env={"SIEVE_KERNEL": "opencl"}, cwd=cwd)
            self.assertEqual(res.returncode, 0, res.stderr[-300:])
            self.assertIn(OPENCL_LINE, res.stderr)

    def test_malformed_options(self):
        for option in ("--device=0", "--device=a:0", "--launch=47", "--launch=x"):
            res = _plain_run("marlok", TINY + [option])
            self.assertEqual(res.returncode, 1, f"{option}: {res.stderr[-300:]}")

    def test_source_that_does_not_build(self):
        self.fails([], "SIEVE_KERNEL=opencl: the device walk does not build for ",
                   env={"SIEVE_TEST_OPENCL_BROKEN": "1"})

    def test_programs_link_no_opencl_library(self):
        if not shutil.which("readelf"):
            self.skipTest("readelf not installed")
        # The CPU BOINC applications too, where built (the BOINC GPU
        # applications link it: boinc_opencl.py).
        progs = ["marlok", "gemlok"] + [p for p in ("marlok_boinc", "gemlok_boinc")
                                        if os.path.isfile(os.path.join(common.BUILD_DIR, p))]
        for prog in progs:
            dynamic = subprocess.run(["readelf", "-d", common.program(prog)], capture_output=True, text=True).stdout
            self.assertIn("NEEDED", dynamic)
            self.assertNotIn("OpenCL", dynamic)
        # The default kernel never loads it.
        res = _plain_run("marlok", TINY, env={"SIEVE_KERNEL": "auto", "SIEVE_OPENCL_LIBRARY": "/nonexistent/libOpenCL.so.1"})
        self.assertEqual(res.returncode, 0, res.stderr[-300:])


class OpenclErrorEnds(unittest.TestCase):
    """An error that several workers meet at once (gemlok's small-P walk,
    every worker at its first batch), or one worker while the others are
    inside the OpenCL runtime (a failed wait for a launch, test hook
    SIEVE_TEST_OPENCL_FAIL_LAUNCH), ends the process once: status 1, the
    message once and last, nothing of a run's end. Repeated, since the
    threads meet the error in a different order every time; the CPU
    kernels end the same way."""

    SMALL_P = "-p 1e6 -P 2e6 -k 3 -K 299999 -n 10 -N 100 -a no -q -t 6".split()
    SMALL_P_TEXT = "Error: twin searching not implemented for such a small P.\n"
    LAUNCH = "-p 1e9 -P 1001e6 -k 3 -K 9999 -n 1 -N 3000 -a no -q -t 8 --launch 96".split()
    # (program, arguments, SIEVE_KERNEL, test hook's launch, the message, runs)
    CASES = [
        ("gemlok", SMALL_P, "opencl", None, SMALL_P_TEXT, 10),
        ("gemlok", SMALL_P, "x87", None, SMALL_P_TEXT, 3),
        ("gemlok", SMALL_P, "avx2", None, SMALL_P_TEXT, 3),
        ("marlok", LAUNCH, "opencl", "3", "SIEVE_KERNEL=opencl: clWaitForEvents failed with error -5 on ", 10),
        ("gemlok", LAUNCH, "opencl", "2", "SIEVE_KERNEL=opencl: clWaitForEvents failed with error -5 on ", 10),
    ]

    def test_cases(self):
        for prog, args, kernel, launch, text, runs in self.CASES:
            env = {"SIEVE_KERNEL": kernel}
            if launch:
                env["SIEVE_TEST_OPENCL_FAIL_LAUNCH"] = launch
            for i in range(runs):
                with self.subTest(prog=prog, kernel=kernel, launch=launch, run=i):
                    res = _plain_run(prog, args, env=env)
                    if kernel == "avx2" and "lacks AVX2" in res.stderr:
                        self.skipTest("no AVX2 here")
                    self.assertEqual(res.returncode, 1, res.stderr[-500:])
                    self.assertEqual(res.stderr.count(text.strip()), 1, res.stderr[-800:])
                    last = res.stderr.rstrip("\n").rsplit("\n", 1)[-1] + "\n"
                    self.assertTrue(last.startswith(text), res.stderr[-500:])
                    self.assertNotIn("count=", res.stderr)


class OpenclSignals(unittest.TestCase):
    """The OpenCL runtime installs signal handlers of its own as it loads:
    a run started with SIGHUP (and SIGINT) ignored keeps them ignored and
    is stopped only by the signal it catches, by that signal."""

    def test_signals_ignored_at_start_stay_ignored(self):
        import reliability_exits
        if not os.path.exists("/proc/self/status"):
            self.skipTest("no /proc to read the dispositions from")
        for prog in ("gemlok", "marlok"):
            reliability_exits.check_signals_stay_ignored(
                self, prog, "-p 1e9 -P 1e15 -k 3 -K 99999 -n 100 -N 3000 -a no -t 2".split())


class OpenclStatusLine(unittest.TestCase):
    """With launches far larger than a chunk's primes, every status line's
    candidates left equals the count of a CPU run of the same input from
    pmin to the line's p (its remaining file's candidates): the line's p is
    the point below which every result is in, and the count is read with
    it. The run is stopped after its third status line."""

    LINES = 3
    # A whole line: the count, then the time left where the ETA is shown,
    # then the two spaces that end every status line.
    STATUS = re.compile(r"^p=(\d+), .*, (\d+) candidates left(?:, [^,\n]* left)?  ", re.M)

    def make_input(self, cwd):
        import input_e2e
        terms = input_e2e.gen_terms(3, 1999, 100, 300, 2, 1, [1])
        with open(os.path.join(cwd, "in.txt"), "w") as f:
            f.write(input_e2e.newpgen(terms, "P", "1").replace("1000000007:", "100:", 1))

    def check(self, kernel, extra):
        cwd = tempfile.mkdtemp(prefix="sieve-opencl-status-")
        self.addCleanup(shutil.rmtree, cwd, True)
        self.make_input(cwd)
        args = ["-i", "in.txt", "-p", "1e6", "-P", "1e15", "-r", "1", "-a", "no", "-f", "factors.txt"] + extra
        p = common.start("marlok", args, cwd, env={"SIEVE_KERNEL": kernel})
        try:
            common.wait_for(lambda: p.poll() is not None or
                            len(self.STATUS.findall(read_text(cwd, "out.txt"))) >= self.LINES, timeout=300)
            self.assertIsNone(p.poll(), read_text(cwd, "err.txt")[-500:])
            p.send_signal(signal.SIGINT)
            self.assertEqual(p.wait(timeout=300), -signal.SIGINT)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        if kernel == "opencl":
            self.assertIn(OPENCL_LINE, read_text(cwd, "err.txt"))
        lines = self.STATUS.findall(read_text(cwd, "out.txt"))[:self.LINES]
        self.assertEqual(len(lines), self.LINES)
        for at, left in lines:
            with self.subTest(kernel=kernel, p=at):
                ref = tempfile.mkdtemp(prefix="ref-", dir=cwd)
                res = _plain_run("marlok", ["-i", "../in.txt", "-p", "1e6", "-P", at, "-a", "no", "-q",
                                            "-t", str(os.cpu_count() or 1), "-f", "f.txt", "--remaining=r.txt"],
                                 cwd=ref, timeout=600, env={"SIEVE_KERNEL": "auto"})
                self.assertEqual(res.returncode, 0, res.stderr[-500:])
                written = re.search(r" (\d+) written;", res.stderr)
                self.assertIsNotNone(written, res.stderr[-500:])
                self.assertEqual(int(left), int(written.group(1)))

    def test_large_launches(self):
        self.check("opencl", ["--launch", "1000000", "-t", "2"])

    def test_cpu_kernel_several_workers(self):
        self.check("auto", ["-t", "4"])


def read_text(cwd, name):
    try:
        with open(os.path.join(cwd, name)) as f:
            return f.read()
    except FileNotFoundError:
        return ""


GROUPS = {
    "factors": lambda: unittest.TestSuite([unittest.defaultTestLoader.loadTestsFromTestCase(c)
                                           for c in (OpenclFactors, OpenclSmallBuffer, OpenclDeviceBlocks,
                                                     OpenclFallback)]
                                          + [input_file_tests()]),
    "x87": lambda: unittest.defaultTestLoader.loadTestsFromTestCase(OpenclAgainstX87),
    "resume": lambda: unittest.defaultTestLoader.loadTestsFromTestCase(OpenclResume),
    "errors": lambda: unittest.TestSuite([unittest.defaultTestLoader.loadTestsFromTestCase(c)
                                          for c in (OpenclErrors, OpenclLaunchSize)]),
    "run": lambda: unittest.TestSuite([unittest.defaultTestLoader.loadTestsFromTestCase(c)
                                       for c in (OpenclErrorEnds, OpenclSignals, OpenclStatusLine)]),
}


def main():
    group = sys.argv[1] if len(sys.argv) > 1 else "factors"
    cache = tempfile.mkdtemp(prefix="sieve-opencl-cache-")
    os.environ["POCL_CACHE_DIR"] = cache
    try:
        probe = _plain_run("marlok", TINY, env={"SIEVE_KERNEL": "opencl"})
        if probe.returncode == 1 and any(m in probe.stderr for m in MISSING):
            print("SKIP: no OpenCL device here:", probe.stderr.strip().splitlines()[-1])
            return 77
        if probe.returncode != 0 or OPENCL_LINE not in probe.stderr:
            print("FAIL: SIEVE_KERNEL=opencl does not start:", probe.stderr[-500:])
            return 1
        os.environ["SIEVE_KERNEL"] = "opencl"
        result = unittest.TextTestRunner(verbosity=2).run(GROUPS[group]())
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(cache, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
