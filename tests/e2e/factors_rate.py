"""The factor rate and the stop rules by factor rate, end to end on marlok
with an input file: a run that a rule stops ends with status 0, says which
rule fired, keeps its checkpoint at the point reached and holds exactly the
reference's factors below it; its remaining file is the input less the
candidates those factors eliminate, with the NewPGen depth raised to that
point. A run without the rule continues from the checkpoint to the full
reference set, and its status lines and statistics show factor rates and
candidate counts that agree with the factors printed and the times shown.

The input holds the candidates of the reference's factor lines and a few
hundred without a factor in the range; the reference applies the programs'
small-prime rule, so the extra candidates are ones without an odd prime
factor below 2^15, and the reference's lines are then every factor of the
input in the range."""
import os
import random
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
from factors_lib import parse_factor_line, reference  # noqa: E402

PMIN, PMAX = 10**9, 1080 * 10**6
KMIN, KMAX, NMIN, NMAX = 499999000, 500000000, 1, 2000
# A narrow k window below pmin/2: about n/2 steps per prime, a run of
# seconds (the window of the rule is a quarter of a second).
ARGS = ["-p", PMIN, "-P", PMAX, "-a", "no", "-t", "1", "-i", "in.txt", "-f", "factors.txt", "-r", "1"]
WINDOW = ["--stop-window=0.004"]  # minutes: 0.24 seconds
CHUNK = 2 * 8192 * 8  # numbers of the range in one chunk of the default size

RATE = re.compile(r"(\d+(?:\.\d)?) (factors/sec|sec/factor) \((\d+) in (\d+\.\d\d) sec\)")
STATUS = re.compile(r"p=(\d+), .* done\. (?:ETA [^,]*, )?(" + RATE.pattern + r")(?:, (\d+) candidates left)?"
                    r"(?:, [^,]+ left)?  ")


def odd_primes_below(limit):
    flags = bytearray([1]) * limit
    flags[:2] = b"\0\0"
    for i in range(2, int(limit ** 0.5) + 1):
        if flags[i]:
            flags[i * i::i] = bytearray(len(range(i * i, limit, i)))
    return [q for q in range(3, limit) if flags[q]]


def survivors(taken, count, seed=21):
    """count candidates (k, n) of the run's grid, none in taken, without an
    odd prime factor below 2^15 (other than the number itself)."""
    small = odd_primes_below(1 << 15)
    rng = random.Random(seed)
    out = set()
    while len(out) < count:
        k, n = rng.randrange(KMIN + 1, KMAX, 2), rng.randrange(NMIN + 1, NMAX)
        v = (k << n) + 1
        if (k, n) not in taken and all(v % q or v == q for q in small):
            out.add((k, n))
    return out


def newpgen(terms, depth):
    lines = [f"{depth}:P:1:2:257"] + [f"{k} {n}" for k, n in sorted(terms, key=lambda t: (t[1], t[0]))]
    return "\n".join(lines) + "\n"


def candidates(lines):
    return {(f[1], f[2]) for f in map(parse_factor_line, lines)}


def rate_value(text):
    """(value, unit, factors, seconds) of a rate text, after checking that
    the value is the factors over the seconds as printed (rounded)."""
    m = RATE.fullmatch(text)
    assert m, text
    value, unit, factors, seconds = float(m.group(1)), m.group(2), int(m.group(3)), float(m.group(4))
    assert factors > 0, text
    tol = 0.05 if "." in m.group(1) else 0.5
    lo, hi = factors / (seconds + 0.005), factors / max(seconds - 0.005, 1e-9)
    if unit == "sec/factor":
        lo, hi = 1 / hi, 1 / lo
    assert lo - tol <= value <= hi + tol, f"{text}: not {factors} over {seconds} seconds"
    assert (unit == "factors/sec") == (factors / seconds >= 1) or lo <= 1 <= hi, text
    return value, unit, factors, seconds


