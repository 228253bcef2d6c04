"""The Windows forms of the system calls, for the Windows build run under
Wine: the console events (Ctrl-C, Ctrl-Break, closing the console) stop a
run in order, with the final checkpoint at the point reached and the Ctrl-C
status; file names with spaces, backslashes and non-ASCII characters work
for -i, -f, --remaining and names given in the configuration file; -z
gives the priority class of its nice value; CRLF
input files read as LF ones; and the output files hold exactly the bytes
written (no CR added).

Wine turns SIGINT into a Ctrl-C event; Ctrl-Break and the console close
are delivered through the test hook SIEVE_TEST_CTRL_EVENT, which makes the
program's handler take that Ctrl-C as the other event."""
import os
import re
import signal
import tempfile
import unittest
import warnings

import common
from input_e2e import PMAX, PMIN, brute_force, gen_terms, newpgen, proth_abcd

# Wine takes the arguments and file names in the locale's encoding.
UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
TERMS = gen_terms(1001, 1999, 40, 100, 2, 1, [1])
WANT = brute_force(TERMS, [1], 1001, 1999, 40, 101)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def require_windows():
    if common.TARGET != "windows":
        raise unittest.SkipTest("tests of the Windows build")


class ConsoleEvents(unittest.TestCase):
    """Each event, delivered after the first periodic checkpoint, ends the
    run in order: the final checkpoint holds the point where the run says
    it stopped, the count line and statistics follow, and the status is
    STATUS_CONTROL_C_EXIT's."""

    # Work that lasts far longer than any test waits (about an hour).
    ARGS = ["-p", "1e12", "-P", "2e12", "-k", "1201", "-K", "9999", "-n", "100", "-N", "2000000",
            "-a", "no", "-q", "-c", "1", "-t", "2", "-f", "factors.txt"]

    def setUp(self):
        require_windows()
        warnings.simplefilter("ignore", ResourceWarning)  # common.start's open output files

    def test_events(self):
        for event in (None, "break", "close"):
            with self.subTest(event=event or "ctrl-c"):
                cwd = tempfile.mkdtemp(prefix="sieve-win-event-")
                checkpoint = os.path.join(cwd, "mkcheck1e12.txt")
                env = {"SIEVE_TEST_CTRL_EVENT": event} if event else None
                proc = common.start("marlok", self.ARGS, cwd, env=env)
                try:
                    common.wait_for(lambda: os.path.exists(checkpoint) or proc.poll() is not None, timeout=600)
                    self.assertIsNone(proc.poll(), "the run ended before its first checkpoint")
                    proc.send_signal(signal.SIGINT)
                    status = proc.wait(timeout=120)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                err = read_bytes(os.path.join(cwd, "err.txt")).decode()
                self.assertEqual(status, common.WINDOWS_CTRL_EXIT, err[-500:])
                stopped = re.search(r"Sieve incomplete: 1000000000000 <= p < (\d+)", err)
                self.assertIsNotNone(stopped, err[-500:])
                self.assertRegex(err, r"count=\d+,sum=0x[0-9a-f]{16}")
                self.assertIn("Processor time:", err)
                text = read_bytes(checkpoint)
                self.assertNotIn(b"\r", text)
                self.assertRegex(text.decode(), rf"^pmin=1000000000000,p={stopped.group(1)},count=\d+,")
                self.assertEqual([n for n in os.listdir(cwd) if ".tmp" in n], [], "temporary file left")


