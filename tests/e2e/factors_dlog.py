"""The discrete-log kernels (SIEVE_KERNEL=dlog) end to end: their factors
equal the brute-force reference's on few-k searches (one k, a few k,
Riesel, twin, an input file with gaps in n), and their whole output (the
factors file, the count and checksum) equals the walk's, byte for byte, on
seeded random few-k ranges up to 2^62 on one thread; with three threads the
factor sets agree. auto chooses them for one k over a long n range and
keeps the walk for many k."""
import math
import os
import random
import re
import unittest

import common
from factors_lib import FactorCase, is_prime, reference, run_case

DLOG_LINE = "Using dlog kernel (forced by SIEVE_KERNEL)"
DLOG = {"SIEVE_KERNEL": "dlog"}
SMALL_PRIMORIAL = math.prod(q for q in range(3, 32768, 2) if is_prime(q))

# (name, program, arguments, least reference lines)
REFERENCE_CASES = [
    ("one_k", "marlok", "-p 1e5 -P 2e6 -k 1201 -K 1201 -n 100 -N 5000", 30),
    ("a_few_k", "marlok", "-p 1e5 -P 1e6 -k 1201 -K 1219 -n 100 -N 5000", 200),
    ("riesel", "marlok", "-p 1e5 -P 1e6 -k 1201 -K 1219 -n 100 -N 5000 -R", 200),
    ("one_k_small_p", "marlok", "-p 100 -P 200000 -k 3 -K 3 -n 1 -N 20000", 30),
    ("twin", "gemlok", "-p 1e5 -P 1e6 -k 3 -K 27 -n 100 -N 5000", 100),
    ("twin_odd_grid", "gemlok", "-p 1e5 -P 1e6 -k 1 -K 9 -M 2 -s 1 -n 10 -N 5000", 100),
]


class DlogReference(FactorCase):
    pass


for name, prog, args, least in REFERENCE_CASES:
    def test(self, prog=prog, args=args, least=least):
        self.assert_case(prog, args.split(), least, env=DLOG, stderr_lines=[DLOG_LINE])
    test.__doc__ = f"{prog} {args}"
    setattr(DlogReference, "test_" + name, test)


def walk_kernel():
    """The walk's best kernel here: AVX2 where the processor has it."""
    probe = common.run("marlok", ["-p", "1e9", "-P", "1000001000", "-k", "3", "-K", "3", "-n", "100", "-N", "200"],
                       env={"SIEVE_KERNEL": "avx2"})
    return "avx2" if probe.returncode == 0 else "auto"


def run(prog, args, kernel, threads=1, cwd=None):
    env = {"SIEVE_KERNEL": kernel}
    return common.run(prog, args + ["-t", str(threads), "-c", "0", "-a", "no"], env=env, cwd=cwd)


def factors(prog, res):
    return res.file(("mk" if prog == "marlok" else "gk") + "factors.txt") or ""


def summary(res):
    """The count and checksum line of a run."""
    m = re.search(r"^count=.*$", res.stdout + res.stderr, re.M)
    return m.group(0) if m else None


def random_cases(rng, count):
    cases = []
    for _ in range(count):
        prog = rng.choice(["marlok", "gemlok"])
        bits = rng.randint(14, 61)
        pmin = rng.randint(1 << bits, 2 << bits) | 1
        step = 6 if prog == "gemlok" else 2
        kmin = rng.randrange(1, max(2, min(pmin >> 4, 10**6)), step) + (2 if prog == "gemlok" else 0)
        kmax = kmin + step * rng.randint(0, 5)
        nmin = rng.randint(1, 60)
        nmax = nmin + rng.randint(0, 30000)
        args = ["-p", str(pmin), "-P", str(min(pmin + 3000 * bits, 1 << 62)), "-k", str(kmin), "-K", str(kmax),
                "-n", str(nmin), "-N", str(nmax), "-Q", "1000000"]
        if prog == "marlok" and rng.random() < 0.5:
            args.append("-R")
        cases.append((prog, args))
    return cases


