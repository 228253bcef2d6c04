"""Helpers of the end-to-end factor tests: run marlok or gemlok on a case,
read its factors file, and compare it with the brute-force reference
(sieve_reference), checking every line with exact integers on the way."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

FACTOR_RE = re.compile(r"(\d+) \| (\d+)\*2\^(\d+)([+-]1)")
FOUND_RE = re.compile(r"^Found (\d+) factor(s?)$", re.M)
NSTEP_RE = re.compile(r"nstart=(\d+), nstep=(\d+)$", re.M)
SMALL_P_ERROR = "Error: twin searching not implemented for such a small P."

# Options of the programs that take a value and are not search options of
# the reference (driver options and -a, -f).
DRIVER_VALUE_OPTIONS = {"-t", "-C", "-c", "-r", "-B", "-Q", "-z", "-a", "-f", "--blocks"}


def parse_num(text):
    """A number in the programs' syntax: decimal, 0x hex, leading-0 octal,
    then one of the suffixes k m g t p, K M G T P, eN or bN."""
    m = re.fullmatch(r"(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)(.*)", text)
    if not m:
        raise ValueError(text)
    v = int(m.group(1), 0) if not re.fullmatch(r"0[0-7]+", m.group(1)) else int(m.group(1), 8)
    suffix = m.group(2)
    if suffix == "":
        return v
    if suffix in ("k", "m", "g", "t", "p"):
        return v << (10 * ("kmgtp".index(suffix) + 1))
    if suffix in ("K", "M", "G", "T", "P"):
        return v * 1000 ** ("KMGTP".index(suffix) + 1)
    if suffix[0] in "eEbB":
        e = int(suffix[1:], 0)
        return v * (10 if suffix[0] in "eE" else 2) ** e
    raise ValueError(text)


def is_prime(n):
    """Deterministic Miller-Rabin for n < 3.3e24."""
    if n < 2:
        return False
    bases = (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37)
    for b in bases:
        if n % b == 0:
            return n == b
    d, r = n - 1, 0
    while d % 2 == 0:
        d //= 2
        r += 1
    for b in bases:
        x = pow(b, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def lg(x):
    return x.bit_length() - 1 if x >= 2 else 0


class Setup:
    """The search parameters that a program derives from its options, worked
    out here from the rules of the command line and the search set-up."""

    def __init__(self, prog, args):
        self.twin = prog == "gemlok"
        self.modulus, self.modshift = (6, 3) if self.twin else (2, 1)
        self.sign = 1
        self.alt = None  # -a not given
        self.pmin = 3
        self.pmax = None
        self.kmin = self.kmax = self.nmin = self.nmax = None
        it = iter(args)
        for a in it:
            if a == "-R":
                self.sign = -1
            elif a == "-q":
                pass
            elif a in DRIVER_VALUE_OPTIONS:
                v = next(it)
                if a == "-a":
                    self.alt = {"y": True, "n": False}.get(v[:1].lower(), self.alt)
            else:
                v = next(it)
                if a == "-p":
                    self.pmin = parse_num(v)
                elif a == "-P":
                    self.pmax = parse_num(v)
                elif a == "-k":
                    self.kmin = parse_num(v)
                elif a == "-K":
                    self.kmax = parse_num(v)
                elif a == "-n":
                    self.nmin = parse_num(v)
                elif a == "-N":
                    self.nmax = parse_num(v)
                elif a == "-M":
                    self.modulus = parse_num(v)
                    if self.modshift >= self.modulus:
                        self.modshift = self.modulus // 2
                elif a == "-s":
                    self.modshift = parse_num(v)
                else:
                    raise ValueError(f"option {a} unknown to the test")
        if self.pmax is None:
            self.pmax = self.pmin + 10**9
        if self.nmin is None:
            self.nmin = 2 * lg(self.pmin) - lg(self.kmax) - 1
        m, s = self.modulus, self.modshift
        self.kmin_grid = m * (self.kmin // m) + s
        self.kmax_grid = m * (self.kmax // m) + s
        j = 1
        while self.kmax_grid << j < self.pmin:
            j += 1
        self.nstep = min(j, self.nmax - self.nmin + 1)
        if self.nstep > 2:
            self.nstart = self.nmin + self.nstep * ((self.nmax - self.nmin) // self.nstep)
        else:
            self.nstart = self.nmin
        limit = self.kmax_grid + 1
        while limit << 32 <= self.pmax:
            limit <<= 1
        self.alt_eligible = limit <= 0xFFFFFFFF
        # The alternate walk runs for marlok's small-P ranges when chosen and
        # eligible; it is the only algorithm that hands on even k.
        self.small_p = self.nstep <= 2
        self.use_alt = self.alt_eligible and self.alt is True
        self.all_k = (not self.twin) and self.small_p and self.use_alt
        self.grid_has_even = any((self.modulus * i + s) % 2 == 0 for i in range(2)) and s < m


def reference_args(setup, args):
    """The reference's command line for a program's arguments."""
    out = []
    it = iter(args)
    for a in it:
        if a in DRIVER_VALUE_OPTIONS:
            next(it)
        elif a != "-q":
            out.append(a)
    if setup.twin:
        out.append("--twin")
    return out


_reference_cache = {}


def reference(args, odd_only=False):
    """The reference's factor lines (a list, in its order) for its arguments;
    kept for cases of one script that share a range."""
    cmd = common.command("sieve_reference") + list(args) + (["--odd-only"] if odd_only else [])
    key = tuple(cmd)
    if key not in _reference_cache:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
        if p.returncode != 0:
            raise RuntimeError(f"sieve_reference {' '.join(args)} failed: {p.stderr.strip()}")
        _reference_cache[key] = p.stdout.splitlines()
    return list(_reference_cache[key])


def parse_factor_line(line):
    m = FACTOR_RE.fullmatch(line)
    if not m:
        return None
    return int(m.group(1)), int(m.group(2)), int(m.group(3)), int(m.group(4))


def line_problems(lines, setup):
    """Problems with single lines: malformed, p not a prime of the range, a
    sign the form does not have, or p not dividing k*2^n+c."""
    problems = []
    for line in lines:
        f = parse_factor_line(line)
        if f is None:
            problems.append(f"malformed line {line!r}")
            continue
        p, k, n, c = f
        if not (setup.pmin <= p < setup.pmax):
            problems.append(f"{line}: p outside [{setup.pmin}, {setup.pmax})")
        if not setup.twin and c != setup.sign:
            problems.append(f"{line}: wrong sign for this run")
        if (k * pow(2, n, p) + c) % p != 0:
            problems.append(f"{line}: p does not divide k*2^n{c:+d}")
        elif not is_prime(p):
            problems.append(f"{line}: p is not prime")
    return problems


def compare(lines, setup, ref_args):
    """Compares a factors file's lines with the reference; returns problems.
    Odd k must match the reference exactly. Even k must match it exactly
    where the alternate walk runs; elsewhere the algorithms are not meant to
    find even k, so any that appear must at least be reference lines."""
    problems = []
    got = set(lines)
    full = set(reference(ref_args))
    odd = {line for line in full if parse_factor_line(line)[1] % 2 == 1}
    if setup.all_k or not setup.grid_has_even:
        want, got_cmp = full, got
    else:
        want = odd
        got_cmp = {line for line in got if (parse_factor_line(line) or (0, 1))[1] % 2 == 1}
        even = got - got_cmp
        # Only the small-P standard walk of marlok may hand on an even k (from
        # the tail of a pair, where it tests every n); the big-step kernels
        # of both programs see odd k only.
        if even and (setup.twin or not setup.small_p):
            problems.append(f"{len(even)} even-k lines from an odd-k-only algorithm, "
                            f"e.g. {sorted(even)[:5]}")
        stray = sorted(line for line in even if line not in full)
        if stray:
            problems.append(f"{len(stray)} even-k lines not in the reference, e.g. {stray[:5]}")
    missing = sorted(want - got_cmp)
    extra = sorted(got_cmp - want)
    if missing:
        problems.append(f"{len(missing)} reference lines missing, e.g. {missing[:8]}")
    if extra:
        problems.append(f"{len(extra)} lines not in the reference, e.g. {extra[:8]}")
    return problems, len(want)


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line for line in f.read().splitlines() if line != ""]


def found_count(stdout):
    """(count, plural suffix) of the "Found %u factor%s" line, or None."""
    m = FOUND_RE.search(stdout)
    return (int(m.group(1)), m.group(2)) if m else None


def count_problems(stdout, lines):
    problems = []
    fc = found_count(stdout)
    if fc is None:
        problems.append("no \"Found %u factor%s\" line on standard output")
    else:
        count, plural = fc
        if count != len(lines):
            problems.append(f"Found {count} factors, but the factors file has {len(lines)} lines")
        if plural != ("" if count == 1 else "s"):
            problems.append(f"wrong plural in the Found line for {count}")
    return problems


def setup_problems(res, setup):
    """The program's nstart/nstep and algorithm lines against the values the
    test worked out (the comparison with the reference depends on them)."""
    problems = []
    m = NSTEP_RE.search(res.stdout)
    if not m:
        problems.append("no nstart/nstep line")
    elif (int(m.group(1)), int(m.group(2))) != (setup.nstart, setup.nstep):
        problems.append(f"nstart={m.group(1)}, nstep={m.group(2)}; expected "
                        f"nstart={setup.nstart}, nstep={setup.nstep}")
    if setup.alt is not None:
        want = "using alternate algorithm." if setup.use_alt else "using standard algorithm."
        if want not in res.stderr:
            problems.append(f"{want!r} not on standard error")
    return problems


def run_case(prog, args, timeout=300, program=None, env=None, stderr_lines=(), files=None):
    """Runs prog quietly with a fresh factors file in a temporary directory
    and checks everything about its factors; returns (problems, lines,
    number of reference lines compared with). program runs another build of
    prog's form instead (a BOINC application, whose standard error the BOINC
    library writes to stderr.txt in its working directory), with env added
    to the environment; each of stderr_lines must be in its standard
    error. files ({name: text}) are written to the directory first."""
    setup = Setup(prog, args)
    with tempfile.TemporaryDirectory(prefix="sieve-factors-") as cwd:
        for name, text in (files or {}).items():
            with open(os.path.join(cwd, name), "w") as f:
                f.write(text)
        res = common.run(program or prog, list(args) + ["-q", "-f", "factors.txt"], cwd=cwd, timeout=timeout,
                         env=env)
        lines = read_lines(os.path.join(cwd, "factors.txt"))
        res.stderr += res.file("stderr.txt") or ""
    problems = []
    if res.returncode != 0:
        problems.append(f"exit status {res.returncode}; stderr: {res.stderr.strip()[-500:]}")
    problems += [f"no {line!r} on standard error" for line in stderr_lines if line not in res.stderr]
    problems += setup_problems(res, setup)
    problems += line_problems(lines, setup)
    if len(set(lines)) != len(lines):
        dups = sorted({line for line in lines if lines.count(line) > 1})
        problems.append(f"{len(lines) - len(set(lines))} repeated lines, e.g. {dups[:5]}")
    problems += count_problems(res.stdout, lines)
    cmp_problems, nwant = compare(lines, setup, reference_args(setup, args))
    problems += cmp_problems
    return problems, lines, nwant


class FactorCase(unittest.TestCase):
    """Base of the case tables: assert_case runs one case and fails with all
    the problems found. min_lines guards against a case that silently
    stopped testing anything (the reference itself finding fewer lines)."""

    def assert_case(self, prog, args, min_lines=0, **run_options):
        problems, lines, nwant = run_case(prog, args, **run_options)
        if nwant < min_lines:
            problems.append(f"the reference finds only {nwant} lines, the case needs {min_lines}")
        if problems:
            self.fail(f"{prog} {' '.join(args)}:\n  " + "\n  ".join(problems))


def add_cases(cls, cases):
    """Adds one test method per (name, prog, args, min_lines) row."""
    for name, prog, args, min_lines in cases:
        def test(self, prog=prog, args=args, min_lines=min_lines):
            self.assert_case(prog, args.split(), min_lines)
        test.__doc__ = f"{prog} {args}"
        setattr(cls, "test_" + name, test)
