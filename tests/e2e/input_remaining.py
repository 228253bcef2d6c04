"""End-to-end tests of the remaining file (--remaining, --apply-only).

A run over an input file writes, in the input's format and form, exactly
the input's candidates minus those the brute-force search of input_e2e
finds a factor for in the range (factors of an earlier run on the same
factors file included); sieving that file again over the range finds
nothing. --apply-only applies only lines that are true divisors of a
candidate the input holds and counts the others by kind. A run killed while
it writes the file leaves the previous file (or none) under its name."""
import fcntl
import os
import random
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
from input_e2e import (PMIN, PMAX, brute_force, gen_terms, newpgen, proth_abcd, require,  # noqa: E402
                       twin_abcd)

MID = 400_000  # the range is sieved in two runs: [PMIN, MID), then [MID, PMAX)


def parse_sieve_file(text, twin):
    """(kind, header, terms) of an ABCD or NewPGen file, read independently
    of the programs: kind 'abcd' or 'newpgen', header the NewPGen header
    line, terms a list of (k, n) in file order."""
    lines = text.splitlines()
    terms = []
    if lines[0].startswith("ABCD"):
        value = key = None
        for line in lines:
            if twin:
                m = re.fullmatch(r"ABCD \(6\*\$a\+3\)\*2\^(\d+)\+1 & \(6\*\$a\+3\)\*2\^(\d+)-1 \[(\d+)\]", line)
                if m:
                    assert m.group(1) == m.group(2), line
                    key, value = int(m.group(1)), int(m.group(3))
                else:
                    value += int(line)
                terms.append((6 * value + 3, key))
            else:
                m = re.fullmatch(r"ABCD (\d+)\*2\^\$a([+-])1 \[(\d+)\]", line)
                if m:
                    key, value = int(m.group(1)), int(m.group(3))
                else:
                    value += int(line)
                terms.append((key, value))
        return "abcd", None, terms
    for line in lines[1:]:
        k, n = line.split()
        terms.append((int(k), int(n)))
    return "newpgen", lines[0], terms


def eliminated(lines):
    """(k, n) of factor lines."""
    out = set()
    for line in lines:
        m = re.fullmatch(r"(\d+) \| (\d+)\*2\^(\d+)([+-])1", line)
        out.add((int(m.group(2)), int(m.group(3))))
    return out


def summary(stderr):
    m = re.search(r"Remaining file `[^']*': (\d+) candidates read, (\d+) removed, (\d+) written; factor lines: "
                  r"(\d+) applied \((\d+) repeated\), ignored (\d+) malformed, (\d+) false, (\d+) not in input",
                  stderr)
    assert m, stderr
    keys = ["read", "removed", "written", "applied", "repeated", "malformed", "false", "outside"]
    return dict(zip(keys, map(int, m.groups())))


def run_in(cwd, prog, args, **kw):
    return common.run(prog, ["-q", "-a", "no", *args], cwd=cwd, **kw)


class Setup:
    terms = {}

    @classmethod
    def data(cls):
        if not cls.terms:
            cls.terms["proth"] = gen_terms(1001, 1999, 40, 100, 2, 1, [1])
            cls.terms["riesel"] = gen_terms(1001, 1999, 40, 100, 2, 1, [-1])
            cls.terms["twin"] = gen_terms(30003, 48003, 40, 100, 6, 3, [-1, 1])
        return cls.terms


# (name, program, terms key, signs, file text maker, twin)
KINDS = [
    ("abcd_proth", "marlok", "proth", [1], lambda t: proth_abcd(t, "+"), False),
    ("newpgen_riesel", "marlok", "riesel", [-1], lambda t: newpgen(t, "P", "255"), False),
    ("abcd_twin", "gemlok", "twin", [-1, 1], lambda t: twin_abcd(t), True),
    ("newpgen_twin", "gemlok", "twin", [-1, 1], lambda t: newpgen(t, "T", "3"), True),
]


