"""End-to-end tests of the input files: marlok and gemlok run with -i on
generated sieve files (ABCD and NewPGen, each form) must report exactly the
factors that a brute-force search finds among the file's terms, and must
reject malformed files with status -140.

The brute force: for every prime p of the range and every n, the only k
below p with p | k*2^n + c is k = -c * 2^-n mod p; a factor exists when that
(k, n) is a term of the file inside the run's ranges."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

PMIN, PMAX = 300_000, 500_000
SMALL_PRIMES = [p for p in range(3, 100) if all(p % q for q in range(2, p))]


def primes_between(lo, hi):
    """Primes p with lo <= p < hi (segmented sieve)."""
    root = int(hi ** 0.5) + 1
    base = [p for p in range(2, root + 1) if all(p % q for q in range(2, int(p ** 0.5) + 1))]
    flags = bytearray([1]) * (hi - lo)
    for p in base:
        start = max(p * p, (lo + p - 1) // p * p)
        flags[start - lo::p] = bytearray(len(range(start - lo, hi - lo, p)))
    return [lo + i for i, f in enumerate(flags) if f]


def gen_terms(kmin, kmax, nmin, nmax, m, s, signs):
    """Every (k, n), k = m*i + s in range, whose numbers k*2^n + c for c in
    signs have no prime factor below 100."""
    terms = set()
    for k in range(kmin - kmin % m + s, kmax + 1, m):
        if k < kmin:
            continue
        for n in range(nmin, nmax + 1):
            v = k << n
            if all((v + c) % p for p in SMALL_PRIMES for c in signs):
                terms.add((k, n))
    return terms


def proth_abcd(terms, sign):
    out = []
    last = {}
    for k, n in sorted(terms):
        if k not in last:
            out.append(f"ABCD {k}*2^$a{sign}1 [{n}]")
        else:
            out.append(str(n - last[k]))
        last[k] = n
    return "\n".join(out) + "\n"


def twin_abcd(terms):
    """The header states k = 6a + 3: every k of terms must be 3 mod 6."""
    blocks = {}
    for k, n in sorted(terms):
        blocks.setdefault(n, []).append((k - 3) // 6)
    out = []
    for n in sorted(blocks):
        a = blocks[n]
        out.append(f"ABCD (6*$a+3)*2^{n}+1 & (6*$a+3)*2^{n}-1 [{a[0]}]")
        out += [str(a[i] - a[i - 1]) for i in range(1, len(a))]
    return "\n".join(out) + "\n"


def newpgen(terms, letter, kind):
    lines = [f"1000000007:{letter}:1:2:{kind}"]
    lines += [f"{k} {n}" for k, n in sorted(terms, key=lambda t: (t[1], t[0]))]
    return "\n".join(lines) + "\n"


def parse_twin_abcd(text):
    """The (k, n) of a twin ABCD file, k = 6a + 3."""
    terms, n, a = [], None, None
    for line in text.splitlines():
        m = re.fullmatch(r"ABCD \(6\*\$a\+3\)\*2\^(\d+)\+1 & \(6\*\$a\+3\)\*2\^\1-1 \[(\d+)\]", line)
        if m:
            n, a = int(m.group(1)), int(m.group(2))
        else:
            a += int(line)
        terms.append((6 * a + 3, n))
    return terms


def brute_force(terms, signs, kmin, kmax, nmin, nend, lo=PMIN, hi=PMAX):
    """Factor lines 'p | k*2^n+c', lo <= p < hi, of the terms with kmin <= k
    <= kmax and nmin <= n < nend (a run reports no factor at its nmax
    itself; with an input file nmax is the file's largest n plus one)."""
    wanted = {(k, n) for k, n in terms if kmin <= k <= kmax and nmin <= n < nend}
    lines = set()
    for p in primes_between(lo, hi):
        inv2 = (p + 1) // 2
        r = pow(inv2, nmin, p)  # 2^-n mod p
        for n in range(nmin, nend):
            for c in signs:
                k = (-c * r) % p
                if (k, n) in wanted:
                    lines.add(f"{p} | {k}*2^{n}{c:+d}")
            r = r * inv2 % p
    return lines


def term_factors(terms, signs, lo, hi):
    """Factor lines 'p | k*2^n+c' of the given terms for the primes
    lo <= p < hi, each term tested directly (for a few terms and a wide
    range of primes or of n)."""
    lines = set()
    for p in primes_between(lo, hi):
        for k, n in terms:
            r = k * pow(2, n, p) % p
            for c in signs:
                if (r + c) % p == 0:
                    lines.add(f"{p} | {k}*2^{n}{c:+d}")
    return lines


def run_program(name, text, extra=()):
    cwd = common.tempfile.mkdtemp(prefix="input-e2e-")
    with open(os.path.join(cwd, "terms.txt"), "w") as f:
        f.write(text)
    args = ["-p", PMIN, "-P", PMAX, "-i", "terms.txt", "-f", "factors.txt", "-q", "-a", "no", *extra]
    return common.run(name, args, cwd=cwd)


def require(name):
    try:
        common.program(name)
    except FileNotFoundError:
        raise unittest.SkipTest(f"{name} is not built in {common.BUILD_DIR}; input end-to-end tests skipped")


class Marlok(unittest.TestCase):
    def setUp(self):
        require("marlok")

    def check(self, text, sign, kmin, kmax, nmin, nend, extra=()):
        terms = self.terms[sign]
        res = run_program("marlok", text, extra)
        self.assertEqual(res.returncode, 0, res.stderr)
        want = brute_force(terms, [sign], kmin, kmax, nmin, nend)
        self.assertGreater(len(want), 10)
        self.assertEqual(common.factor_lines(res.file("factors.txt")), want)

    @classmethod
    def setUpClass(cls):
        cls.terms = {c: gen_terms(1001, 1999, 40, 100, 2, 1, [c]) for c in (1, -1)}

    def test_abcd_proth(self):
        self.check(proth_abcd(self.terms[1], "+"), 1, 1001, 1999, 40, 101)

    def test_abcd_riesel_from_the_file(self):
        self.check(proth_abcd(self.terms[-1], "-"), -1, 1001, 1999, 40, 101)

    def test_newpgen_riesel_255(self):
        self.check(newpgen(self.terms[-1], "P", "255"), -1, 1001, 1999, 40, 101)

    def test_newpgen_proth_narrowed(self):
        # -k 1200 -K 1800 round onto the odd grid as 1201 .. 1801.
        self.check(newpgen(self.terms[1], "P", "257"), 1, 1201, 1801, 40, 90,
                   ["-k", "1200", "-K", "1800", "-N", "90"])

    def test_all_range_options_read_abcd_without_scan(self):
        # Nothing is scanned, yet the sign comes from the file: a Riesel file
        # is sieved as Riesel without -R, a Proth file as Proth with it. A
        # NewPGen file is rejected as an ABCD file.
        args = ["-k", "1001", "-K", "1999", "-n", "40", "-N", "101"]
        self.check(proth_abcd(self.terms[-1], "-"), -1, 1001, 1999, 40, 101, args)
        self.check(proth_abcd(self.terms[1], "+"), 1, 1001, 1999, 40, 101, args + ["-R"])
        res = run_program("marlok", newpgen(self.terms[1], "P", "257"), args)
        self.assertEqual(res.returncode, -140 & 0xFF)
        self.assertIn("Invalid header in input file `terms.txt'", res.stderr)

    def test_mixed_or_unknown_signs_are_malformed(self):
        good = proth_abcd(self.terms[1], "+")
        lines = good.splitlines()
        at = next(i for i, l in enumerate(lines) if i > 100 and l.startswith("ABCD"))
        for sign, message in [("-", "its sign differs from the first header's"), ("*", "the sign must be + or -")]:
            bad = lines[:at] + [lines[at].replace("+1", sign + "1")] + lines[at + 1:]
            for extra in ([], ["-k", "1001", "-K", "1999", "-n", "40", "-N", "101"]):
                with self.subTest(sign=sign, extra=extra):
                    res = run_program("marlok", "\n".join(bad) + "\n", extra)
                    self.assertEqual(res.returncode, -140 & 0xFF)
                    self.assertIn(f"Invalid line {at + 1} in input file `terms.txt': {message}", res.stderr)

    def test_empty_line_inside_a_block_loses_no_term(self):
        # The scan and the reading pass agree: the whole file is sieved.
        lines = proth_abcd(self.terms[1], "+").splitlines()
        at = next(i for i, l in enumerate(lines) if i > 10 and not l.startswith("ABCD")
                  and not lines[i + 1].startswith("ABCD"))
        self.check("\n".join(lines[:at + 1] + [""] + lines[at + 1:]) + "\n", 1, 1001, 1999, 40, 101)

    def test_malformed_line_ends_the_file_with_a_warning(self):
        terms = sorted(self.terms[1], key=lambda t: (t[1], t[0]))
        head, tail = terms[:len(terms) // 2], terms[len(terms) // 2:]
        text = newpgen(head, "P", "257") + "12x 40\n" + "".join(f"{k} {n}\n" for k, n in tail)
        res = run_program("marlok", text)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn(f"Warning: malformed line {len(head) + 2} in input file `terms.txt': "
                      "it and the lines after it are not read", res.stderr)
        self.assertIn(f"Read {len(head)} terms from NewPGen format input file", res.stdout)
        self.assertEqual(common.factor_lines(res.file("factors.txt")),
                         brute_force(set(head), [1], 1001, 1999, 40, max(n for _, n in head) + 1))

    def test_bad_files(self):
        for text, message in [("garbage\n", "Invalid header in input file `terms.txt'"),
                              ("1000:P:1:2:2\n3 100\n", "Invalid header in input file `terms.txt'"),
                              ("1000:P:1:2:257\nx\n", "Invalid line 2 in input file `terms.txt'"),
                              # An n past 32 bits, not held at 2^32 - 1 (a table of 2^32 rows).
                              ("ABCD 3*2^$a+1 [100]\n4\n99999999999999999999\n",
                               "Invalid line 3 in input file `terms.txt': n is above 4294967295"),
                              ("1000:P:1:2:257\n3 100\n3 4294967296\n",
                               "Invalid line 3 in input file `terms.txt': n is above 4294967295"),
                              ("1000:P:1:2:257\n3 18446744073709551617\n",
                               "Invalid line 2 in input file `terms.txt': n is above 4294967295"),
                              # The file's own line, blank lines and the header counted.
                              ("1000:P:1:2:257\n3 100\n\n\n\n7 100\n8 100\n",
                               "Invalid line 7 in input file `terms.txt'\n"),
                              ("1000:P:1:2:257\n8 100\n", "Invalid line 2 in input file `terms.txt'\n")]:
            with self.subTest(text=text):
                res = run_program("marlok", text, ["--remaining=r.txt"])
                self.assertEqual(res.returncode, -140 & 0xFF)
                self.assertIn(message, res.stderr)
                self.assertIsNone(res.file("r.txt"))


class Gemlok(unittest.TestCase):
    def setUp(self):
        require("gemlok")

    @classmethod
    def setUpClass(cls):
        cls.terms = gen_terms(30003, 48003, 40, 100, 6, 3, [-1, 1])

    def check(self, text, kmin, kmax, nmin, nend, extra=()):
        res = run_program("gemlok", text, extra)
        self.assertEqual(res.returncode, 0, res.stderr)
        want = brute_force(self.terms, [-1, 1], kmin, kmax, nmin, nend)
        self.assertGreater(len(want), 10)
        self.assertEqual(common.factor_lines(res.file("factors.txt")), want)

    def test_abcd(self):
        self.check(twin_abcd(self.terms), 30003, 48003, 40, 101)

    def test_newpgen(self):
        self.check(newpgen(self.terms, "T", "3"), 30003, 48003, 40, 101)

    def test_abcd_narrowed(self):
        # -k 36000 -K 42000 round onto the grid 6a + 3 as 35997 .. 42003.
        self.check(twin_abcd(self.terms), 35997, 42003, 40, 101, ["-k", "36000", "-K", "42000"])

    def test_abcd_grid_selects_among_the_header_k(self):
        # The header states k = 6a + 3; -M and -s only choose among those k.
        # The remaining file keeps every candidate without a factor, those
        # off the grid (never sieved) among them.
        def run(text, terms, args):
            res = run_program("gemlok", text, args + ["--remaining=r.txt"])
            self.assertEqual(res.returncode, 0, res.stderr)
            got = common.factor_lines(res.file("factors.txt"))
            left = set(terms) - {(int(m[1]), int(m[2])) for m in
                                 (re.fullmatch(r"\d+ \| (\d+)\*2\^(\d+)[+-]1", l) for l in got)}
            self.assertIn(f"{len(terms)} candidates read, {len(terms) - len(left)} removed, {len(left)} written",
                          res.stderr)
            self.assertEqual(set(parse_twin_abcd(res.file("r.txt"))), left)
            return got

        # Two lines: 9*2^63+-1 and 9*2^200+-1 (a = 1), on and off the grid.
        example = ("ABCD (6*$a+3)*2^63+1 & (6*$a+3)*2^63-1 [1]\n"
                   "ABCD (6*$a+3)*2^200+1 & (6*$a+3)*2^200-1 [1]\n")
        pairs = [(9, 63), (9, 200)]
        for m, s in [(12, 3), (12, 9)]:
            with self.subTest(example=f"-M {m} -s {s}"):
                grid = [(k, n) for k, n in pairs if k % m == s]
                got = run(example, pairs, ["-p", 30000, "-P", 3000000, "-M", m, "-s", s])
                self.assertEqual(got, term_factors(grid, [-1, 1], 30000, 3000000))
        # A generated file, sieved on half of its k.
        grid = {(k, n) for k, n in self.terms if k % 12 == 3}
        want = brute_force(grid, [-1, 1], 30003, 48003, 40, 101)
        self.assertGreater(len(want), 10)
        self.assertLess(len(grid), len(self.terms))
        self.assertEqual(run(twin_abcd(self.terms), self.terms, ["-M", 12, "-s", 3]), want)

    def test_bad_files(self):
        for text, message in [
                ("ABCD (6*$a+3)*2^100+1 & (6*$a+3)*2^101-1 [5]\n", "Invalid header in input file `terms.txt'"),
                ("1000:T:0:2:1\n33 100\n", "Invalid header in input file `terms.txt'"),
                # An n past 32 bits, in a header or a term line, is refused,
                # not held at 2^32 - 1 (another candidate).
                ("ABCD (6*$a+3)*2^4294967290+1 & (6*$a+3)*2^4294967290-1 [10]\n5\n"
                 "ABCD (6*$a+3)*2^4294967296+1 & (6*$a+3)*2^4294967296-1 [10]\n5\n",
                 "Invalid line 3 in input file `terms.txt': n is above 4294967295"),
                ("1000:T:0:2:3\n33 100\n3 4294967296\n",
                 "Invalid line 3 in input file `terms.txt': n is above 4294967295"),
                ("1000:T:0:2:3\n\n33 100\n\n35 100\n", "Invalid line 5 in input file `terms.txt'\n")]:
            with self.subTest(text=text):
                res = run_program("gemlok", text, ["--remaining=r.txt"])
                self.assertEqual(res.returncode, -140 & 0xFF)
                self.assertIn(message, res.stderr)
                self.assertIsNone(res.file("r.txt"))


class DepthDefault(unittest.TestCase):
    """Without -p, a run starts where the input file says it was sieved to
    (a NewPGen header's first number); a file that records nothing (ABCD)
    starts at the default pmin, 3."""

    MID = 400_000

    def run_without_p(self, prog, text, extra=()):
        cwd = common.tempfile.mkdtemp(prefix="input-depth-")
        with open(os.path.join(cwd, "terms.txt"), "w") as f:
            f.write(text)
        return common.run(prog, ["-P", PMAX, "-i", "terms.txt", "-f", "factors.txt", "-q", "-a", "no", *extra],
                          cwd=cwd)

    def test_newpgen_depth_is_the_start(self):
        for prog, terms, signs, letter, kind in [
                ("marlok", gen_terms(1001, 1999, 40, 100, 2, 1, [1]), [1], "P", "257"),
                ("gemlok", gen_terms(30003, 48003, 40, 100, 6, 3, [-1, 1]), [-1, 1], "T", "3")]:
            with self.subTest(prog=prog):
                require(prog)
                text = newpgen(terms, letter, kind).replace("1000000007:", f"{self.MID}:", 1)
                res = self.run_without_p(prog, text)
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertIn(f"pmin not specified, starting at the input file's sieve depth: pmin = {self.MID}\n",
                              res.stderr)
                self.assertIn(f"Sieve started: {self.MID} <= p < {PMAX}", res.stderr)
                want = {l for l in brute_force(terms, signs, 0, 1 << 62, 40, 101) if int(l.split()[0]) >= self.MID}
                self.assertGreater(len(want), 10)
                self.assertEqual(common.factor_lines(res.file("factors.txt")), want)
                # -p still decides when given, without a word about the file.
                res = self.run_without_p(prog, text, ["-p", PMIN])
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertNotIn("sieve depth", res.stderr)
                self.assertIn(f"Sieve started: {PMIN} <= p < {PMAX}", res.stderr)

    def test_start_above_the_depth_is_warned(self):
        # -p above the depth the file records leaves the primes in between
        # unsearched: one line on standard error names both; the run and
        # its factors are as without it, and the remaining file keeps the
        # depth, as its rule says. A start at or below the depth, or a file
        # that records none, draws no such line.
        require("marlok")
        terms = gen_terms(1001, 1999, 40, 100, 2, 1, [1])
        warning = ("Warning: input file `terms.txt' was sieved to p={}, and this run starts at p={}: "
                   "the primes from {} to {} are not searched\n")
        for depth, text in [(PMIN - 1000, None), (PMIN, None), (PMIN + 1000, None), (0, None),
                            (None, proth_abcd(terms, "+"))]:
            with self.subTest(depth=depth):
                if text is None:
                    text = newpgen(terms, "P", "257").replace("1000000007:", f"{depth}:", 1)
                res = self.run_without_p("marlok", text, ["-p", PMIN, "--remaining=r.txt"])
                self.assertEqual(res.returncode, 0, res.stderr)
                gap = depth is not None and 0 < depth < PMIN
                self.assertEqual(res.stderr.count("was sieved to p="), 1 if gap else 0, res.stderr)
                if gap:
                    self.assertIn(warning.format(depth, PMIN, depth, PMIN), res.stderr)
                    self.assertEqual(res.file("r.txt").splitlines()[0], f"{depth}:P:1:2:257")
                    self.assertIn(f"sieve depth {depth} kept: this run started above it", res.stderr)
                want = brute_force(terms, [1], 0, 1 << 62, 40, 101)
                self.assertGreater(len(want), 10)
                self.assertEqual(common.factor_lines(res.file("factors.txt")), want)

    def test_files_that_record_no_depth(self):
        require("marlok")
        terms = gen_terms(1001, 1099, 40, 50, 2, 1, [1])
        for text in [proth_abcd(terms, "+"),  # the ABCD header records no depth
                     newpgen(terms, "P", "257").replace("1000000007:", "0:", 1)]:
            with self.subTest(text=text.splitlines()[0]):
                res = self.run_without_p("marlok", text)
                # The default pmin, 3, as before: here below kmax.
                self.assertEqual(res.returncode, 1, res.stderr)
                self.assertNotIn("sieve depth", res.stderr)
                self.assertIn("kmax < pmin is required", res.stderr)
        # A depth past the largest pmin cannot be gone on from.
        res = self.run_without_p("marlok", newpgen(terms, "P", "257").replace("1000000007:", f"{1 << 62}:", 1))
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertIn(f"The input file records a sieve depth of {1 << 62}, past the largest pmin {(1 << 62) - 1}: "
                      "give -p", res.stderr)


class FormHint(unittest.TestCase):
    def test_a_file_of_the_other_form_names_its_program(self):
        # The header failure stays as it is (status -140); a second line
        # says which program reads the file.
        twin = ("twin", "k*2^n-1 and k*2^n+1", "gemlok")
        proth = ("Proth/Riesel", "k*2^n+1 or k*2^n-1", "marlok")
        for prog, text, (form, numbers, reader) in [
                ("marlok", "ABCD (6*$a+3)*2^100+1 & (6*$a+3)*2^100-1 [5]\n2\n", twin),
                ("marlok", "1000:T:0:2:3\n33 100\n", twin),
                ("gemlok", "ABCD 3*2^$a-1 [100]\n4\n", proth),
                ("gemlok", "1000:P:1:2:257\n3 100\n", proth)]:
            with self.subTest(prog=prog, text=text):
                require(prog)
                res = run_program(prog, text)
                self.assertEqual(res.returncode, -140 & 0xFF)
                self.assertIn(f"Invalid header in input file `terms.txt'\nHint: `terms.txt' is a sieve file of the "
                              f"{form} form ({numbers}): {reader} reads it\n", res.stderr)


if __name__ == "__main__":
    unittest.main()
