"""Both programs on primes near 2^61 and just below 2^62, where residues
need all 62 bits and a residue left in [p, 2p) would lose or invent factors.
So few natural factors exist there that the k windows are placed on the
solutions k*2^n+c = p of one exponent n (k = (p-c)/2^n for the primes of
the range with exactly n factors 2 in p-c), which gives hundreds of lines."""
import unittest

from factors_lib import FactorCase, add_cases


class WideFactors(FactorCase):
    pass


# p in [2^62 - 4e5, 2^62) and in [2^61 - 2e5, 2^61 + 2e5).
P62 = "-p 4611686018426987904 -P 4611686018427387904"
P61 = "-p 2305843009213493952 -P 2305843009213893952"

add_cases(WideFactors, [
    # k ~ 2^58 = p/2^4: nstep 4, big step.
    ("below_2_62_big_step_proth", "marlok",
     P62 + " -k 288230376151686744 -K 288230376151711744 -n 1 -N 100 -a no", 400),
    # k ~ 2^57 = p/2^5 (k*2^5 - 1 = p): nstep 5.
    ("below_2_62_big_step_riesel", "marlok",
     P62 + " -k 144115188075843372 -K 144115188075855872 -n 1 -N 100 -R -a no", 200),
    # k ~ 2^60 = p/4: nstep 2, the standard walk; the alternate one is not
    # eligible for so large a kmax, so -a yes changes nothing.
    ("below_2_62_walk_a_no", "marlok",
     P62 + " -k 1152921504606746976 -K 1152921504606846976 -n 1 -N 100 -a no", 1500),
    ("below_2_62_walk_a_yes", "marlok",
     P62 + " -k 1152921504606746976 -K 1152921504606846976 -n 1 -N 100 -a yes", 1500),
    # Small k and p just below 2^62 (nstep 46): no factor exists here; the
    # programs must not invent one.
    ("below_2_62_small_k", "marlok",
     "-p 4611686018427287903 -P 4611686018427387903 -k 1 -K 100000 -n 1 -N 300 -a no", 0),
    # Across 2^61: k ~ p/16 (nstep 4) and k ~ p/2 (nstep 1).
    ("across_2_61_big_step_proth", "marlok",
     P61 + " -k 144115188075843372 -K 144115188075868373 -n 1 -N 100 -a no", 400),
    ("across_2_61_walk_proth", "marlok",
     P61 + " -k 1152921504606746976 -K 1152921504606946977 -n 1 -N 100 -a no", 3000),
    ("across_2_61_walk_riesel", "marlok",
     P61 + " -k 1152921504606746976 -K 1152921504606946977 -n 1 -N 100 -R -a no", 3000),
    # gemlok: k ~ p/64 (nstep 6) and k ~ p/8 (nstep 3), both members.
    ("below_2_62_twin", "gemlok",
     P62 + " -k 72057594037921686 -K 72057594037927936 -n 1 -N 100", 100),
    ("across_2_61_twin", "gemlok",
     P61 + " -k 288230376151686744 -K 288230376151736745 -n 1 -N 100", 800),
])


if __name__ == "__main__":
    unittest.main(verbosity=2)