class RoundTrip(unittest.TestCase):
    def test_each_kind(self):
        data = Setup.data()
        for name, prog, key, signs, make, twin in KINDS:
            with self.subTest(kind=name):
                require(prog)
                terms = data[key]
                # The NewPGen header says the file was sieved to MID: the
                # second run continues from there, so the header is raised.
                text = make(terms).replace("1000000007:", f"{MID}:", 1)
                cwd = common.tempfile.mkdtemp(prefix="remaining-e2e-")
                with open(os.path.join(cwd, "in.txt"), "w") as f:
                    f.write(text)
                first = run_in(cwd, prog, ["-p", PMIN, "-P", MID, "-i", "in.txt", "-f", "factors.txt"])
                self.assertEqual(first.returncode, 0, first.stderr)
                second = run_in(cwd, prog, ["-p", MID, "-P", PMAX, "-i", "in.txt", "-f", "factors.txt",
                                            "--remaining=out.txt"])
                self.assertEqual(second.returncode, 0, second.stderr)

                want_lines = brute_force(terms, signs, 0, 1 << 62, 40, 101)
                self.assertEqual(common.factor_lines(second.file("factors.txt")), want_lines)
                # Some candidates only the first run's factors eliminate.
                early = eliminated(l for l in want_lines if int(l.split()[0]) < MID)
                late = eliminated(l for l in want_lines if int(l.split()[0]) >= MID)
                self.assertGreater(len(early - late), 50)
                kind, header, got = parse_sieve_file(second.file("out.txt"), twin)
                self.assertEqual(kind, "abcd" if name.startswith("abcd") else "newpgen")
                want = sorted(set(terms) - eliminated(want_lines))
                self.assertGreater(len(terms) - len(want), 100)
                self.assertEqual(sorted(got), want)
                self.assertEqual(len(got), len(want))  # no term written twice
                if header:
                    self.assertEqual(header, text.splitlines()[0].replace(f"{MID}:", f"{PMAX}:"))
                s = summary(second.stderr)
                self.assertEqual((s["read"], s["written"], s["removed"]), (len(terms), len(want), len(terms) - len(want)))
                self.assertEqual(s["applied"], len(want_lines))

                # The program reads the file back, and finds nothing in it.
                again = run_in(cwd, prog, ["-p", PMIN, "-P", PMAX, "-i", "out.txt", "-f", "again.txt"])
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertRegex(again.stdout, rf"Read {len(want)} terms from (ABCD|NewPGen) format input file")
                self.assertEqual(common.factor_lines(again.file("again.txt")), set())
                self.assertIn("Found 0 factors", again.stdout)

    def test_every_candidate_removed_leaves_a_file_that_reads_back(self):
        # A file whose every candidate has a factor in the range: the
        # remaining file holds a header and no term (the form's NewPGen
        # header for an ABCD file, whose header always carries a term), and
        # reading it back is a run with nothing to sieve, ending with status 0.
        data = Setup.data()
        riesel_abcd = ("abcd_riesel", "marlok", "riesel", [-1], lambda t: proth_abcd(t, "-"), False)
        for name, prog, key, signs, make, twin in KINDS + [riesel_abcd]:
            with self.subTest(kind=name):
                require(prog)
                lines = brute_force(data[key], signs, 0, 1 << 62, 40, 101)
                doomed = sorted(eliminated(lines))[:40]
                cwd = common.tempfile.mkdtemp(prefix="remaining-e2e-")
                with open(os.path.join(cwd, "in.txt"), "w") as f:
                    f.write(make(doomed))
                res = run_in(cwd, prog, ["-p", PMIN, "-P", PMAX, "-i", "in.txt", "-f", "f.txt",
                                         "--remaining=out.txt"])
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertIn(f"{len(doomed)} candidates read, {len(doomed)} removed, 0 written", res.stderr)
                out = res.file("out.txt")
                # The header, but for the depth (a NewPGen header keeps its own).
                fields = (lambda text: text.split(":", 1)[1])
                if name.startswith("abcd"):
                    self.assertEqual(out, "0:T:0:2:3\n" if twin else f"0:P:1:2:{255 if signs == [-1] else 257}\n")
                else:
                    self.assertEqual(fields(out), fields(make(doomed).splitlines()[0]) + "\n")
                for again in (["-p", PMIN, "-P", PMAX], ["--remaining=next.txt"]):
                    res = run_in(cwd, prog, [*again, "-i", "out.txt", "-f", "again.txt"])
                    self.assertEqual(res.returncode, 0, res.stderr)
                    self.assertIn("Input file `out.txt' holds no candidates: nothing to sieve", res.stderr)
                    self.assertNotIn("Sieve started", res.stderr)
                    self.assertEqual(res.file("again.txt"), "")  # created, as by a run without factors
                self.assertEqual(fields(res.file("next.txt")), fields(out))

    def test_newpgen_depth_raised_only_after_a_covering_run_from_it(self):
        # The header's depth rises to pmax only when the run went on from
        # it (pmin <= depth) and its k and n ranges held every candidate;
        # otherwise it stays, with one line on standard error saying why.
        require("marlok")
        terms = Setup.data()["proth"]  # k 1001 .. 1999, n 40 .. 100
        kept = "Remaining file `out.txt': sieve depth {} kept: "
        every = brute_force(terms, [1], 0, 1 << 62, 40, 101)
        outside = "lies outside this run's ranges "
        for depth, args, want, why, nend in [
                (MID - 2, ["-p", MID, "-P", PMAX], MID - 2, "this run started above it", 101),  # a gap below pmin
                (PMAX + 10, ["-p", PMIN, "-P", PMAX], PMAX + 10, "it is not below", 101),  # already deeper
                (PMIN, ["-p", PMIN, "-P", PMAX], PMAX, None, 101),  # the file's own ranges cover it
                (PMIN, ["-p", PMIN, "-P", PMAX, "-k", 1001, "-K", 1999, "-n", 40], PMAX, None, 101),
                # n = 80 .. 100 were never sieved (n = nmax itself is never reported)
                (PMIN, ["-p", PMIN, "-P", PMAX, "-N", 80], PMIN, outside + "1001 <= k <= 1999, 40 <= n < 80", 80),
                (PMIN, ["-p", PMIN, "-P", PMAX, "-k", 1100], PMIN, outside + "1101 <= k <= 1999, 40 <= n < 101",
                 101)]:
            with self.subTest(depth=depth, args=args[4:]):
                cwd = common.tempfile.mkdtemp(prefix="remaining-e2e-")
                text = newpgen(terms, "P", "257").replace("1000000007:", f"{depth}:", 1)
                with open(os.path.join(cwd, "in.txt"), "w") as f:
                    f.write(text)
                res = run_in(cwd, "marlok", [*args, "-i", "in.txt", "-f", "f.txt", "--remaining", "out.txt"])
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(res.file("out.txt").splitlines()[0], f"{want}:P:1:2:257")
                if why:
                    self.assertRegex(res.stderr, re.escape(kept.format(depth)) + ".*" + re.escape(why))
                else:
                    self.assertNotIn("kept:", res.stderr)
                # Whatever the header says, the file keeps every candidate
                # the run did not eliminate, those outside its ranges too.
                k0 = 1101 if 1100 in args else 0
                found = {line for line in every if int(line.split()[0]) >= args[1]}
                found = {(k, n) for k, n in eliminated(found) if k >= k0 and n < nend}
                self.assertEqual(sorted(parse_sieve_file(res.file("out.txt"), False)[2]),
                                 sorted(set(terms) - found))

    def test_unwritable_file_ends_after_the_count_line_and_statistics(self):
        # A directory in the way of the rename: the range is done and its
        # factors are saved, so the count line and the statistics come
        # before the run ends with status 1, and no temporary file stays.
        require("marlok")
        cwd = common.tempfile.mkdtemp(prefix="remaining-e2e-")
        terms = Setup.data()["proth"]
        with open(os.path.join(cwd, "in.txt"), "w") as f:
            f.write(proth_abcd(terms, "+"))
        os.mkdir(os.path.join(cwd, "out.txt"))
        res = run_in(cwd, "marlok", ["-p", PMIN, "-P", PMAX, "-i", "in.txt", "-f", "f.txt", "--remaining=out.txt"])
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertEqual(common.factor_lines(res.file("f.txt")), brute_force(terms, [1], 0, 1 << 62, 40, 101))
        self.assertRegex(res.stderr, r"Sieve complete: .*\nCannot write remaining file `out.txt': "
                                     r"(Is a directory|Permission denied)\n"
                                     r"count=\d+,sum=0x[0-9a-f]{16}\nElapsed time: .*\nProcessor time: .*\n"
                                     r"Average processor utilization: .*\nFactor rate: .*\n$")
        self.assertEqual(sorted(os.listdir(cwd)), ["f.txt", "in.txt", "out.txt"])
        self.assertEqual(os.listdir(os.path.join(cwd, "out.txt")), [])

    def test_incomplete_range_writes_nothing(self):
        require("marlok")
        cwd = common.tempfile.mkdtemp(prefix="remaining-e2e-")
        with open(os.path.join(cwd, "in.txt"), "w") as f:
            f.write(proth_abcd(Setup.data()["proth"], "+"))
        p = common.start("marlok", ["-p", 10**12, "-P", 10**13, "-i", "in.txt", "-f", "f.txt",
                                    "--remaining=rem.txt", "-q", "-a", "no", "-c", "1"], cwd)
        # The first periodic checkpoint shows the run is sieving, with its
        # signal handlers in place (a slow sanitizer build may need longer
        # than a fixed pause to get there).
        common.wait_for(lambda: os.path.exists(os.path.join(cwd, "mkcheck1000000000000.txt")) or
                        p.poll() is not None, timeout=600)
        p.send_signal(signal.SIGINT)
        p.wait(timeout=600)
        self.assertFalse(os.path.exists(os.path.join(cwd, "rem.txt")))
        with open(os.path.join(cwd, "err.txt")) as f:
            self.assertIn("Range incomplete: remaining file `rem.txt' not written", f.read())


