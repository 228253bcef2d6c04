"""End-to-end tests of the BOINC GPU applications marlok_boinc_opencl and
gemlok_boinc_opencl on the OpenCL platform installed (pocl in CI). One
group per run (argument):

  standalone  started by hand, without a client (no GPU assigned: the
              device of --device): factors files against the brute-force
              reference, both forms, several workers, the CPU fall-back for
              nstep 2; a GPU assigned through init_data.xml that the host
              does not have (the message and a temporary exit); an assigned
              GPU that the host has, made of pocl's processor device by the
              test library fake_gpu (preloaded), which the run must take
              over --device; a CPU kernel refused; a failed launch that
              ends the task once; the OpenCL libraries linked;
  client      as work units under the real BOINC client: success and a stop
              and restart from the checkpoint (boinc_client.py's checks).
              The client takes pocl for an "OpenCL CPU" and finds no usable
              GPU, and it discards an app version that needs a GPU it lacks,
              so these run as a CPU app version: no GPU assigned, the device
              of --device.

Skipped (exit 77) where no OpenCL platform or device exists, or the OpenCL
library the programs link is missing."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
import factors_lib  # noqa: E402
from factors_lib import FactorCase  # noqa: E402

factors_lib.DRIVER_VALUE_OPTIONS.update({"--launch", "--device"})

OPENCL_LINE = "Using OpenCL kernel on "
NO_GPU_LINE = "No GPU assigned by the BOINC client: the OpenCL device of --device=0:0"
TINY = ["-p", "1e12", "-P", "1000000001000", "-k", "1201", "-K", "9999", "-n", "100", "-N", "200", "-q", "-c", "0"]
MISSING = ("no OpenCL platform found", "has no device")
# Seconds the client waits before it starts again a task that found no GPU.
RETRY_DELAY = 300


def app(form):
    return form + "_boinc_opencl"


def init_data(gpu_type, device, opencl_index):
    """The init_data.xml a client of this version writes for a task it
    assigned GPU device of gpu_type (numbered among the client's GPUs of
    that type, and among the OpenCL devices of that vendor)."""
    return f"""<app_init_data>
<major_version>7</major_version>
<minor_version>20</minor_version>
<release>5</release>
<app_version>100</app_version>
<gpu_type>{gpu_type}</gpu_type>
<gpu_device_num>{device}</gpu_device_num>
<gpu_opencl_dev_index>{opencl_index}</gpu_opencl_dev_index>
</app_init_data>
"""


def fake_gpu_env():
    """The environment that preloads fake_gpu (pocl's device answers as an
    NVIDIA GPU to boinc_get_opencl_ids' queries)."""
    path = os.path.join(common.BUILD_DIR, "tests", "libfake_gpu.so")
    if not os.path.isfile(path):
        raise FileNotFoundError(f"{path} not built")
    # AddressSanitizer wants its runtime first among the loaded libraries;
    # the preloaded one comes before it.
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": os.path.abspath(path),
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}


class StandaloneFactors(FactorCase):
    """Started by hand: the device of --device, factors exact."""

    # (name, form, arguments, fewest reference lines, lines on standard error).
    CASES = [
        ("proth", "marlok", "-p 1e9 -P 1001e6 -k 3 -K 9999 -n 1 -N 3000 -a no", 5, [NO_GPU_LINE, OPENCL_LINE]),
        ("riesel_workers_small_launches", "marlok",
         "-p 1e6 -P 11e5 -k 3 -K 999 -n 1 -N 2000 -R --launch 96 -t 3 -a no", 500, [NO_GPU_LINE, OPENCL_LINE]),
        ("twin", "gemlok", "-p 1e9 -P 1002e6 -k 3 -K 99999 -n 1000 -N 3000 -a no", 5, [NO_GPU_LINE, OPENCL_LINE]),
        ("twin_nstep3_workers", "gemlok", "-p 40000 -P 50000 -k 3 -K 9999 -n 1 -N 60 -t 2 -a no", 300,
         [NO_GPU_LINE, OPENCL_LINE]),
        ("nstep2_on_the_cpu", "marlok", "-p 40000 -P 50000 -k 1 -K 10000 -n 1 -N 60 -a no", 450,
         [NO_GPU_LINE, "Using x87 kernel (nstep=2 is outside the OpenCL kernel's 3..62)"]),
    ]


for _name, _form, _args, _least, _lines in StandaloneFactors.CASES:
    def _test(self, form=_form, args=_args, least=_least, lines=_lines):
        self.assert_case(form, args.split(), least, program=app(form), stderr_lines=lines)
    _test.__doc__ = f"{app(_form)} {_args}"
    setattr(StandaloneFactors, "test_" + _name, _test)


