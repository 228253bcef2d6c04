"""Checks of the brute-force reference itself, against a model written here
in Python with exact integers (its own primality test, its own 2^-n mod p
by pow, trial division of the whole candidate by the small primes), and
against a plain search over every k of a tiny range. The end-to-end factor
tests are only as good as this oracle."""
import subprocess
import unittest

import common
from factors_lib import Setup, is_prime, reference, reference_args

SMALL_PRIMES = [q for q in range(3, 32768, 2) if is_prime(q)]


def reportable(s, k, n, c, odd_only):
    if not (s.kmin_grid <= k <= s.kmax_grid) or k % s.modulus != s.modshift:
        return False
    if odd_only and k % 2 == 0:
        return False
    x = k * 2**n + c
    return all(x % q != 0 for q in SMALL_PRIMES)


def model(prog, args, odd_only=False, every_k=False):
    """The factor lines for a program's arguments; every_k tries each k of
    the grid instead of solving for it (tiny ranges only)."""
    s = Setup(prog, args.split())
    signs = (-1, 1) if s.twin else (s.sign,)
    out = set()
    for p in range(s.pmin | 1, s.pmax, 2):
        if not is_prime(p):
            continue
        for n in range(s.nmin, s.nmax):
            t = pow(2, n, p)
            for c in signs:
                if every_k:
                    ks = [k for k in range(s.kmin_grid, s.kmax_grid + 1) if (k * t + c) % p == 0]
                else:
                    ks = [(-c * pow(t, -1, p)) % p]
                for k in ks:
                    if k < p and reportable(s, k, n, c, odd_only):
                        out.add(f"{p} | {k}*2^{n}{c:+d}")
    return out


def ref(prog, args, odd_only=False, direct=False):
    s = Setup(prog, args.split())
    extra = ["--direct"] if direct else []
    return reference(reference_args(s, args.split()) + extra, odd_only=odd_only)


T62 = 2**62
T32 = 2**32

CASES = [
    ("marlok", "-p 40000 -P 42000 -k 1 -K 19999 -n 1 -N 40", False, 100),
    ("marlok", "-p 40000 -P 42000 -k 1 -K 19999 -n 1 -N 40 -R", False, 100),
    ("marlok", "-p 40000 -P 42000 -k 1 -K 19999 -n 1 -N 40 -M 1", False, 200),
    ("marlok", "-p 40000 -P 42000 -k 1 -K 19999 -n 1 -N 40 -M 1", True, 100),
    ("marlok", "-p 40000 -P 42000 -k 1 -K 19999 -n 1 -N 40 -M 4 -s 2", False, 50),
    ("marlok", "-p 40000 -P 42000 -k 2 -K 19998 -n 1 -N 40 -M 6 -s 5", False, 20),
    ("marlok", "-p 1e6 -P 1002e3 -k 3 -K 999 -N 100", False, 1),        # nmin 28
    ("gemlok", "-p 1e6 -P 1004e3 -k 3 -K 999 -n 1 -N 300", False, 5),
    ("gemlok", "-p 40000 -P 41000 -k 3 -K 9999 -n 1 -N 40 -M 2", False, 50),
    # Across 2^32, where the reference's primality test changes, with k
    # windows on the solutions k*2^4 + 1 = p; 65537^2 lies in the range.
    ("marlok", f"-p {T32 - 20000} -P {T32 + 300000} -k {(T32 - 20000) // 16} -K {(T32 + 300000) // 16}"
               " -n 1 -N 30", False, 500),
    # Just below 2^62.
    ("marlok", f"-p {T62 - 20000} -P {T62} -k {(T62 - 20000) // 16} -K {T62 // 16} -n 1 -N 30", False, 20),
    ("marlok", f"-p {T62 - 20000} -P {T62} -k {(T62 - 20000) // 4} -K {T62 // 4} -n 1 -N 30 -R", False, 50),
    ("gemlok", f"-p {T62 - 20000} -P {T62} -k {(T62 - 20000) // 8} -K {T62 // 8} -n 1 -N 30", False, 20),
]