class SameFile(unittest.TestCase):
    def test_remaining_named_as_the_factors_or_input_file_is_refused(self):
        # Refused before anything is read or sieved, by name after
        # resolving or as the same file on disk, also with --apply-only.
        require("marlok")
        cwd = common.tempfile.mkdtemp(prefix="remaining-same-")
        text = newpgen(Setup.data()["proth"], "P", "257")
        files = {"in.txt": text, "f.txt": "13 | 3*2^100+1\n", "mkfactors.txt": "7 | 3*2^1+1\n"}
        for name, content in files.items():
            with open(os.path.join(cwd, name), "w") as f:
                f.write(content)
        os.mkdir(os.path.join(cwd, "sub"))
        os.link(os.path.join(cwd, "f.txt"), os.path.join(cwd, "sub", "f-link.txt"))
        os.link(os.path.join(cwd, "in.txt"), os.path.join(cwd, "sub", "in-link.txt"))
        before = sorted(os.listdir(cwd))
        cases = [  # (--remaining, -f, what it is)
            ("f.txt", "f.txt", "the factors file `f.txt'"),
            ("sub/../f.txt", "./f.txt", "the factors file `./f.txt'"),
            (os.path.join(cwd, "f.txt"), "f.txt", "the factors file `f.txt'"),
            ("sub/f-link.txt", "f.txt", "the factors file `f.txt'"),
            ("mkfactors.txt", None, "the factors file `mkfactors.txt'"),  # the default name
            ("in.txt", "f.txt", "the input file `in.txt'"),
            ("./sub/../in.txt", "f.txt", "the input file `in.txt'"),
            ("sub/in-link.txt", "f.txt", "the input file `in.txt'"),
        ]
        for target, factors, what in cases:
            for mode in ([], ["--apply-only"]):
                if mode and factors is None:
                    continue  # --apply-only needs -f
                with self.subTest(target=target, mode=mode):
                    res = common.run("marlok", ["-p", PMIN, "-P", PMAX, "-q", "-i", "in.txt",
                                                *(["-f", factors] if factors else []),
                                                f"--remaining={target}", *mode], cwd=cwd)
                    self.assertEqual(res.returncode, 1, res.stderr)
                    self.assertIn(f"Remaining file `{target}' is {what}: give --remaining another file name",
                                  res.stderr)
                    self.assertNotIn("Sieve started", res.stderr)
                    self.assertNotIn("Read ", res.stdout)  # not even the input was read
                    for name, content in files.items():
                        with open(os.path.join(cwd, name)) as f:
                            self.assertEqual(f.read(), content, name)
                    self.assertEqual(sorted(os.listdir(cwd)), before)


