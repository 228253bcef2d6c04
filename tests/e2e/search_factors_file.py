"""End-to-end tests of the factors file of marlok and gemlok: every factor
is written once, echoed unless -q, counted in "Found N factors"; on a full
device (-f /dev/full) every factor is reported as UNSAVED on standard error
and the run still ends normally; a single prime in a padded partial batch
gives its factors once each."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

RANGE = ["-p", "1e6", "-P", "11e5", "-k", "3", "-K", "999", "-n", "20", "-N", "2000", "-a", "no"]
FOUND_RE = re.compile(r"^Found (\d+) factors?$", re.M)


def found(stdout):
    counts = FOUND_RE.findall(stdout)
    return int(counts[-1]) if counts else None


UNSAVED_RE = re.compile(r"UNSAVED: (\d+ \| \d+\*2\^\d+[+-]1)\n")


def unsaved_lines(stderr):
    # Driver lines such as the thread end lines leave the cursor on their
    # own line, so an unsaved factor may follow one on the same line.
    return UNSAVED_RE.findall(stderr)


class FactorsFile(unittest.TestCase):
    programs = {"marlok": "mkfactors.txt", "gemlok": "gkfactors.txt"}

    def reference_run(self, program, extra=()):
        r = common.run(program, RANGE + list(extra))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = (r.file(self.programs[program]) or "").splitlines()
        return r, lines

    def test_written_once_echoed_and_counted(self):
        for program in self.programs:
            with self.subTest(program=program):
                r, lines = self.reference_run(program)
                self.assertGreater(len(lines), 50)
                self.assertEqual(len(lines), len(set(lines)), "a factor was written twice")
                self.assertEqual(set(lines), common.factor_lines("\n".join(lines)))
                self.assertEqual(common.factor_lines(r.stdout), set(lines))
                self.assertEqual(found(r.stdout), len(lines))

                q = common.run(program, RANGE + ["-q"])
                self.assertEqual(q.returncode, 0, q.stderr)
                self.assertEqual(common.factor_lines(q.stdout), set())
                self.assertEqual(sorted(q.file(self.programs[program]).splitlines()), sorted(lines))
                self.assertEqual(found(q.stdout), len(lines))

    def test_full_device_reports_every_factor_as_unsaved(self):
        for program in self.programs:
            with self.subTest(program=program):
                _, lines = self.reference_run(program)
                for threads in ("1", "3"):
                    r = common.run(program, RANGE + ["-f", "/dev/full", "-t", threads])
                    # Lost factors make the run fail, though the range was sieved.
                    self.assertEqual(r.returncode, 1, r.stderr[-2000:])
                    unsaved = unsaved_lines(r.stderr)
                    self.assertEqual(sorted(unsaved), sorted(lines))
                    # Nothing is echoed as if it had been saved.
                    self.assertEqual(common.factor_lines(r.stdout), set())
                    self.assertEqual(found(r.stdout), len(lines))
                    self.assertIn("Sieve complete", r.stderr)

    def test_single_prime_in_a_padded_batch(self):
        # A range holding one prime reaches the kernel as one live slot and
        # five padding copies; its factors must appear once each.
        for program in self.programs:
            with self.subTest(program=program):
                _, lines = self.reference_run(program)
                by_p = {}
                for line in lines:
                    by_p.setdefault(int(line.split(" ")[0]), []).append(line)
                p, mine = max(by_p.items(), key=lambda item: len(item[1]))
                args = list(RANGE)
                args[1], args[3] = str(p), str(p + 1)
                r = common.run(program, args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.count_line()[0], 1)
                got = r.file(self.programs[program]).splitlines()
                self.assertEqual(sorted(got), sorted(mine))
                self.assertEqual(found(r.stdout), len(mine))


if __name__ == "__main__":
    unittest.main()