class AssignedGpu(FactorCase):
    """init_data.xml assigns NVIDIA GPU 0, which fake_gpu makes of pocl's
    device: the run takes it, although --device names a device that does not
    exist, and its factors are exact."""

    def test_takes_the_assigned_gpu(self):
        for form, args, least in (("marlok", "-p 1e9 -P 1001e6 -k 3 -K 9999 -n 1 -N 3000 -a no", 5),
                                  ("gemlok", "-p 40000 -P 50000 -k 3 -K 9999 -n 1 -N 60 -a no", 300)):
            with self.subTest(form=form):
                self.assert_case(form, args.split() + ["--device", "7:7"], least, program=app(form),
                                 env=fake_gpu_env(), files={"init_data.xml": init_data("NVIDIA", 0, 0)},
                                 stderr_lines=["GPU assigned by the BOINC client: NVIDIA device 0 "
                                               "(OpenCL device index 0)", OPENCL_LINE])


class MissingGpu(unittest.TestCase):
    """A GPU assigned that the host does not offer: the message, and a
    temporary exit (status 0, boinc_temporary_exit holding the delay, the
    reason and the notice flag), before any sieving."""

    # (name, GPU type, device, OpenCL device index, fake_gpu preloaded).
    CASES = [
        ("nvidia_on_a_host_without_gpus", "NVIDIA", 0, 0, False),
        ("amd_on_a_host_without_gpus", "ATI", 1, 1, False),
        ("nvidia_past_the_last_device", "NVIDIA", 3, 3, True),
    ]

    def test_temporary_exit(self):
        for name, gpu_type, device, index, fake in self.CASES:
            for form in ("marlok", "gemlok"):
                with self.subTest(case=name, form=form):
                    cwd = tempfile.mkdtemp(prefix="boinc-opencl-missing-")
                    self.addCleanup(shutil.rmtree, cwd, True)
                    with open(os.path.join(cwd, "init_data.xml"), "w") as f:
                        f.write(init_data(gpu_type, device, index))
                    r = common.run(app(form), TINY, cwd=cwd, env=fake_gpu_env() if fake else None)
                    err = r.file("stderr.txt") or ""
                    self.assertEqual(r.returncode, 0, err[-500:])
                    self.assertIn(f"The BOINC client assigned {gpu_type} GPU {device} (OpenCL device index {index}),"
                                  " which no OpenCL platform of this host offers", err)
                    self.assertIn(f"temporary exit, the client starts the task again in {RETRY_DELAY} seconds",
                                  err)
                    self.assertEqual(r.file("boinc_temporary_exit"),
                                     f"{RETRY_DELAY}\n{gpu_type} GPU {device} not found\nnotice\n")
                    self.assertIsNone(r.file("boinc_finish_called"), "not a finished task")
                    self.assertNotIn(OPENCL_LINE, err)
                    self.assertNotIn("Sieve started", err)
                    self.assertIsNone(r.file(form[:1] + "kfactors.txt"))