class ApplyOnly(unittest.TestCase):
    def apply(self, prog, text, factors, extra=()):
        cwd = common.tempfile.mkdtemp(prefix="remaining-apply-")
        with open(os.path.join(cwd, "in.txt"), "w") as f:
            f.write(text)
        with open(os.path.join(cwd, "f.txt"), "w", newline="") as f:
            f.write(factors)
        return common.run(prog, ["-i", "in.txt", "-f", "f.txt", "--remaining=out.txt", "--apply-only", *extra],
                          cwd=cwd, timeout=600)

    def check_mixed_file(self, prog, key, signs, make, twin, wrong_sign=None):
        terms = Setup.data()[key]
        true_lines = sorted(brute_force(terms, signs, 0, 1 << 62, 40, 101))
        self.assertGreater(len(true_lines), 100)
        k0, n0 = sorted(terms)[0]
        # A candidate the file does not hold, with a true factor: gen_terms
        # dropped it for its small factor.
        c0 = signs[0]
        k1, n1, p1 = next((k, n, p) for k in range(k0, k0 + 1000, 6 if twin else 2) for n in range(40, 60)
                          for p in (3, 5, 7, 11, 13) if (k, n) not in terms and (k * 2**n + c0) % p == 0)
        outside = [f"{p1} | {k1}*2^{n1}{c0:+d}"]
        false = [f"7 | {k0}*2^{n0}{c0:+d}" if (k0 * 2**n0 + c0) % 7 else f"11 | {k0}*2^{n0}{c0:+d}",
                 f"{3 * 2 + 1} | 3*2^1+1"]  # a wrong divisor; the number itself (prime)
        garbled = ["12345 | 1003*2^x+1", "garbage", "300007 | 1003*2^40+1 trailing"]
        repeated = true_lines[:5]
        if wrong_sign:  # marlok: a true Riesel line names no candidate of a Proth file
            outside.append(next(f"{p} | {k0}*2^{n}-1" for n in range(n0, n0 + 100) for p in (3, 5, 7, 11, 13)
                                if (k0 * 2**n - 1) % p == 0))
        lines = true_lines + repeated + outside + false + garbled
        random.Random(7).shuffle(lines)
        text = "\n".join(lines[:10]) + "\r\n" + "\n".join(lines[10:]) + "\n\nno factors\n"
        res = self.apply(prog, make(terms), text)
        self.assertEqual(res.returncode, 0, res.stderr)
        s = summary(res.stderr)
        want = sorted(set(terms) - eliminated(true_lines))
        self.assertEqual(s, {"read": len(terms), "removed": len(terms) - len(want), "written": len(want),
                             "applied": len(true_lines) + len(repeated), "repeated": len(repeated),
                             "malformed": len(garbled), "false": len(false), "outside": len(outside)})
        self.assertEqual(sorted(parse_sieve_file(res.file("out.txt"), twin)[2]), want)
        # The first ignored lines of each kind are shown as they stand.
        for line in garbled + false + outside:
            self.assertIn(line, res.stderr)
        self.assertNotIn("Sieve started", res.stderr)  # no sieving
        self.assertNotIn("pmax", res.stderr)  # and no word about a prime range
        self.assertEqual(sorted(os.listdir(res.cwd)), ["f.txt", "in.txt", "out.txt"])  # no checkpoint

    def test_marlok_abcd(self):
        require("marlok")
        self.check_mixed_file("marlok", "proth", [1], lambda t: proth_abcd(t, "+"), False, wrong_sign=True)

    def test_gemlok_newpgen(self):
        require("gemlok")
        self.check_mixed_file("gemlok", "twin", [-1, 1], lambda t: newpgen(t, "T", "3"), True)

    def test_no_prime_range_is_checked(self):
        # -p and -P play no part: a range that a sieve would refuse is not
        # mentioned either.
        require("marlok")
        for extra in ((), ("-p", "5e9", "-P", "1e9")):
            with self.subTest(extra=extra):
                res = self.apply("marlok", "ABCD 3*2^$a+1 [10]\n1\n2\n", "", extra)
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertNotIn("pmax", res.stderr)
                self.assertEqual(summary(res.stderr)["written"], 3)

    def test_missing_options(self):
        require("marlok")
        cwd = common.tempfile.mkdtemp(prefix="remaining-apply-")
        for args in (["-i", "in.txt", "-f", "f.txt"], ["-i", "in.txt", "--remaining=o"], ["-f", "f.txt", "--remaining=o"]):
            with self.subTest(args=args):
                res = common.run("marlok", [*args, "--apply-only"], cwd=cwd)
                self.assertEqual(res.returncode, 1)
                self.assertIn("--apply-only needs -i (input file), -f (factors file) and --remaining", res.stderr)
        res = common.run("marlok", ["-k", "3", "-K", "9", "-N", "50", "--remaining=o"], cwd=cwd)
        self.assertEqual(res.returncode, 1)
        self.assertIn("--remaining needs an input file (-i)", res.stderr)
        # The configuration file takes the long names too.
        with open(os.path.join(cwd, "mkconfig.txt"), "w") as f:
            f.write("apply-only\nremaining out.txt\n")
        res = common.run("marlok", [], cwd=cwd)
        self.assertEqual(res.returncode, 1)
        self.assertIn("--apply-only needs", res.stderr)

    def test_unusable_files_are_errors(self):
        require("marlok")
        cwd = common.tempfile.mkdtemp(prefix="remaining-apply-")
        with open(os.path.join(cwd, "in.txt"), "w") as f:
            f.write("ABCD 3*2^$a+1 [100]\n4\n")
        res = common.run("marlok", ["-i", "in.txt", "-f", "nowhere.txt", "--remaining=out.txt", "--apply-only"],
                         cwd=cwd)
        self.assertEqual(res.returncode, 1)
        self.assertIn("Cannot open factors file `nowhere.txt'", res.stderr)
        self.assertFalse(os.path.exists(os.path.join(cwd, "out.txt")))
        with open(os.path.join(cwd, "f.txt"), "w") as f:
            f.write("")
        res = common.run("marlok", ["-i", "in.txt", "-f", "f.txt", "--remaining=no/out.txt", "--apply-only"],
                         cwd=cwd)
        self.assertEqual(res.returncode, 1)
        self.assertIn("Cannot write remaining file `no/out.txt'", res.stderr)
        # A malformed input file leaves nothing behind.
        with open(os.path.join(cwd, "in.txt"), "w") as f:
            f.write("ABCD 3*2^$a+1 [100]\n4\nABCD 5*2^$a-1 [7]\n")
        res = common.run("marlok", ["-i", "in.txt", "-f", "f.txt", "--remaining=out.txt", "--apply-only"], cwd=cwd)
        self.assertEqual(res.returncode, -140 & 0xFF)
        self.assertEqual(sorted(os.listdir(cwd)), ["f.txt", "in.txt"])

    def test_headers_the_reader_accepts_are_kept_whole(self):
        # Blank lines in front of a NewPGen header, a header over two lines:
        # the remaining file keeps the header as the file has it, reads
        # back, and names the lines after it as they are.
        for prog, text, header in [
                ("marlok", "\n\n1000:P:1:2:257\n3 100\n5 101\nx 7\n", "1000:P:1:2:257"),
                ("marlok", "1000:P:1:2:\n257\n3 100\n5 101\nx 7\n", "1000:P:1:2:\n257"),
                ("marlok", "1000:P:\n:2:-1\n3 100\n5 101\nx 7\n", "1000:P:\n:2:-1"),
                ("gemlok", "\n1000:T:0:2:3\n33 100\n45 101\nx 7\n", "1000:T:0:2:3")]:
            with self.subTest(text=text):
                require(prog)
                sign = "-1" if text.split("\n3 100")[0].endswith("-1") else "+1"
                res = self.apply(prog, text, f"xx | 3*2^100{sign}\n")
                self.assertEqual(res.returncode, 0, res.stderr)
                line = text.count("\n", 0, text.index("x 7")) + 1
                self.assertIn(f"Warning: malformed line {line} in input file `in.txt'", res.stderr)
                terms = text[text.index(header) + len(header):text.index("x 7")]
                self.assertEqual(res.file("out.txt"), header + terms + "x 7\n")
                again = common.run(prog, ["-i", "out.txt", "-f", "f.txt", "--remaining=again.txt", "--apply-only"],
                                   cwd=res.cwd, timeout=60)
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertEqual(again.file("again.txt"), res.file("out.txt"))

    def test_lines_after_a_malformed_line_are_kept(self):
        require("marlok")
        text = "1000:P:1:2:257\n3 100\n5 101\n7 x\n9 102\n11 103\n"
        res = self.apply("marlok", text, "13 | 3*2^100+1\n" if (3 * 2**100 + 1) % 13 == 0 else "")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("Warning: malformed line 4 in input file `in.txt': it and the lines after it are copied",
                      res.stderr)
        self.assertTrue(res.file("out.txt").endswith("5 101\n7 x\n9 102\n11 103\n"))


