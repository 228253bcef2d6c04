"""Bad input never crashes: configuration files with NUL bytes, long values and
random bytes end either in a normal run or in one of the program's own
error messages with status 1, -108 or -140, never in a signal; input files
whose numbers overflow 2^64 (or n past 2^32) are refused as malformed
(-140), naming the line and the field."""
import os
import random
import re
import tempfile
import unittest

import common

PROBE_INIT = {"DRIVER_STUB_EXIT_AT_INIT": "1"}  # driver_probe: stop after the settings line


def in_dir(files):
    cwd = tempfile.mkdtemp(prefix="sieve-bad-")
    for name, data in files.items():
        with open(os.path.join(cwd, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
    return cwd


def settings(stderr):
    m = re.search(r"^stub: (pmin=.*)$", stderr, re.M)
    return {k: int(v) for k, v in (kv.split("=") for kv in m.group(1).split())} if m else None


class ConfigurationFile(unittest.TestCase):
    def test_nul_bytes_and_long_values(self):
        # (file content, expected status, expected settings or message)
        cases = [
            # A NUL ends the text of its line for the tokenizer.
            (b"nthreads=5\0 pmin=99\n", 0, {"nthreads": 5, "pmin": 3}),
            (b"\0pmin=99\nnthreads=6\n", 0, {"nthreads": 6, "pmin": 3}),
            (b"checkpoint=7\n\0\0\0\n\0", 0, {"checkpoint": 7}),
            (b"pmin\0=99\n", 1, "mkconfig.txt: option `pmin' requires an argument\n"),
            # A long value is read whole: 0...07 is octal 7, and the message
            # quotes the value as written.
            (b"checkpoint=" + b"0" * 200 + b"7\n", 0, {"checkpoint": 7}),
            (b"report=" + b"9" * 300 + b"\n", 1, "mkconfig.txt: out of range argument report " + "9" * 300 + "\n"
             "The report interval must be 0 to 4294967295 seconds.\n"),
            (b" " * 5000 + b"\nnthreads=4", 0, {"nthreads": 4}),
            (b"\xff\xfe=1\n", 1, "mkconfig.txt: unrecognised option `\ufffd\ufffd'\n"),
        ]
        for data, status, want in cases:
            with self.subTest(data=data[:40]):
                cwd = in_dir({"mkconfig.txt": data})
                r = common.run("driver_probe", ["-P", "1e6"], cwd=cwd, env=PROBE_INIT, errors="replace")
                self.assertEqual(r.returncode, status, r.stderr)
                if status == 0:
                    s = settings(r.stderr)
                    self.assertEqual({k: s[k] for k in want}, want)
                else:
                    self.assertEqual(r.stderr, want)

    def test_random_bytes(self):
        # Deterministic garbage, biased towards option names and separators:
        # each file ends in a run, the help, or one message and status 1.
        rng = random.Random(1)
        words = [b"pmin", b"pmax", b"qmax", b"nthreads", b"input", b"factors", b"quiet", b"help", b"riesel",
                 b"kmin", b"=", b" ", b"\n", b"\0", b"#", b"1e9", b"0x", b"99999999999999999999", b"k", b"\t"]
        for i in range(40):
            data = b"".join(rng.choice(words) if rng.random() < 0.7 else bytes([rng.randrange(256)])
                            for _ in range(rng.randrange(1, 80)))
            with self.subTest(i=i, data=data):
                cwd = in_dir({"mkconfig.txt": data})
                r = common.run("marlok", ["-h"], cwd=cwd, errors="replace")
                self.assertIn(r.returncode, (0, 1), r.stderr)
                if r.returncode == 1:
                    self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                    self.assertTrue(r.stderr.endswith("\n"), r.stderr)


class InputNumbers(unittest.TestCase):
    BIG = "18446744073709551621"  # 2^64 + 5
    HUGE = "99999999999999999999999999"
    # k narrowed below pmin, n narrowed by -N: a number that does not fit
    # its field is refused all the same, since held at the top of the field
    # it would be another candidate (in a remaining file too).
    NARROW = "-p 1e6 -P 1001000 -K 1000 -N 100 -a no"
    WIDE = "-p 1e6 -P 1001000 -a no"

    def test_overflowing_numbers(self):
        k_above = "k is above 18446744073709551615"
        n_above = "n is above 4294967295"
        cases = [
            ("marlok", f"1000:P:1:2:1\n3 10\n{self.BIG} 11\n5 {self.HUGE}\n7 12\n5 13\n", 3, k_above),
            ("marlok", f"1000:P:1:2:1\n3 10\n5 {self.HUGE}\n7 12\n", 3, n_above),
            ("marlok", f"ABCD 3*2^$a+1 [10]\n5\nABCD {self.BIG}*2^$a+1 [12]\n1\n", 3, k_above),
            ("marlok", f"ABCD 3*2^$a+1 [10]\n{self.BIG}\n5\n", 2, n_above),
            ("marlok", f"ABCD 3*2^$a+1 [10]\n5\nABCD 5*2^$a+1 [{self.HUGE}]\n1\n", 3, n_above),
            ("gemlok", f"1000:T:1:2:3\n3 10\n{self.BIG} 11\n9 {self.HUGE}\n", 3, k_above),
            ("gemlok", f"ABCD (6*$a+3)*2^10+1 & (6*$a+3)*2^10-1 [0]\n{self.BIG}\n", 2,
             "k = 6a\\+3 is above 18446744073709551615"),
            ("gemlok", f"ABCD (6*$a+3)*2^10+1 & (6*$a+3)*2^10-1 [0]\n1\n"
                       f"ABCD (6*$a+3)*2^{self.HUGE}+1 & (6*$a+3)*2^{self.HUGE}-1 [3]\n1\n", 3, n_above),
            ("gemlok", f"ABCD (6*$a+3)*2^10+1 & (6*$a+3)*2^10-1 [{self.BIG}]\n", 1,
             "a is above 18446744073709551615"),
        ]
        for prog, text, line, reason in cases:
            for args in (self.NARROW, self.WIDE):
                with self.subTest(prog=prog, text=text[:50], args=args):
                    cwd = in_dir({"in.txt": text})
                    r = common.run(prog, args.split() + ["-i", "in.txt"], cwd=cwd)
                    self.assertEqual(r.returncode, -140 & 0xFF, r.stderr[-400:])
                    self.assertRegex(r.stderr, f"(?:\\A|\n)Invalid line {line} in input file `in.txt': {reason}\n$")

    def test_numbers_at_the_top_of_their_fields_are_read(self):
        # k = 2^64 - 1 and n = 2^32 - 1 fit: such terms are read, and
        # skipped when the options leave them out.
        for prog, text, terms in (
                ("marlok", "1000:P:1:2:1\n3 10\n18446744073709551615 11\n5 4294967295\n7 12\n", 2),
                ("gemlok", "1000:T:1:2:3\n3 10\n18446744073709551615 11\n9 4294967295\n", 1)):
            with self.subTest(prog=prog):
                cwd = in_dir({"in.txt": text})
                r = common.run(prog, self.NARROW.split() + ["-i", "in.txt"], cwd=cwd)
                self.assertEqual(r.returncode, 0, r.stderr[-400:])
                self.assertIn(f"Read {terms} terms from NewPGen format input file `in.txt'", r.stdout)
                self.assertIn("Sieve complete", r.stderr)

    def test_n_of_2_to_the_32_can_be_narrowed(self):
        # The file's largest n, 2^32 - 1, once wrapped the n range to 0, so
        # that no -N could make such a file usable.
        for prog, text in (("marlok", "1000:P:1:2:1\n3 10\n5 4294967295\n"),
                           ("gemlok", "1000:T:1:2:3\n3 10\n9 4294967295\n")):
            with self.subTest(prog=prog):
                cwd = in_dir({"in.txt": text})
                r = common.run(prog, self.NARROW.split() + ["-i", "in.txt"], cwd=cwd)
                self.assertEqual(r.returncode, 0, r.stderr[-400:])
                self.assertIn("Found N's from 10 to 4294967295.", r.stdout)
                self.assertIn("Read 1 terms from NewPGen format input file", r.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
