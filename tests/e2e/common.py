"""Shared helpers of the end-to-end tests: locate the built programs, run
them in a scratch directory with a time limit, and read their output."""
import atexit
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

BUILD_DIR = os.environ.get("BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SOURCE_DIR = os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
# Every temporary folder and file a test script makes (tempfile's mkdtemp,
# mkstemp, ... here and in the scripts) lies below one folder of the script's
# process, named after its process id and removed with all it holds when the
# process exits, also after a failed test. A script ended without its exit
# handlers (SIGKILL, as at a test's time-out, or os._exit) leaves its folder
# behind: each script at its start removes those of processes that no
# longer run.
SCRATCH_PREFIX = "sieve-tests-"


def _running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass  # another user's process
    return True


def _remove_abandoned_scratch(base):
    for name in os.listdir(base):
        m = re.fullmatch(re.escape(SCRATCH_PREFIX) + r"(\d+)-\w+", name)
        if m and not _running(int(m.group(1))):
            shutil.rmtree(os.path.join(base, name), True)


_remove_abandoned_scratch(tempfile.gettempdir())
SCRATCH = tempfile.mkdtemp(prefix=f"{SCRATCH_PREFIX}{os.getpid()}-")
tempfile.tempdir = SCRATCH
atexit.register(shutil.rmtree, SCRATCH, True)

# Command prefix that runs the built programs, for a build of another
# processor (e.g. "qemu-aarch64 -L /usr/aarch64-linux-gnu"); empty otherwise.
RUNNER = os.environ.get("SIEVE_RUNNER", "").split()


# "windows" for the Windows build (run under Wine), empty otherwise.
TARGET = os.environ.get("SIEVE_TARGET", "")
# Status of a Windows program that its console's Ctrl-C (or Ctrl-Break,
# or closing the console) ended: STATUS_CONTROL_C_EXIT, of which Wine
# passes the low byte on.
WINDOWS_CTRL_EXIT = 0xC000013A & 0xFF


def stop_status(sig):
    """The status a parent sees of a run stopped by sig: ended by the
    signal itself; on Windows, where Wine turns SIGINT into Ctrl-C, with the
    Ctrl-C status (a SIGKILL still ends the Wine process itself)."""
    if TARGET == "windows" and sig == signal.SIGINT:
        return WINDOWS_CTRL_EXIT
    return -sig


def program(name):
    """Absolute path of a built program (marlok, gemlok, ... or a test tool)."""
    for sub in ("", "tests", "bench"):
        for file in (name, name + ".exe"):  # .exe: the Windows build
            path = os.path.join(BUILD_DIR, sub, file)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return os.path.abspath(path)
    raise FileNotFoundError(f"{name} not built in {BUILD_DIR}")


def command(name):
    """The argument list that starts a built program: RUNNER, then its path."""
    return RUNNER + [program(name)]


class Result:
    def __init__(self, returncode, stdout, stderr, cwd):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.cwd = cwd

    def count_line(self):
        """(count, sum) from the 'count=...,sum=0x...' line, or None."""
        m = re.search(r"count=(\d+),sum=0x([0-9a-f]{16})", self.stderr)
        return (int(m.group(1)), int(m.group(2), 16)) if m else None

    def file(self, name):
        path = os.path.join(self.cwd, name)
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read()


def run(name, args, cwd=None, timeout=600, env=None, stdin=subprocess.DEVNULL, **kw):
    """Runs a program to completion in cwd (a fresh temporary directory when
    None) and returns a Result. returncode is negative for a signal end."""
    if cwd is None:
        cwd = tempfile.mkdtemp(prefix="sieve-e2e-")
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    p = subprocess.run(command(name) + [str(a) for a in args], cwd=cwd, env=full_env,
                       stdin=stdin, capture_output=True, text=True, timeout=timeout, **kw)
    return Result(p.returncode, p.stdout, p.stderr, cwd)


def start(name, args, cwd, env=None, preexec_fn=None):
    """Starts a program in the background; output goes to files in cwd
    (out.txt, err.txt). Returns the Popen object."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    out = open(os.path.join(cwd, "out.txt"), "a")
    err = open(os.path.join(cwd, "err.txt"), "a")
    return subprocess.Popen(command(name) + [str(a) for a in args], cwd=cwd, env=full_env,
                            stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                            preexec_fn=preexec_fn)


def wait_for(predicate, timeout=600, interval=0.05):
    """Polls predicate until it is true; raises on time-out."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(interval)
    raise TimeoutError("condition not reached")


def factor_lines(text):
    """Set of factor lines 'p | k*2^n+c' in a text (other lines ignored)."""
    return {line for line in (text or "").splitlines() if re.fullmatch(r"\d+ \| \d+\*2\^\d+[+-]1", line)}