class InputChanged(unittest.TestCase):
    """An input file edited while a run sieves it: the remaining file is
    made from the file as it is at the end, so it holds the candidate the
    edit added, which was never sieved; a NewPGen header's depth is then
    kept, not raised. The factors file is as without the edit, the status
    0, and the input is left as edited.

    The edit is made after the run has read its input and before it can
    end, with no timer: the test waits for the "Read ... terms" line on
    standard output, a pipe it then leaves unread while it edits; the run's
    factor lines fill the pipe and hold the run until the test reads on."""

    def test_edit_during_the_run_keeps_the_recorded_depth(self):
        require("marlok")
        every = gen_terms(1001, 4999, 40, 100, 2, 1, [1])
        pmin = 5003  # above kmax, so that the factor lines are many
        # The edit adds a candidate of the run's ranges that has a factor in
        # its range: one the run never read, since it stays in the remaining
        # file. The file as read at the start lacks it.
        added = min(eliminated(brute_force(every, [1], 0, 1 << 62, 40, 101, lo=pmin, hi=pmin + 1000)))
        terms = every - {added}
        want = brute_force(terms, [1], 0, 1 << 62, 40, 101, lo=pmin, hi=PMAX)
        for name, text, edit, header in [
                ("newpgen", newpgen(terms, "P", "257").replace("1000000007:", f"{pmin}:", 1),
                 f"{added[0]} {added[1]}\n", f"{pmin}:P:1:2:257"),
                ("abcd", proth_abcd(terms, "+"), f"ABCD {added[0]}*2^$a+1 [{added[1]}]\n", None)]:
            with self.subTest(kind=name):
                cwd = common.tempfile.mkdtemp(prefix="remaining-changed-")
                path = os.path.join(cwd, "in.txt")
                with open(path, "w") as f:
                    f.write(text)
                with open(os.path.join(cwd, "err.txt"), "w") as err:
                    args = ["-p", pmin, "-P", PMAX, "-i", "in.txt", "-f", "f.txt", "--remaining=rem.txt", "-a", "no",
                            "-c", "0"]
                    p = subprocess.Popen(common.command("marlok") + [str(a) for a in args],
                                         cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err,
                                         bufsize=0)
                    try:
                        capacity = fcntl.fcntl(p.stdout.fileno(), getattr(fcntl, "F_GETPIPE_SZ", 1032))
                        seen = b""
                        while not re.search(rb"Read \d+ terms from \w+ format input file", seen):
                            chunk = os.read(p.stdout.fileno(), 4096)
                            self.assertTrue(chunk, "the run ended before reading its input")
                            seen += chunk
                        with open(path, "a") as f:
                            f.write(edit)
                        rest = p.stdout.read()
                        p.wait(timeout=120)
                    finally:
                        if p.poll() is None:
                            p.kill()
                            p.wait()
                        p.stdout.close()
                # The run could not have come to its remaining file before
                # the edit: what it printed after the line, before it, is
                # more than the pipe and its output buffer hold.
                self.assertGreater(len(rest), capacity + 8192)
                with open(os.path.join(cwd, "err.txt")) as f:
                    stderr = f.read()
                self.assertEqual(p.returncode, 0, stderr)
                with open(os.path.join(cwd, "f.txt")) as f:
                    self.assertEqual(common.factor_lines(f.read()), want)
                with open(path) as f:
                    self.assertEqual(f.read(), text + edit)
                with open(os.path.join(cwd, "rem.txt")) as f:
                    kind, got_header, got = parse_sieve_file(f.read(), False)
                self.assertEqual(got_header, header)
                self.assertEqual(sorted(got), sorted(terms - eliminated(want) | {added}))
                self.assertEqual(len(got), len(set(got)))
                self.assertIn("Warning: input file `in.txt' changed during the run: the remaining file is written "
                              "from its present contents, and candidates it did not hold at the start were not "
                              "sieved\n", stderr)
                if header:
                    self.assertIn(f"Remaining file `rem.txt': sieve depth {pmin} kept: the input file `in.txt' "
                                  "changed during the run\n", stderr)


