"""Both programs on primes near 2^61 and just below 2^62, where residues
need all 62 bits and a residue left in [p, 2p) would lose or invent factors.

So few natural factors exist there that the k windows are placed on chosen
multiples: for an exponent n and an odd m with no prime factor below 2^15,
every prime p of the range with m*p = c (mod 2^n) divides the candidate
k*2^n+c = m*p with k = (m*p - c)/2^n, and these k lie in one narrow window
around m*p/2^n. Such a candidate is composite and free of small factors, so
each of those primes gives a reportable line. k < p needs m < 2^n, and
m > 2^15 then needs n >= 16: one number in 2^n of the p range is on the
class, and about one in 43 of those is prime (half of them with odd k), so
the p ranges are 10^8 wide for some tens of lines per case.

The windows on the candidates k*2^n+c = p itself (k = (p-c)/2^n, hundreds of
primes) must now give nothing at all: such a candidate is the prime itself,
never a factor of it."""
import unittest

from factors_lib import FactorCase, add_cases, is_prime, run_case


class WideFactors(FactorCase):
    pass


TOP = 1 << 62
MID = 1 << 61
WIDE = 10**8  # p range of the multiple cases


def multiple_case(pmin, pmax, n, m, c, below=3):
    """Options for the window of the candidates m*p = k*2^n+c, p in
    [pmin, pmax), with the n range [n - below, n] (nmax = n + 1 is never
    reported)."""
    assert m % 2 == 1 and m > 1 << 15 and m < 1 << n
    assert all(m % q for q in range(3, 1 << 15, 2))
    kmin = (m * pmin - c) >> n
    kmax = ((m * pmax - c) >> n) + 1
    assert kmax < pmin
    return f"-p {pmin} -P {pmax} -k {kmin} -K {kmax} -n {n - below} -N {n + 1}"


# Prime multipliers just above 2^15 and near 2^16 (no factor below 2^15).
M1, M2, M3 = 32771, 49157, 65521
B62 = (TOP - WIDE, TOP)
A61 = (MID - WIDE // 2, MID + WIDE // 2)

add_cases(WideFactors, [
    # n = 18: k ~ p*m/2^18 in [p/8, p/4): nstep 3, big step.
    ("below_2_62_big_step_proth", "marlok", multiple_case(*B62, 18, M1, +1) + " -a no", 6),
    ("below_2_62_big_step_riesel", "marlok", multiple_case(*B62, 18, M2, -1) + " -R -a no", 10),
    # n = 16: k in [p/2, p): nstep 1, the standard walk; the alternate one
    # is not eligible for so large a kmax, so -a yes changes nothing.
    ("below_2_62_walk_a_no", "marlok", multiple_case(*B62, 16, M2, +1) + " -a no", 40),
    ("below_2_62_walk_a_yes", "marlok", multiple_case(*B62, 16, M2, +1) + " -a yes", 40),
    # n = 17: k in [p/4, p/2): nstep 2, the standard walk.
    ("below_2_62_walk_riesel", "marlok", multiple_case(*B62, 17, M3, -1, below=1) + " -R -a no", 15),
    # Small k and p just below 2^62 (nstep 46): no factor exists here; the
    # programs must not invent one.
    ("below_2_62_small_k", "marlok",
     "-p 4611686018427287903 -P 4611686018427387903 -k 1 -K 100000 -n 1 -N 300 -a no", 0),
    # Across 2^61.
    ("across_2_61_big_step_proth", "marlok", multiple_case(*A61, 18, M2, +1) + " -a no", 9),
    ("across_2_61_walk_proth", "marlok", multiple_case(*A61, 16, M3, +1) + " -a no", 35),
    ("across_2_61_walk_riesel", "marlok", multiple_case(*A61, 16, M1, -1) + " -R -a no", 35),
    # gemlok, both members, on the grid of all odd k (-M 2 -s 1) so that
    # k need not be 3 mod 6 as well: n = 18 gives nstep 3.
    ("below_2_62_twin", "gemlok", multiple_case(*B62, 18, M1, +1) + " -M 2 -s 1", 20),
    ("across_2_61_twin", "gemlok", multiple_case(*A61, 18, M3, -1) + " -M 2 -s 1", 12),
])


# Windows on k = (p - c)/2^n for the primes of a 4e5-wide range with
# exactly n factors 2 in p - c: each holds hundreds of candidates equal to
# their own prime.
SELF_CASES = [
    # k ~ 2^58 = p/2^4, nstep 4.
    ("below_2_62_self_big_step", "marlok",
     "-p 4611686018426987904 -P 4611686018427387904 -k 288230376151686744 "
     "-K 288230376151711744 -n 1 -N 100 -a no", 4, +1),
    # k ~ p/2, nstep 1, Riesel.
    ("across_2_61_self_walk_riesel", "marlok",
     "-p 2305843009213493952 -P 2305843009213893952 -k 1152921504606746976 "
     "-K 1152921504606946977 -n 1 -N 100 -R -a no", 1, -1),
    # gemlok: k ~ p/8, nstep 3, k = 3 mod 6.
    ("across_2_61_self_twin", "gemlok",
     "-p 2305843009213493952 -P 2305843009213893952 -k 288230376151686744 "
     "-K 288230376151736745 -n 1 -N 100", 3, +1),
]


class SelfCandidates(unittest.TestCase):
    """The program's factors file and the reference are both empty for a
    window whose only solutions are candidates equal to their prime."""


def add_self_cases(cls, cases):
    for name, prog, args, n, c in cases:
        def test(self, prog=prog, args=args, n=n, c=c):
            argv = args.split()
            opt = dict(zip(argv[::2], argv[1::2]))
            pmin, pmax = int(opt["-p"]), int(opt["-P"])
            kmin, kmax = int(opt["-k"]), int(opt["-K"])
            step = 6 if prog == "gemlok" else 2
            first = kmin - kmin % step + step // 2  # 3 mod 6 or 1 mod 2
            own = [k for k in range(first, kmax + 1, step)
                   if pmin <= (k << n) + c < pmax and is_prime((k << n) + c)]
            self.assertGreater(len(own), 100, "the window holds too few self-candidates")
            problems, lines, nwant = run_case(prog, argv)
            self.assertEqual(problems, [])
            self.assertEqual(nwant, 0, "the reference reports self-candidates")
            self.assertEqual(lines, [], "the program reports self-candidates")
        test.__doc__ = f"{prog} {args}"
        setattr(cls, "test_" + name, test)


add_self_cases(SelfCandidates, SELF_CASES)


if __name__ == "__main__":
    unittest.main(verbosity=2)
