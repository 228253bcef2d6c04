"""End-to-end tests of the primes a run hands to the search: the count and
sum of the count line, and of the primes the stub search hooks received,
equal an independent reference, for several thread counts and sieve
geometries, far up the range, and with the sieving primes limited by -Q."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import common  # noqa: E402
from driver_reference import odd_primes, sieve_survivors  # noqa: E402


def probe(args):
    return common.run("driver_probe", args, timeout=240)


def hooks_totals(result):
    m = re.search(r"^stub: fini p=\d+ hooks saw (\d+) primes, sum 0x([0-9a-f]{16})$", result.stderr, re.M)
    assert m, result.stderr
    return int(m.group(1)), int(m.group(2), 16)


class Counts(unittest.TestCase):
    def check_run(self, args, reference, nthreads):
        r = probe(args + ["-t", nthreads])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.count_line(), reference)
        # Every prime reached the hooks exactly once, the remainders of
        # fewer than six included.
        self.assertEqual(hooks_totals(r), reference)
        started = sorted(int(i) for i in re.findall(r"Thread (\d+) starting\n", r.stderr))
        completed = sorted(int(i) for i in re.findall(r"\nThread (\d+) completed", r.stderr))
        self.assertEqual(started, list(range(nthreads)))
        self.assertEqual(completed, list(range(nthreads)))
        self.assertIn("\nSieve complete: ", r.stderr)
        self.assertIsNone(r.file("mkcheck.txt" if "-p" not in args else f"mkcheck{args[args.index('-p') + 1]}.txt"))
        return r

    def test_small_ranges_many_geometries(self):
        cases = [
            # (pmin, pmax, extra options, thread counts)
            (3, 2_000_000, [], [1, 2]),
            (3, 2_000_000, ["-B", "3000", "-C", "100"], [1, 2, 7, 128]),
            (1_000_001, 3_000_000, ["-B", "5000", "-C", "136", "--blocks", "3"], [2, 7]),
            (1000, 1_500_001, ["-B", "1024", "--blocks=4"], [128]),  # even pmin, odd pmax
            (1009, 200_000, ["-B", "1200", "-C", "24"], [7]),  # pmin prime: included
        ]
        for pmin, pmax, extra, thread_counts in cases:
            reference = odd_primes(pmin, pmax)
            for n in thread_counts:
                with self.subTest(pmin=pmin, pmax=pmax, extra=extra, threads=n):
                    self.check_run(["-p", pmin, "-P", pmax] + extra, reference, n)

    def test_default_pmin_and_tiny_ranges(self):
        self.check_run(["-P", "500000"], odd_primes(3, 500000), 2)
        # A range inside one chunk: one worker gets it, the others find the
        # end at once and end as completed.
        for pmin, pmax in [(3, 4), (3, 5), (1_000_000, 1_000_002), (1_000_003, 1_000_034)]:
            with self.subTest(pmin=pmin, pmax=pmax):
                self.check_run(["-p", pmin, "-P", pmax], odd_primes(pmin, pmax), 7)

    def test_windows_far_up(self):
        cases = [
            ("1e12", "1000001e6", 10**12, 10**12 + 10**6, ["-C", "1000"], 7),
            ("1e15", "1000000001e6", 10**15, 10**15 + 10**6, ["-B", "65000", "-C", "2024"], 2),
        ]
        for ptext, Ptext, pmin, pmax, extra, n in cases:
            with self.subTest(pmin=ptext):
                self.check_run(["-p", ptext, "-P", Ptext] + extra, odd_primes(pmin, pmax), n)

    def test_limited_sieving_primes(self):
        # With -Q the survivors include composites: the odd numbers without
        # an odd prime factor up to max(qmax, 61).
        cases = [
            (1_000_000, 1_200_000, "100", 100, 2),
            (3, 100_000, "10", 61, 1),  # the 17 primes up to 61 always sieve
            (3, 300_000, "3b5", 96, 7),
        ]
        for pmin, pmax, qtext, bound, n in cases:
            with self.subTest(pmin=pmin, qmax=qtext):
                reference = sieve_survivors(pmin, pmax, bound)
                self.assertNotEqual(reference, odd_primes(pmin, pmax))
                self.check_run(["-p", pmin, "-P", pmax, "-Q", qtext], reference, n)


class TopOfTheRange(unittest.TestCase):
    def test_window_just_below_2_to_the_62(self):
        pmax = 1 << 62
        pmin = pmax - 10**6
        reference = odd_primes(pmin, pmax)
        r = probe(["-p", pmin, "-P", "1b62", "-t", 4, "-C", "4000"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.count_line(), reference)
        self.assertEqual(hooks_totals(r), reference)


if __name__ == "__main__":
    unittest.main()