class Programs(unittest.TestCase):
    def test_cpu_kernel_refused(self):
        for kernel in ("x87", "portable", "avx2"):
            with self.subTest(kernel=kernel):
                cwd = tempfile.mkdtemp(prefix="boinc-opencl-kernel-")
                self.addCleanup(shutil.rmtree, cwd, True)
                r = common.run(app("marlok"), TINY, cwd=cwd, env={"SIEVE_KERNEL": kernel})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.file("boinc_finish_called"), "1\n")
                self.assertIn(f"SIEVE_KERNEL={kernel}: the BOINC GPU applications run the OpenCL kernel only",
                              r.file("stderr.txt"))

    def test_device_options_take_effect_without_a_warning(self):
        # The GPU applications always run the device walk: --device and
        # --launch are theirs, whatever SIEVE_KERNEL says (unset or auto).
        for kernel in (None, "auto"):
            with self.subTest(kernel=kernel):
                cwd = tempfile.mkdtemp(prefix="boinc-opencl-options-")
                self.addCleanup(shutil.rmtree, cwd, True)
                r = common.run(app("gemlok"), TINY + ["--device=0:0", "--launch=96"], cwd=cwd,
                               env={"SIEVE_KERNEL": kernel} if kernel else None)
                err = (r.file("stderr.txt") or "") + r.stderr
                self.assertEqual(r.returncode, 0, err[-500:])
                self.assertIn(OPENCL_LINE, err)
                self.assertIn("(launches of 96 primes)", err)
                self.assertNotIn("no effect", err)

    def test_failed_launch_ends_the_task_once(self):
        # One worker's wait for a launch fails (test hook) while seven
        # others fill and queue launches: boinc_finish(1) once, the message
        # once, nothing of a run's end after it. Repeated: the threads meet it in another order
        # every time.
        args = "-p 1e9 -P 1001e6 -k 3 -K 9999 -n 1 -N 3000 -a no -q -t 8 --launch 96".split()
        text = "SIEVE_KERNEL=opencl: clWaitForEvents failed with error -5 on "
        for form in ("marlok", "gemlok"):
            for i in range(5):
                with self.subTest(form=form, run=i):
                    cwd = tempfile.mkdtemp(prefix="boinc-opencl-failed-")
                    self.addCleanup(shutil.rmtree, cwd, True)
                    r = common.run(app(form), args, cwd=cwd, env={"SIEVE_TEST_OPENCL_FAIL_LAUNCH": "2"})
                    err = r.file("stderr.txt") or ""
                    self.assertEqual(r.returncode, 1, err[-500:])
                    self.assertEqual(r.file("boinc_finish_called"), "1\n")
                    self.assertEqual(err.count(text), 1, err[-800:])
                    # While boinc_finish lets the client hear of the end, a
                    # worker may still say it is starting; no more.
                    after = err[err.index(text):].splitlines()[1:]
                    self.assertEqual([x for x in after if not x.startswith("Thread ")], [after[-1]], err[-800:])
                    self.assertRegex(after[-1], r"called boinc_finish\(1\)$")
                    self.assertNotIn("count=", err)

    def test_link_opencl(self):
        if not shutil.which("readelf"):
            self.skipTest("readelf not installed")
        for form in ("marlok", "gemlok"):
            dynamic = subprocess.run(["readelf", "-d", common.program(app(form))], capture_output=True,
                                     text=True).stdout
            self.assertIn("[libOpenCL.so.1]", dynamic)
            self.assertIn("[libboinc_opencl.so.7]", dynamic)


def client_tests():
    import boinc_client
    lines = [NO_GPU_LINE, OPENCL_LINE]

    class Client(unittest.TestCase):
        def test_marlok_success(self):
            boinc_client.ClientRun.check_success(self, "marlok", app=app("marlok"), task_lines=lines)

        def test_gemlok_success(self):
            boinc_client.ClientRun.check_success(self, "gemlok", app=app("gemlok"), task_lines=lines)

        def test_marlok_resume(self):
            boinc_client.ClientRestart.check_resume(self, "marlok", app=app("marlok"), kernel=None,
                                                    task_lines=lines)

        def test_gemlok_resume(self):
            boinc_client.ClientRestart.check_resume(self, "gemlok", app=app("gemlok"), kernel=None,
                                                    task_lines=lines)
    return Client


def main():
    group = sys.argv[1] if len(sys.argv) > 1 else "standalone"
    names = sys.argv[2:]
    cache = tempfile.mkdtemp(prefix="sieve-opencl-cache-")
    os.environ["POCL_CACHE_DIR"] = cache
    try:
        probe_dir = tempfile.mkdtemp(prefix="boinc-opencl-probe-")
        try:
            probe = common.run(app("marlok"), TINY, cwd=probe_dir)
            err = (probe.file("stderr.txt") or "") + probe.stderr
        finally:
            shutil.rmtree(probe_dir, ignore_errors=True)
        if probe.returncode == 127 and "libOpenCL" in err:
            print("SKIP: the OpenCL library is not installed:", err.strip().splitlines()[-1])
            return 77
        if probe.returncode == 1 and any(m in err for m in MISSING):
            print("SKIP: no OpenCL device here:", err.strip().splitlines()[-1])
            return 77
        if probe.returncode != 0 or OPENCL_LINE not in err:
            print("FAIL: the BOINC GPU application does not start:", err[-500:])
            return 1
        if group == "standalone":
            classes = (StandaloneFactors, AssignedGpu, MissingGpu, Programs)
        else:
            classes = (client_tests(),)
        loader = unittest.defaultTestLoader
        suite = unittest.TestSuite([loader.loadTestsFromTestCase(c) for c in classes])
        if names:
            wanted = set(names)
            suite = unittest.TestSuite([t for s in suite for t in s if t.id().split(".")[-1] in wanted])
            if suite.countTestCases() != len(wanted):
                print("FAIL: unknown test names", names)
                return 1
        result = unittest.TextTestRunner(verbosity=2).run(suite)
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(cache, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