class Kill(unittest.TestCase):
    # Kill points: bytes of the new file the program has handed on when it
    # is killed, as a fraction of the whole file, and what stood under the
    # file's name before (None: nothing).
    CASES = [(0.0, "previous contents\n"), (0.4, None), (0.8, "previous contents\n")]

    def test_kill_while_writing_leaves_the_previous_file(self):
        # The program writes the new file to a temporary one beside it,
        # named after its process; here that name is a FIFO made in the
        # child before the program starts, so that the program's writes
        # wait for the test's reads. The test reads a set number of bytes,
        # then kills the program: the kill lands in the middle of the
        # write, however fast or busy the machine is, and the bytes left in
        # the FIFO show the program had not written the whole file.
        require("marlok")
        cwd = common.tempfile.mkdtemp(prefix="remaining-kill-")
        # A large input, so that the file is many times the FIFO's buffer:
        # 1.5 million terms.
        with open(os.path.join(cwd, "in.txt"), "w") as f:
            f.write("1000:P:1:2:257\n")
            f.write("".join(f"{2 * i + 1} {40 + i % 50}\n" for i in range(1_500_000)))
        with open(os.path.join(cwd, "f.txt"), "w") as f:
            f.write("3 | 1*2^1+1\n")  # false: the number itself
        args = ["-i", "in.txt", "-f", "f.txt", "--remaining=out.txt", "--apply-only"]
        out = os.path.join(cwd, "out.txt")
        full = common.run("marlok", args, cwd=cwd, timeout=600)
        self.assertEqual(full.returncode, 0, full.stderr)
        complete = full.file("out.txt")
        # The pipe buffer and the program's own buffer may hold this much
        # beyond what the test has read.
        slack = 1 << 20
        self.assertGreater(len(complete), 4 * slack, "the file is too small to be killed in mid-write")
        for fraction, previous in self.CASES:
            with self.subTest(fraction=fraction, previous=previous is not None):
                if previous is None:
                    os.remove(out)
                else:
                    with open(out, "w") as f:
                        f.write(previous)
                wanted = max(1, int(fraction * (len(complete) - slack)))
                handed, total = self.kill_after(args, cwd, wanted)
                self.assertGreaterEqual(handed, wanted)
                self.assertLess(total, len(complete), "the program wrote the whole file before the kill")
                self.assertEqual(full.file("out.txt"), previous)
                for n in os.listdir(cwd):
                    if ".tmp." in n:
                        os.remove(os.path.join(cwd, n))

    def kill_after(self, args, cwd, wanted):
        """Runs marlok with args in cwd, its temporary remaining file a FIFO,
        reads wanted bytes from it and kills the program. Returns the bytes
        read before the kill and all the program had written."""
        def make_fifo():
            os.mkfifo(os.path.join(cwd, f"out.txt.tmp.{os.getpid()}"))

        p = subprocess.Popen([*common.command("marlok"), *args], cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, preexec_fn=make_fifo)
        try:
            fd = os.open(os.path.join(cwd, f"out.txt.tmp.{p.pid}"), os.O_RDONLY | os.O_NONBLOCK)
            try:
                handed = 0

                def more():
                    # Until the program opens the FIFO, a read returns
                    # nothing; while it is open, the bytes it wrote.
                    nonlocal handed
                    try:
                        handed += len(os.read(fd, min(1 << 16, wanted - handed)))
                    except BlockingIOError:
                        pass
                    return handed >= wanted or p.poll() is not None

                common.wait_for(more, timeout=600, interval=0.001)
                self.assertIsNone(p.poll(), "the program ended before the kill")
                p.kill()
                p.wait()
                total = handed
                while chunk := os.read(fd, 1 << 16):
                    total += len(chunk)
            finally:
                os.close(fd)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        return handed, total


if __name__ == "__main__":
    unittest.main()
