"""Factors with several worker threads, small chunks and checkpoints every
second: the same lines as the reference, each once, counted exactly; and
ranges whose last batch of primes is partial, where a padded batch must not
report its last prime's factors more than once. And standard output while
workers print factor lines and the main thread reports continuously: no
line holds both."""
import re
import unittest

import common
from factors_lib import FactorCase, Setup, add_cases, is_prime, parse_factor_line, reference, reference_args


class ThreadFactors(FactorCase):
    def test_partial_last_batch(self):
        """A range of m primes (m not a multiple of 6) whose last prime has
        factors: the last batch is partial and padded, and each factor of
        that prime must still appear once and be counted once."""
        cases = [
            ("marlok", "-k 3 -K 999 -n 1 -N 2000 -a no"),
            ("marlok", "-k 1 -K 19999 -n 1 -N 60 -a yes"),
            ("marlok", "-k 1 -K 19999 -n 1 -N 60 -a no"),
            ("gemlok", "-k 3 -K 999 -n 1 -N 2000 -a no"),
        ]
        for prog, rest in cases:
            base = "-p 40000 -P 50000" if "19999" in rest else "-p 1e6 -P 105e4"
            args = base.split() + rest.split()
            lines = reference(reference_args(Setup(prog, args), args))
            # The largest prime with a line, and pmin giving m primes up to it.
            last = max(parse_factor_line(line)[0] for line in lines)
            for m, threads in ((1, 1), (5, 1), (7, 1), (13, 2), (23, 4)):
                pmin, seen = last, 0
                while True:
                    if is_prime(pmin):
                        seen += 1
                        if seen == m:
                            break
                    pmin -= 1
                args = f"-p {pmin} -P {last + 1} {rest} -t {threads}"
                with self.subTest(prog=prog, args=args):
                    self.assert_case(prog, args.split(), 1)

    def test_factor_lines_and_status_lines_stay_apart(self):
        """Four workers printing tens of thousands of factor lines while
        the main thread reports on every turn (-r 0): each line of the
        output is a whole factor line or a whole status line, and the
        factor lines are those of the factors file."""
        r = common.run("marlok", "-p 1e6 -P 4e6 -k 3 -K 2001 -n 10 -N 2000 -t 4 -r 0".split())
        self.assertEqual(r.returncode, 0, r.stderr)
        status = re.compile(r"p=\d+, [^|]* done\. [^|]*  ")
        lines = r.stdout.splitlines()
        start = [i for i, line in enumerate(lines) if line.startswith("marlok initialized: ")]
        self.assertEqual(len(start), 1, r.stdout[:1000])
        body = lines[start[0] + 1:-1]
        mixed = [line for line in body if not (parse_factor_line(line) or status.fullmatch(line))]
        self.assertEqual(mixed[:3], [])
        printed = [line for line in body if parse_factor_line(line)]
        self.assertGreater(len(printed), 10000)
        self.assertGreater(len(body) - len(printed), 10)  # status lines
        self.assertEqual(lines[-1], f"Found {len(printed)} factors")
        self.assertEqual(sorted(printed), sorted(r.file("mkfactors.txt").splitlines()))


add_cases(ThreadFactors, [
    ("big_step_1_thread", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -a no -t 1", 300),
    ("big_step_8_threads", "marlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -a no -t 8 -C 16", 300),
    ("big_step_riesel_8_threads", "marlok",
     "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -R -a no -t 8 -C 32", 300),
    ("standard_walk_8_threads", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 1 -N 60 -a no -t 8 -C 16", 900),
    ("alternate_walk_8_threads", "marlok", "-p 40000 -P 50000 -k 1 -K 19999 -n 1 -N 60 -a yes -t 8 -C 16", 900),
    ("alternate_walk_grid_1_8_threads", "marlok",
     "-p 40000 -P 50000 -k 1 -K 19999 -n 1 -N 60 -M 1 -a yes -t 8 -C 16", 2100),
    ("twin_1_thread", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -a no -t 1", 300),
    ("twin_8_threads", "gemlok", "-p 1e6 -P 105e4 -k 3 -K 999 -n 1 -N 2000 -a no -t 8 -C 16", 300),
    # Runs of more than a second with checkpoints every second: the workers
    # also flush partial batches at each checkpoint rendezvous. A narrow k
    # window just below pmin/2 (small-P walk) or pmin/8 (nstep 3) keeps the
    # factors few while every prime costs the programs about n/2 or n/3 steps.
    ("walk_checkpoints_2_threads", "marlok",
     "-p 1e9 -P 106e7 -k 499999000 -K 500000000 -n 1 -N 2000 -a no -t 2 -C 64 -c 1", 100),
    ("twin_checkpoints_2_threads", "gemlok",
     "-p 1e9 -P 101e7 -k 124999000 -K 125000000 -n 1 -N 2000 -a no -t 2 -C 64 -c 1", 25),
])


if __name__ == "__main__":
    unittest.main(verbosity=2)
