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


def reportable(s, p, k, n, c, odd_only):
    if not (s.kmin_grid <= k <= s.kmax_grid) or k % s.modulus != s.modshift:
        return False
    if odd_only and k % 2 == 0:
        return False
    x = k * 2**n + c
    if x == p:  # a prime candidate is not its own factor
        return False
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
                    if k < p and reportable(s, p, k, n, c, odd_only):
                        out.add(f"{p} | {k}*2^{n}{c:+d}")
    return out


def model_by_cofactor(prog, args, odd_only=False):
    """The factor lines for a program's arguments found from the candidate
    side, for p ranges too wide to walk prime by prime. Every line has
    k*2^n + c = m*p with an integer cofactor m in [xmin/pmax, xmax/pmin];
    m = 1 is the prime itself and a factor of m below 2^15 divides the
    candidate, so only the other m can give a line. For such an m (odd, as
    the candidate is), m*p = c (mod 2^n) puts p on one residue class mod
    2^n, walked here over the p range. Fit for k windows that are narrow
    against p/2^n, where each n has few m."""
    s = Setup(prog, args.split())
    assert s.nmin >= 1
    signs = (-1, 1) if s.twin else (s.sign,)
    out = set()
    for n in range(s.nmin, s.nmax):
        step = 2**n
        for c in signs:
            xmin, xmax = s.kmin_grid * step + c, s.kmax_grid * step + c
            mlo, mhi = max(2, -(-xmin // (s.pmax - 1))), xmax // s.pmin
            assert mhi - mlo < 10**4, "k window too wide for the cofactor model"
            for m in range(mlo, mhi + 1):
                if m % 2 == 0 or any(m % q == 0 for q in SMALL_PRIMES):
                    continue
                r = c * pow(m, -1, step) % step
                lo, hi = max(s.pmin, -(-xmin // m)), min(s.pmax - 1, xmax // m)
                for p in range(lo + (r - lo) % step, hi + 1, step):
                    k = (m * p - c) >> n
                    if is_prime(p) and k < p and reportable(s, p, k, n, c, odd_only):
                        out.add(f"{p} | {k}*2^{n}{c:+d}")
    return out


def ref(prog, args, odd_only=False, direct=False):
    s = Setup(prog, args.split())
    extra = ["--direct"] if direct else []
    return reference(reference_args(s, args.split()) + extra, odd_only=odd_only)


T62 = 2**62
T32 = 2**32
WIDE = 10**8


def multiple_window(pmin, pmax, m, n, c):
    """-p -P -k -K for the window of the candidates k*2^n + c = m*p, p in
    [pmin, pmax): every prime of the range with m*p = c (mod 2^n) has its
    k = (m*p - c)/2^n there. With m odd, above 2^15 and free of factors
    below it, and n = 16, about one prime in 2^15 gives a reportable line."""
    return f"-p {pmin} -P {pmax} -k {(m * pmin - c) >> n} -K {((m * pmax - c) >> n) + 1}"


# (program, arguments, odd k only, fewest lines, model). The prime model
# walks every prime of the range; the cofactor model walks the candidates,
# for p ranges near 2^62 wide enough to hold some tens of lines.
CASES = [
    ("marlok", "-p 40000 -P 42000 -k 1 -K 19999 -n 1 -N 40", False, 100, model),
    ("marlok", "-p 40000 -P 42000 -k 1 -K 19999 -n 1 -N 40 -R", False, 100, model),
    ("marlok", "-p 40000 -P 42000 -k 1 -K 19999 -n 1 -N 40 -M 1", False, 200, model),
    ("marlok", "-p 40000 -P 42000 -k 1 -K 19999 -n 1 -N 40 -M 1", True, 100, model),
    ("marlok", "-p 40000 -P 42000 -k 1 -K 19999 -n 1 -N 40 -M 4 -s 2", False, 50, model),
    ("marlok", "-p 40000 -P 42000 -k 2 -K 19998 -n 1 -N 40 -M 6 -s 5", False, 20, model),
    ("marlok", "-p 1e6 -P 1002e3 -k 3 -K 999 -N 100", False, 1, model),        # nmin 28
    ("gemlok", "-p 1e6 -P 1004e3 -k 3 -K 999 -n 1 -N 300", False, 5, model),
    ("gemlok", "-p 40000 -P 41000 -k 3 -K 9999 -n 1 -N 40 -M 2", False, 50, model),
    # Across 2^32, where the reference's primality test changes; 65537^2
    # lies in the range. The k window [2^31, 2^31 + 2^28] catches the
    # solution of about one (p, n) in 16, and for n >= 17 its candidates
    # are m*p with cofactors m above 2^15.
    ("marlok", f"-p {T32 - 20000} -P {T32 + 300000} -k {2**31} -K {2**31 + 2**28} -n 1 -N 30",
     False, 700, model),
    # Just below 2^62, on windows of candidates m*p.
    ("marlok", multiple_window(T62 - WIDE, T62, 32771, 16, +1) + " -n 1 -N 30", False, 30, model_by_cofactor),
    ("marlok", multiple_window(T62 - WIDE, T62, 49157, 16, -1) + " -n 1 -N 30 -R", False, 30,
     model_by_cofactor),
    ("gemlok", multiple_window(T62 - WIDE, T62, 65521, 16, +1) + " -n 1 -N 30", False, 30, model_by_cofactor),
]


class ReferenceChecks(unittest.TestCase):
    def test_against_python_model(self):
        for prog, args, odd_only, min_lines, find in CASES:
            with self.subTest(prog=prog, args=args, odd_only=odd_only):
                got = ref(prog, args, odd_only)
                self.assertEqual(len(got), len(set(got)), "repeated lines")
                want = find(prog, args, odd_only)
                self.assertGreaterEqual(len(want), min_lines)
                self.assertEqual(sorted(set(got) ^ want)[:10], [])

    def test_against_every_k(self):
        # Candidates below 2^15*p are never reportable (their cofactor m is
        # 1 or has a small factor): n runs to 80 so that k*2^n gets past that.
        for prog, args in [("marlok", "-p 33000 -P 33400 -k 1 -K 3000 -n 1 -N 80"),
                           ("marlok", "-p 33000 -P 33400 -k 1 -K 3000 -n 1 -N 80 -R -M 1"),
                           ("gemlok", "-p 33000 -P 33400 -k 1 -K 3000 -n 1 -N 80")]:
            with self.subTest(prog=prog, args=args):
                want = model(prog, args, every_k=True)
                self.assertGreaterEqual(len(want), 10)
                self.assertEqual(set(ref(prog, args)), want)

    def test_incremental_walk_matches_direct(self):
        """2^-n mod p halved from one n to the next against 2^-n computed
        from scratch (power and inverse) for every n."""
        for prog, args in [("marlok", "-p 1e6 -P 101e4 -k 3 -K 999 -n 1 -N 500"),
                           ("marlok", "-p 40000 -P 45000 -k 1 -K 19999 -n 1 -N 60 -R"),
                           ("gemlok", multiple_window(T62 - WIDE, T62, 32771, 16, +1) + " -n 1 -N 40")]:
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