class DlogAgainstWalk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.walk = walk_kernel()

    def test_random_ranges_byte_for_byte(self):
        lines = 0
        for prog, args in random_cases(random.Random(20270102), 16):
            with self.subTest(" ".join([prog] + args)):
                want, got = run(prog, args, self.walk), run(prog, args, "dlog")
                self.assertEqual((want.returncode, got.returncode), (0, 0), got.stderr[-300:])
                self.assertIn(DLOG_LINE, got.stderr)
                self.assertEqual(factors(prog, want), factors(prog, got))
                self.assertEqual(summary(want), summary(got))
                self.assertIsNotNone(summary(got))
                lines += factors(prog, got).count("\n")
        self.assertGreater(lines, 100, "the random ranges find factors at all")

    def test_threads_same_factor_set(self):
        for prog, args in [("marlok", "-p 1e6 -P 3e6 -k 1 -K 9 -n 10 -N 20000"),
                           ("gemlok", "-p 1e6 -P 3e6 -k 3 -K 33 -n 10 -N 20000")]:
            args = args.split()
            want, got = run(prog, args, self.walk, threads=3), run(prog, args, "dlog", threads=3)
            a, b = common.factor_lines(factors(prog, want)), common.factor_lines(factors(prog, got))
            self.assertGreater(len(a), 100)
            self.assertEqual(sorted(a), sorted(b), f"{prog} {' '.join(args)} -t 3")

    def test_auto_chooses_by_k_count(self):
        # One k over a long n range: the discrete-log kernels, and their
        # line names both estimates; 4,400 k: the walk, its line unchanged.
        few = run("marlok", "-p 1e12 -P 1000000100000 -k 1201 -K 1201 -n 100 -N 2000000".split(), "auto")
        self.assertEqual(few.returncode, 0, few.stderr[-300:])
        self.assertRegex(few.stderr, r"Using dlog kernel \(1 k over 100\.\.2000000: estimated [0-9.]+ us per "
                                     r"prime, the \S+ kernel [0-9.]+ us\)\n")
        many = run("marlok", "-p 1e12 -P 1000000100000 -k 1201 -K 9999 -n 100 -N 2000000".split(), "auto")
        self.assertEqual(many.returncode, 0, many.stderr[-300:])
        self.assertNotIn("dlog", many.stderr)
        self.assertEqual(len(re.findall(r"^Using \S+ kernel$", many.stderr, re.M)), 1, many.stderr[-300:])


def abcd(terms, sign):
    """An ABCD file of (k, n) terms of the Proth/Riesel form."""
    out, last = [], {}
    for k, n in sorted(terms):
        out.append(f"ABCD {k}*2^$a{sign}1 [{n}]" if k not in last else str(n - last[k]))
        last[k] = n
    return "\n".join(out) + "\n"


class DlogInputFile(unittest.TestCase):
    def test_file_with_gaps(self):
        # Two k, every other block of 500 n left out, and only terms free
        # of small factors, as a sieved file holds them.
        pmin, pmax, sign = 100000, 1000000, -1
        terms = {(k, n) for k in (1203, 1207) for n in range(200, 6000)
                 if (n // 500) % 2 == 0 and math.gcd((k << n) + sign, SMALL_PRIMORIAL) == 1}
        args = ["-i", "t.abcd", "-p", str(pmin), "-P", str(pmax)]
        runs = {}
        for kernel in ("dlog", walk_kernel()):
            cwd = common.tempfile.mkdtemp(prefix="dlog-input-")
            with open(os.path.join(cwd, "t.abcd"), "w") as f:
                f.write(abcd(terms, "-"))
            runs[kernel] = run("marlok", args, kernel, cwd=cwd)
            self.assertEqual(runs[kernel].returncode, 0, runs[kernel].stderr[-300:])
        got = factors("marlok", runs["dlog"])
        self.assertEqual(got, factors("marlok", runs[walk_kernel()]))
        ref = reference(["-p", str(pmin), "-P", str(pmax), "-k", "1203", "-K", "1207", "-n", "200", "-N", "6001",
                         "-R"])
        # The reference applies the small-factor rule of a range search;
        # the file's terms are a subset of those, so its lines on the terms
        # are the file run's lines.
        want = [line for line in ref
                if (lambda m: (int(m.group(1)), int(m.group(2))) in terms)(re.search(r"\| (\d+)\*2\^(\d+)", line))]
        self.assertGreater(len(want), 20)
        self.assertEqual(common.factor_lines(got), set(want))


if __name__ == "__main__":
    unittest.main(verbosity=2)
