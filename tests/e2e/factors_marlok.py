"""marlok end to end: the factors file of each case must hold exactly the
lines of the brute-force reference, each a true divisibility, each once,
and as many as the "Found" line counts. The table covers the big-step
kernel, both small-P walks, other residue grids and the n-range corners."""
import unittest

from factors_lib import FactorCase, add_cases


class MarlokFactors(FactorCase):
    pass


# (name, program, arguments, fewest reference lines the case must have).
# Primes below 2^15 always divide their candidate by a prime below 2^15,
# so ranges meant to report factors start above 32768.
add_cases(MarlokFactors, [
    # The worked example: 16 solutions reach the candidate check and none is
    # reported (n = nmax, a factor 3, or p itself below 2^15).
    ("worked_example_proth", "marlok", "-p 500 -P 600 -k 1 -K 99 -n 10 -N 38 -a no", 0),
    ("worked_example_riesel", "marlok", "-p 500 -P 600 -k 1 -K 99 -n 10 -N 38 -R -a no", 0),
    # Big step (nstep 10): pmin far above kmax.
    ("big_step_proth", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -a no", 300),
    ("big_step_riesel", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -R -a no", 300),
    # nmin below nstep, with an odd and an even number of blocks below nstart.
    ("nmin_below_nstep_odd_blocks", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 3 -N 2000 -a no", 300),
    ("nmin_below_nstep_even_blocks", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 3 -N 2003 -a no", 300),
    # nstep lowered to the length of the n range (4 -> 3 and 6 -> 5): one block.
    ("short_n_range_nstep3", "marlok", "-p 1e6 -P 12e5 -k 3 -K 99999 -n 100 -N 102 -a no", 80),
    ("short_n_range_nstep5", "marlok", "-p 1e6 -P 12e5 -k 3 -K 19999 -n 100 -N 104 -a no", 30),
    # No -n: nmin = 2*lg(pmin) - lg(kmax) - 1 = 28.
    ("default_nmin", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -N 300 -a no", 30),
    # pmin = 40000: kmax 9999 still gives nstep 3 (big step), kmax 10000
    # (10001 on the grid) gives nstep 2 (small-P walk).
    ("nstep3_at_the_walk_border", "marlok", "-p 40000 -P 50000 -k 1 -K 9999 -n 1 -N 60 -a no", 450),
    ("nstep2_standard_walk", "marlok", "-p 40000 -P 50000 -k 1 -K 10000 -n 1 -N 60 -a no", 450),
    ("nstep2_alternate_walk", "marlok", "-p 40000 -P 50000 -k 1 -K 10000 -n 1 -N 60 -a yes", 450),
    # Both small-P walks on primes below 2^15: every solution has p itself
    # as a small factor, so none may be reported.
    ("tiny_primes_standard_walk", "marlok", "-p 1000 -P 20000 -k 1 -K 999 -n 1 -N 200 -a no", 0),
    ("tiny_primes_alternate_walk", "marlok", "-p 1000 -P 20000 -k 1 -K 999 -n 1 -N 200 -a yes", 0),
    # Both small-P walks, pmin <= 4*kmax (nstep 1).
    ("standard_walk_proth", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 1 -N 60 -a no", 900),
    ("alternate_walk_proth", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 1 -N 60 -a yes", 900),
    ("standard_walk_riesel", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 1 -N 60 -R -a no", 900),
    ("alternate_walk_riesel", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 1 -N 60 -R -a yes", 900),
    # Other grids. -M 1 and -M 4 -s 2 admit even k: only the alternate walk
    # reports them; the standard walk and the big step report the odd ones.
    ("grid_6_1_big_step", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 6 -s 1 -a no", 60),
    ("grid_4_3_big_step", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 4 -s 3 -a no", 150),
    ("grid_3_2_big_step", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 3 -s 2 -a no", 60),
    ("grid_1_big_step", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 1 -a no", 300),
    ("grid_1_alternate_walk", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 1 -N 60 -M 1 -a yes", 2100),
    ("grid_1_standard_walk", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 1 -N 60 -M 1 -a no", 900),
    ("grid_4_2_alternate_walk", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 1 -N 60 -M 4 -s 2 -a yes", 450),
    ("grid_4_2_standard_walk", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 1 -N 60 -M 4 -s 2 -a no", 0),
    # -M 4 -s 5: no k mod 4 equals 5, nothing is ever reported.
    ("grid_shift_above_modulus", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 4 -s 5 -a no", 0),
    # nmin = nmax: n = nmax is never reported, so nothing is.
    ("nmin_equals_nmax_standard", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 50 -N 50 -a no", 0),
    ("nmin_equals_nmax_alternate", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 50 -N 50 -a yes", 0),
    ("nmin_equals_nmax_big_p", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 50 -N 50 -a no", 0),
    # Two n values (nstep 2 although pmin is far above kmax): only nmin counts.
    ("two_n_values", "marlok", "-p 1e6 -P 12e5 -k 3 -K 99999 -n 100 -N 101 -a no", 30),
    # kmin and kmax off the grid are rounded onto it (2 -> 3, 998 -> 999).
    ("k_range_rounded", "marlok", "-p 1e6 -P 105e4 -k 2 -K 998 -n 1 -N 2000 -a no", 300),
])


if __name__ == "__main__":
    unittest.main(verbosity=2)