class ReferenceChecks(unittest.TestCase):
    def test_against_python_model(self):
        for prog, args, odd_only, min_lines in CASES:
            with self.subTest(prog=prog, args=args, odd_only=odd_only):
                got = ref(prog, args, odd_only)
                self.assertEqual(len(got), len(set(got)), "repeated lines")
                want = model(prog, args, odd_only)
                self.assertGreaterEqual(len(want), min_lines)
                self.assertEqual(sorted(set(got) ^ want)[:10], [])

    def test_against_every_k(self):
        for prog, args in [("marlok", "-p 33000 -P 33400 -k 1 -K 3000 -n 1 -N 30"),
                           ("marlok", "-p 33000 -P 33400 -k 1 -K 3000 -n 1 -N 30 -R -M 1"),
                           ("gemlok", "-p 33000 -P 33400 -k 1 -K 3000 -n 1 -N 30")]:
            with self.subTest(prog=prog, args=args):
                want = model(prog, args, every_k=True)
                self.assertGreater(len(want), 0)
                self.assertEqual(set(ref(prog, args)), want)

    def test_incremental_walk_matches_direct(self):
        """2^-n mod p halved from one n to the next against 2^-n computed
        from scratch (power and inverse) for every n."""
        for prog, args in [("marlok", "-p 1e6 -P 101e4 -k 3 -K 999 -n 1 -N 500"),
                           ("marlok", "-p 40000 -P 45000 -k 1 -K 19999 -n 1 -N 60 -R"),
                           ("gemlok", f"-p {T62 - 4000} -P {T62} -k {(T62 - 4000) // 8} -K {T62 // 8}"
                                      " -n 1 -N 40")]:
            with self.subTest(prog=prog, args=args):
                fast = ref(prog, args)
                self.assertGreater(len(fast), 0)
                self.assertEqual(fast, ref(prog, args, direct=True))

    def test_worked_examples(self):
        """The worked example's solutions divide their candidates and none
        is reported: (547, 61, 38) has n = nmax, 59*2^34+1 is divisible by
        3, and p = 503 < 2^15 divides 45*2^32+1 itself."""
        for p, k, n in [(547, 61, 38), (521, 59, 34), (503, 45, 32)]:
            self.assertEqual((k * 2**n + 1) % p, 0)
        self.assertEqual((59 * 2**34 + 1) % 3, 0)
        for prog, args in [("marlok", "-p 500 -P 600 -k 1 -K 99 -n 10 -N 38"),
                           ("marlok", "-p 500 -P 600 -k 1 -K 99 -n 10 -N 38 -R"),
                           ("gemlok", "-p 500 -P 600 -k 3 -K 99 -n 10 -N 38")]:
            with self.subTest(prog=prog, args=args):
                self.assertEqual(ref(prog, args), [])
                self.assertEqual(model(prog, args), set())

    def test_rejects_what_the_programs_reject(self):
        for args, message in [
            ("-p 1000 -P 2000 -k 10 -K 5 -N 10", "kmin <= kmax is required"),
            ("-p 1000 -P 2000 -k 1 -K 1000 -N 10", "kmax < pmin is required"),
            ("-p 1e12 -P 2e12 -k 1 -K 206158430209 -n 1 -N 10", "kmax-kmin < 3*2^36 is required"),
            ("-p 1000 -P 2000 -k 1 -K 10 -n 20 -N 10", "nmin <= nmax is required"),
            ("-p 1000 -P 2000 -k 1 -K 10", "kmin, kmax and nmax are required"),
            ("-p 2000 -P 2000 -k 1 -K 10 -N 10", "pmax must be greater than pmin"),
            ("-p 1.5e3 -P 2000 -k 1 -K 10 -N 10", "bad value"),
        ]:
            with self.subTest(args=args):
                p = subprocess.run([common.program("sieve_reference")] + args.split(),
                                   capture_output=True, text=True)
                self.assertEqual(p.returncode, 1)
                self.assertIn(message, p.stderr)
                self.assertEqual(p.stdout, "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
