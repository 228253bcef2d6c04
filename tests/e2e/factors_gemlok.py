"""gemlok end to end: both members k*2^n-1 and k*2^n+1, compared line for
line with the brute-force reference (each member with its own small-factor
test), and the small-P error where the big-step kernel does not apply."""
import os
import tempfile
import unittest

import common
from factors_lib import SMALL_P_ERROR, FactorCase, add_cases, read_lines


class GemlokFactors(FactorCase):
    def test_small_p_error(self):
        """nstep <= 2 (pmin <= 4*kmax, or at most two n values): the run
        stops with the small-P error and status 1 before any factor."""
        cases = [
            "-p 40000 -P 50000 -k 3 -K 19999 -n 1 -N 60",   # pmin <= 4*kmax
            "-p 40000 -P 50000 -k 3 -K 10004 -n 1 -N 60",   # kmax 10005 on the grid: nstep 2
            "-p 1e6 -P 105e4 -k 3 -K 999 -n 50 -N 50",      # nmin = nmax: nstep 1
            "-p 1e6 -P 105e4 -k 3 -K 999 -n 50 -N 51",      # two n values: nstep 2
            "-p 1e6 -P 105e4 -k 3 -K 999 -n 50 -N 50 -t 4 -C 16",
        ]
        # -a no spares the start-up benchmark; the twin kernel ignores it.
        for args in cases:
            with self.subTest(args=args):
                with tempfile.TemporaryDirectory(prefix="sieve-factors-") as cwd:
                    res = common.run("gemlok", args.split() + ["-a", "no", "-q", "-f", "factors.txt"],
                                     cwd=cwd)
                    lines = read_lines(os.path.join(cwd, "factors.txt"))
                self.assertEqual(res.returncode, 1, res.stderr)
                self.assertIn(SMALL_P_ERROR + "\n", res.stderr)
                self.assertEqual(lines, [])
                self.assertNotIn("Found", res.stdout)


add_cases(GemlokFactors, [
    # The worked example: 38 solutions reach the candidate check, none is
    # reported (p below 2^15 divides its own candidate).
    ("worked_example", "gemlok", "-p 500 -P 600 -k 3 -K 99 -n 10 -N 38 -a no", 0),
    ("big_step", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -a no", 300),
    # kmin 5 is rounded down onto the grid, to 3.
    ("kmin_off_grid", "gemlok", "-p 1e6 -P 105e4 -k 5 -K 999 -n 3 -N 2000 -a no", 300),
    ("nmin_below_nstep_odd_blocks", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 3 -N 2000 -a no", 300),
    ("nmin_below_nstep_even_blocks", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 3 -N 2003 -a no", 300),
    ("default_nmin", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -N 300 -a no", 40),
    ("short_n_range_nstep3", "gemlok", "-p 1e6 -P 12e5 -k 3 -K 99999 -n 100 -N 102 -a no", 80),
    # nstep 3 at pmin = 40000: kmax 9999 (9999 on the grid).
    ("nstep3_at_the_border", "gemlok", "-p 40000 -P 50000 -k 3 -K 9999 -n 1 -N 60 -a no", 300),
    # -M 2 alone: modshift 3 is not below 2 and becomes 1 (all odd k).
    ("grid_2", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 2 -a no", 600),
    ("grid_12_9", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 12 -s 9 -a no", 120),
    ("grid_4_3", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 4 -a no", 300),
    # Even k only: the twin kernel finds odd k only, so nothing is reported.
    ("grid_4_2_even_only", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -M 4 -s 2 -a no", 0),
])


if __name__ == "__main__":
    unittest.main(verbosity=2)