class FileNames(unittest.TestCase):
    def setUp(self):
        require_windows()

    def test_names_on_the_command_line(self):
        cwd = tempfile.mkdtemp(prefix="sieve-win-names-")
        folder = "sub dir é λ"
        os.mkdir(os.path.join(cwd, folder))
        with open(os.path.join(cwd, folder, "in put ü 数.txt"), "w") as f:
            f.write(proth_abcd(TERMS, "+"))
        args = ["-p", PMIN, "-P", PMAX, "-q", "-a", "no", "-i", folder + "\\in put ü 数.txt",
                "-f", folder + "\\fac tors ö.txt", "--remaining", folder + "\\rest ß.txt"]
        res = common.run("marlok", args, cwd=cwd, env=UTF8)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(common.factor_lines(res.file(os.path.join(folder, "fac tors ö.txt"))), WANT)
        remaining = res.file(os.path.join(folder, "rest ß.txt"))
        self.assertIsNotNone(remaining, os.listdir(os.path.join(cwd, folder)))
        self.assertTrue(remaining.startswith("ABCD "), remaining[:100])

    def test_names_in_the_configuration_file(self):
        # The configuration file splits its lines at spaces: names without.
        cwd = tempfile.mkdtemp(prefix="sieve-win-config-")
        os.mkdir(os.path.join(cwd, "términos_λ"))
        with open(os.path.join(cwd, "términos_λ", "entrée.txt"), "w") as f:
            f.write(newpgen(TERMS, "P", "257"))
        with open(os.path.join(cwd, "mkconfig.txt"), "wb") as f:
            f.write("input=términos_λ\\entrée.txt\r\nfactors=términos_λ\\fäctors_数.txt\r\n".encode())
        res = common.run("marlok", ["-p", PMIN, "-P", PMAX, "-q", "-a", "no"], cwd=cwd, env=UTF8)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(common.factor_lines(res.file(os.path.join("términos_λ", "fäctors_数.txt"))), WANT)


class Priority(unittest.TestCase):
    """-z gives the priority class of its nice value: 0 normal, 1 to 14
    below normal, 15 to 19 idle; none (or no -z) leaves it normal."""

    def setUp(self):
        require_windows()

    def test_classes(self):
        # The words are the nice values 0, 10 and 19 (the driver's tests).
        cases = [("0", "normal"), ("1", "below_normal"), ("14", "below_normal"), ("15", "idle"),
                 ("none", "normal")]
        for value, want in cases:
            with self.subTest(value):
                cwd = tempfile.mkdtemp(prefix="sieve-win-priority-")
                res = common.run("windows_priority_probe",
                                 ["err.txt", common.program("marlok"), "-p", "1e12", "-P", "2e12", "-k", "1201",
                                  "-K", "9999", "-n", "100", "-N", "2000000", "-a", "no", "-q", "-z", value],
                                 cwd=cwd)
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(res.stdout.strip(), want)


class LineEnds(unittest.TestCase):
    """A CRLF input file gives the factors and the remaining file of the LF
    one, byte for byte, and no output file holds a CR."""

    def setUp(self):
        require_windows()

    def test_crlf_input(self):
        for kind, text in (("abcd", proth_abcd(TERMS, "+")), ("newpgen", newpgen(TERMS, "P", "257"))):
            with self.subTest(kind):
                outputs = []
                for ends in ("\n", "\r\n"):
                    cwd = tempfile.mkdtemp(prefix="sieve-win-crlf-")
                    with open(os.path.join(cwd, "in.txt"), "wb") as f:
                        f.write(text.replace("\n", ends).encode())
                    res = common.run("marlok", ["-p", PMIN, "-P", PMAX, "-q", "-a", "no", "-i", "in.txt",
                                                "-f", "factors.txt", "--remaining=out.txt"], cwd=cwd)
                    self.assertEqual(res.returncode, 0, res.stderr)
                    factors = read_bytes(os.path.join(cwd, "factors.txt"))
                    remaining = read_bytes(os.path.join(cwd, "out.txt"))
                    self.assertNotIn(b"\r", factors + remaining)
                    self.assertEqual(common.factor_lines(factors.decode()), WANT)
                    outputs.append((factors, remaining))
                self.assertEqual(outputs[0], outputs[1])


if __name__ == "__main__":
    unittest.main(verbosity=2)