class RuleStop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        common.program("marlok")
        cls.ref = reference(["-p", str(PMIN), "-P", str(PMAX), "-k", str(KMIN), "-K", str(KMAX),
                             "-n", str(NMIN), "-N", str(NMAX)])
        cls.factored = candidates(cls.ref)
        cls.extra = survivors(cls.factored, 300)
        cls.terms = cls.factored | cls.extra

    def test_rule_stops_then_a_run_without_it_completes(self):
        self.assertGreater(len(self.ref), 300)
        # Rules that fire on any machine: a rate below 10^9 factors per
        # second, above a microsecond per factor.
        rules = [("--stop-fps=1e9", "--stop-fps", "1e+09"), ("--stop-spf=1e-6", "--stop-spf", "1e-06")]
        for rule, name, value in rules:
            with self.subTest(rule=rule):
                cwd = tempfile.mkdtemp(prefix="factors-rate-")
                with open(os.path.join(cwd, "in.txt"), "w") as f:
                    f.write(newpgen(self.terms, PMIN))
                first = common.run("marlok", ARGS + WINDOW + [rule, "--remaining=out.txt"], cwd=cwd)
                self.assertEqual(first.returncode, 0, first.stderr)
                m = re.search(rf"Stop rule {name}={re.escape(value)} fired at ([^:]*): sieved up to p=(\d+); "
                              r"the checkpoint is kept", first.stderr)
                self.assertTrue(m, first.stderr)
                # A window without factors fires both rules too (a slow
                # build may find none in its last quarter second).
                empty = re.fullmatch(r"no factors in (\d+\.\d\d) sec", m.group(1))
                seconds = float(empty.group(1)) if empty else rate_value(m.group(1))[3]
                self.assertGreaterEqual(seconds, 0.24)  # one whole window
                stop = int(m.group(2))
                self.assertLess(stop, PMAX)
                self.assertIn(f"\nSieve incomplete: {PMIN} <= p < {stop}\n", first.stderr)
                self.assertRegex(first.file(f"mkcheck{PMIN}.txt"), rf"^pmin={PMIN},p={stop},")
                below = sorted(line for line in self.ref if parse_factor_line(line)[0] < stop)
                self.assertTrue(below, "the rule fired before the first factor")
                self.assertEqual(sorted(common.factor_lines(first.file("factors.txt"))), below)
                self.assertEqual(len(first.file("factors.txt").splitlines()), len(below))  # no repeats
                rest = first.file("out.txt").splitlines()
                self.assertEqual(rest[0], f"{stop}:P:1:2:257")
                got = [tuple(map(int, line.split())) for line in rest[1:]]
                self.assertEqual(sorted(got), sorted(self.terms - candidates(below)))

                again = common.run("marlok", ARGS + ["--remaining=out2.txt"], cwd=cwd)
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertIn(f"Resuming from checkpoint p={stop} in mkcheck{PMIN}.txt\n", again.stderr)
                self.assertIn(f"\nSieve complete: {PMIN} <= p < {PMAX}\n", again.stderr)
                self.assertNotIn("Stop rule", again.stderr)
                self.assertIsNone(again.file(f"mkcheck{PMIN}.txt"))
                lines = again.file("factors.txt").splitlines()
                self.assertEqual(sorted(lines), sorted(self.ref))  # each line once
                rest = again.file("out2.txt").splitlines()
                self.assertEqual(rest[0], f"{PMAX}:P:1:2:257")
                self.assertEqual(sorted(tuple(map(int, line.split())) for line in rest[1:]), sorted(self.extra))
                self.check_status_lines(again.stdout, stop)
                self.check_statistics(again.stderr, [line for line in self.ref if parse_factor_line(line)[0] >= stop])

    def check_status_lines(self, stdout, start):
        """The rate of each status line of a run resumed at start, over the
        whole run (shorter than the window), against the factor lines printed
        before it; the candidates left against the reference's lines below
        its p, counting those found before the resume."""
        printed = []
        reports = 0
        for line in stdout.splitlines():
            if parse_factor_line(line):
                printed.append(line)
                continue
            m = STATUS.fullmatch(line)
            if not m:
                continue
            reports += 1
            p = int(m.group(1))
            _, _, factors, seconds = rate_value(m.group(2))
            # The k-th report comes at least k report periods after the start.
            self.assertGreaterEqual(seconds, reports - 0.005, line)
            # Every factor counted was printed first; every factor of a prime
            # below the chunk in work (and the up to five primes of a batch
            # carried over from the chunk before) was counted.
            done = [l for l in self.ref if start <= parse_factor_line(l)[0] < p - 2 * CHUNK]
            self.assertLessEqual(len(done), factors, line)
            self.assertLessEqual(factors, len(printed), line)
            left = int(m.group(7))
            earlier = [l for l in self.ref if parse_factor_line(l)[0] < start]
            self.assertLessEqual(left, len(self.terms) - len(candidates(earlier + done)), line)
            self.assertGreaterEqual(left, len(self.terms) - len(candidates(earlier + printed)), line)
        self.assertGreater(reports, 0, "no status line: the run was too short for the test")

    def check_statistics(self, stderr, found):
        sieve = float(re.search(r"Elapsed time: [\d.]+ sec\. \([\d.]+ init \+ ([\d.]+) sieve\)", stderr).group(1))
        m = re.search(r"\nFactor rate: (.*)\n", stderr)
        self.assertTrue(m, stderr)
        _, _, factors, seconds = rate_value(m.group(1))
        self.assertEqual(factors, len(found))
        self.assertAlmostEqual(seconds, sieve, delta=0.011)


if __name__ == "__main__":
    unittest.main(verbosity=2)
