"""End-to-end tests of the command line and the configuration file of the
run driver, on driver_probe (the driver with a stub search part): every
message of the failure table with its exit status (and the allowed values
after an out-of-range one), the configuration file
syntax, precedence, the help, --version, the warning for ignored operands,
and the range validation; and on marlok and gemlok: their whole help (the
base lines unchanged, then the added ones) and the warning for a residue
grid that holds no k the run can report."""
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import common  # noqa: E402

PROBE = common.program("driver_probe")
AT_INIT = {"DRIVER_STUB_EXIT_AT_INIT": "1"}  # stop after the settings line

HELP_LINES = [
    "-p --pmin=P0       Sieve start: 3 <= P0 <= p (default P0=3)",
    "-P --pmax=P1       Sieve end: p < P1 <= 2^62 (default P1=P0+10^9)",
    "-Q --qmax=Q1       Sieve only with odd primes q < Q1 <= 2^31",
    "-B --blocksize=N   Sieve in blocks of N bytes (default N=524288)",
    "-C --chunksize=N   Process blocks in chunks of N bytes (default N=8192)",
    "   --blocks=N      Sieve up to N blocks ahead (default N=2)",
    "-c --checkpoint=N  Checkpoint every N seconds (default N=300)",
    "-q --quiet         Don't print factors to screen",
    "-r --report=N      Report status every N seconds (default N=60)",
    "-t --nthreads=N    Start N child threads (default N=1)",
    "-z --priority=N    Set process priority to nice N or {idle,low,normal}",
    "-h --help          Print this help",
]

# The search part's lines, by program.
SEARCH_HELP_LINES = {
    prog: [
        "-a --alt=yes|no    Force setting of alt. algorithm (64-bit/SSE2)",
        f"-f --factors=FILE  Write factors to FILE (default `{prefix}factors.txt')",
        "-i --input=FILE    Read initial sieve from FILE",
        f"-M --modulus       (Default {m}",
        f"-s --modshift      Print only k's == s mod M. Default {s}, or M/2",
        "-k --kmin=K0",
        "-K --kmax=K1       Sieve for primes k*2^n+/-1 with K0 <= k <= K1",
        "-n --nmin=N0",
        "-N --nmax=N1       Sieve for primes k*2^n+/-1 with N0 <= n <= N1",
    ] + (["-R --riesel        Test Riesel numbers instead of Proth numbers."] if prog == "marlok" else [])
    for prog, prefix, m, s in (("marlok", "mk", 2, 1), ("gemlok", "gk", 6, 3))
}


# The line after each out-of-range message of the driver's options: the
# values the option takes (the bounds themselves are checked against these
# lines by reliability_exits.py).
RANGE = {
    "pmin": "The sieve start must be 3 to 4611686018427387903 (2^62 - 1).\n",
    "qmax": "The bound of the sieving primes must be 3 to 2147483648 (2^31).\n",
    "blocksize": "The block size must be 1024 to 134217728 bytes (1k to 128m).\n",
    "blocks": "The number of blocks ahead must be 2 to 4.\n",
    "nthreads": "The number of threads must be 1 to 128.\n",
    "priority": "The priority must be a nice value 0 to 19, or idle, low, normal or none.\n",
    "stop-spf": "The seconds per factor must be above 0 and at most 31536000 (a year).\n",
    "stop-fps": "The factors per second must be above 0 and at most 1000000000.\n",
    "stop-window": "The window must be above 0 and at most 525600 minutes (a year).\n",
}


def added_help_lines(twin):
    """The lines of the added options, after the base lines."""
    return ["   --remaining=FILE",
            "                   With -i: write the candidates no factor removes to FILE",
            "   --apply-only    With -i, -f, --remaining: write that file, without sieving"] + \
        (["-T                 Accepted, no effect"] if twin else []) + \
        ["   --stop-spf=S    Stop once a factor takes more than S seconds to find",
         "   --stop-fps=F    Stop once fewer than F factors per second are found",
         "   --stop-window=M Take the factor rate over the last M minutes (default M=10)",
         "   --device=P:D    With SIEVE_KERNEL=opencl: OpenCL platform P, device D (default 0:0)",
         "   --launch=N      With SIEVE_KERNEL=opencl: N primes per launch (default: by device)",
         "   --version       Print the version and exit",
         "A factor is reported for N0 <= n < N1 only: never for n = N1.",
         "-Q sieves with the odd primes q <= Q1 (Q1 itself when prime)."]


def probe(args, config=None, env=None):
    cwd = tempfile.mkdtemp(prefix="driver-opt-")
    if config is not None:
        with open(os.path.join(cwd, "mkconfig.txt"), "w") as f:
            f.write(config)
    return common.run("driver_probe", args, cwd=cwd, env=env, timeout=600)


def stub_settings(result):
    """The settings line printed by the stub's search_init, as a dict."""
    m = re.search(r"^stub: (pmin=.*)$", result.stderr, re.M)
    assert m, result.stderr
    return {k: int(v) for k, v in (kv.split("=") for kv in m.group(1).split())}


class CommandLineErrors(unittest.TestCase):
    def test_failure_messages_and_status(self):
        cases = [
            (["-B", "5Gx"], f"{PROBE}: invalid argument -B 5Gx\n"),
            (["--blocksize=5Gx"], f"{PROBE}: invalid argument --blocksize 5Gx\n"),
            (["--blocksi", "1.5e9"], f"{PROBE}: invalid argument --blocksize 1.5e9\n"),  # abbreviation
            (["-B", "1K"], f"{PROBE}: out of range argument -B 1K\n" + RANGE["blocksize"]),
            (["-qB1K"], f"{PROBE}: out of range argument -B 1K\n" + RANGE["blocksize"]),  # clustered
            (["--qmax", "3b31"], f"{PROBE}: out of range argument --qmax 3b31\n" + RANGE["qmax"]),
            (["-p", "2"], f"{PROBE}: out of range argument -p 2\n" + RANGE["pmin"]),
            (["--blocks=5"], f"{PROBE}: out of range argument --blocks 5\n" + RANGE["blocks"]),
            (["-t", "129"], f"{PROBE}: out of range argument -t 129\n" + RANGE["nthreads"]),
            (["-z", "20"], f"{PROBE}: out of range argument -z 20\n" + RANGE["priority"]),
            (["-z", "LOW"], f"{PROBE}: invalid argument -z LOW\n"),
            # A minus sign is malformed: strtoul would wrap this one to 2.
            (["-t", "-18446744073709551614"], f"{PROBE}: invalid argument -t -18446744073709551614\n"),
            (["--pmax=-1"], f"{PROBE}: invalid argument --pmax -1\n"),
            (["-k", "stub-malformed"], f"{PROBE}: invalid argument -k stub-malformed\n"),
            # An option whose entry says nothing of its range: no line after.
            (["--kmax=stub-range"], f"{PROBE}: out of range argument --kmax stub-range\n"),
            (["-k", "stub-weird"], ""),
            (["-p", "5", "stub-malformed"], f"{PROBE}: invalid non-option argument stub-malformed\n"),
            (["stub-range", "-p", "5"], f"{PROBE}: out of range non-option argument stub-range\n"),
            (["stub-weird"], ""),
            # The stop rules and their window: positive decimal numbers.
            (["--stop-spf=-3"], f"{PROBE}: out of range argument --stop-spf -3\n" + RANGE["stop-spf"]),
            (["--stop-fps", "0"], f"{PROBE}: out of range argument --stop-fps 0\n" + RANGE["stop-fps"]),
            (["--stop-window=0.0"], f"{PROBE}: out of range argument --stop-window 0.0\n" + RANGE["stop-window"]),
            (["--stop-window=1e7"], f"{PROBE}: out of range argument --stop-window 1e7\n" + RANGE["stop-window"]),
            (["--stop-spf=ten"], f"{PROBE}: invalid argument --stop-spf ten\n"),
            (["--stop-fps=inf"], f"{PROBE}: invalid argument --stop-fps inf\n"),
            (["--stop-spf=1e"], f"{PROBE}: invalid argument --stop-spf 1e\n"),
            (["--stop-spf=0x10"], f"{PROBE}: invalid argument --stop-spf 0x10\n"),
            (["--stop-window=5m"], f"{PROBE}: invalid argument --stop-window 5m\n"),
            (["--stop-window="], f"{PROBE}: invalid argument --stop-window \n"),
            # an invalid option wins over -h: no help
            (["-h", "-B", "1K"], f"{PROBE}: out of range argument -B 1K\n" + RANGE["blocksize"]),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = probe(args)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, message)
                self.assertNotIn("Print this help", r.stdout)

    def test_scanner_rejections_have_only_the_scanners_message(self):
        for args, words in [(["-x"], "invalid option"), (["--nonsense"], "unrecognized option"),
                            (["-p"], "requires an argument"), (["--pmin"], "requires an argument"),
                            (["--help=yes"], "doesn't allow an argument"), (["--p", "5"], "ambiguous")]:
            with self.subTest(args=args):
                r = probe(args)
                self.assertEqual(r.returncode, 1)
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertIn(words, lines[0])
                self.assertNotIn("argument -", lines[0].replace("an argument", ""))

    def test_range_validation(self):
        r = probe(["-p", "1e9", "-P", "1e9"])
        self.assertEqual((r.returncode, r.stderr), (1, "Option out of range: pmax must be greater than pmin\n"))
        r = probe(["-p", "4611686017427387904"])
        self.assertEqual((r.returncode, r.stderr), (1, "Option out of range: pmax must be greater than pmin\n"))
        r = probe(["-P", "3"])  # below the bound of -P
        self.assertEqual(r.returncode, 1)

        r = probe(["-p", "4611686017427387903", "-Q", "100"], env=AT_INIT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stderr.startswith("pmax not specified, using default pmax = pmin + 1e9\n"))
        self.assertEqual(stub_settings(r)["pmax"], 4611686018427387903)

        cases = [([], 3, 1000000003), (["-p", "1e9"], 10**9, 2 * 10**9), (["-P", "4"], 3, 4),
                 (["-p", "4611686018427387903", "-P", "1b62", "-Q", "100"], 2**62 - 1, 2**62)]
        for args, pmin, pmax in cases:
            with self.subTest(args=args):
                r = probe(args, env=AT_INIT)
                self.assertEqual(r.returncode, 0, r.stderr)
                s = stub_settings(r)
                self.assertEqual((s["pmin"], s["pmax"]), (pmin, pmax))
                self.assertEqual("pmax not specified" in r.stderr, "-P" not in args)

    def test_no_range_without_sieving(self):
        # A search part that sieves nothing (--apply-only): the range is
        # neither reported nor checked, and pmin < pmax still holds.
        for args, pmin, pmax in [([], 3, 1000000003), (["-p", "1e9", "-P", "1e9"], 10**9, 2 * 10**9),
                                 (["-p", "4611686018427387903"], 2**62 - 1, 2**62), (["-P", "1e6"], 3, 10**6)]:
            with self.subTest(args=args):
                r = probe(args + ["-Q", "100", "-k", "stub-no-sieve"], env=AT_INIT)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stderr.startswith("stub: pmin="), r.stderr)
                s = stub_settings(r)
                self.assertEqual((s["pmin"], s["pmax"]), (pmin, pmax))


class GridWarning(unittest.TestCase):
    """A residue grid with no k that the run's walk can report: the run
    goes on and finds nothing, with a warning on standard error."""

    def run_grid(self, prog, grid, k=("3", "99"), p=("1e6", "1001000"), extra=("-a", "no")):
        args = ["-p", p[0], "-P", p[1], "-k", k[0], "-K", k[1], "-N", "200", "-q", "-c", "0"] + grid
        r = common.run(prog, args + (list(extra) if prog == "marlok" else []))
        self.assertEqual(r.returncode, 0, r.stderr)
        return [line for line in r.stderr.splitlines() if "Warning" in line]

    def test_warns_for_a_grid_without_a_reportable_k(self):
        cases = [
            ("marlok", ["-M", "4", "-s", "2"], {}, "the grid k == 2 (mod 4) holds no odd k in 2 <= k <= 98, "
                                                   "and marlok reports only odd k"),
            ("gemlok", ["-M", "4", "-s", "2"], {}, "the grid k == 2 (mod 4) holds no odd k in 2 <= k <= 98, "
                                                   "and gemlok reports only odd k"),
            ("gemlok", ["-M", "12", "-s", "6"], {}, "the grid k == 6 (mod 12)"),
            # one k on an odd modulus, and it is even
            ("marlok", ["-M", "3", "-s", "1"], {"k": ("4", "4")},
             "the grid k == 1 (mod 3) holds no odd k in 4 <= k <= 4"),
            ("marlok", ["-M", "4", "-s", "5"], {}, "-s 5 is not below -M 4, so no k is on the grid"),
            ("gemlok", ["-M", "4", "-s", "5"], {}, "-s 5 is not below -M 4, so no k is on the grid"),
        ]
        for prog, grid, kw, words in cases:
            with self.subTest(prog=prog, grid=grid, **kw):
                warnings = self.run_grid(prog, grid, **kw)
                self.assertEqual(len(warnings), 1, warnings)
                self.assertIn(words, warnings[0])
                self.assertTrue(warnings[0].endswith(": no factor will be reported"), warnings[0])

    def test_no_warning_when_a_k_can_be_reported(self):
        cases = [
            ("marlok", [], {}), ("gemlok", []), ("marlok", ["-M", "4", "-s", "3"], {}),
            ("gemlok", ["-M", "12", "-s", "9"], {}), ("gemlok", ["-M", "5", "-s", "2"], {}),
            ("marlok", ["-M", "3", "-s", "1"], {"k": ("4", "7")}),  # 4 and 7
            # The alternate walk (nstep 1 or 2) reports even k too.
            ("marlok", ["-M", "4", "-s", "2"], {"p": ("300", "1000"), "extra": ("-a", "yes", "-n", "10")}),
        ]
        for prog, grid, *kw in cases:
            kw = kw[0] if kw else {}
            with self.subTest(prog=prog, grid=grid, **kw):
                self.assertEqual(self.run_grid(prog, grid, **kw), [])


    def test_stop_rule_values(self):
        def stop_settings(result):
            m = re.search(r"^stub: stop_spf=(\S+) stop_fps=(\S+) stop_window=(\S+)$", result.stderr, re.M)
            self.assertTrue(m, result.stderr)
            return tuple(map(float, m.groups()))

        cases = [([], None, (0, 0, 10)),
                 (["--stop-spf=2.5", "--stop-fps", "1e-3", "--stop-window=.5"], None, (2.5, 0.001, 0.5)),
                 ([], "stop-spf=30\nstop-window 0.25\n", (30, 0, 0.25)),
                 (["--stop-spf=7"], "stop-spf=30\n", (7, 0, 10))]  # the command line wins
        for args, config, want in cases:
            with self.subTest(args=args, config=config):
                r = probe(["-P", "1e6"] + args, config=config, env=AT_INIT)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(stop_settings(r), want)
        r = probe([], config="stop-fps=-1\n")
        self.assertEqual((r.returncode, r.stderr),
                         (1, "mkconfig.txt: out of range argument stop-fps -1\n" + RANGE["stop-fps"]))


class DerivedSettings(unittest.TestCase):
    def check(self, args, expected, env=AT_INIT):
        r = probe(args, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        s = stub_settings(r)
        self.assertEqual({k: s[k] for k in expected}, expected)

    def test_thread_count_bases(self):
        for text, n in [("010", 8), ("0x10", 16), ("1", 1), ("128", 128)]:
            with self.subTest(text=text):
                self.check(["-P", "1e6", "-t", text], {"nthreads": n})

    def test_chunk_sizing(self):
        cases = [
            (["-t", "128", "-B", "1024"], {"chunksize": 16, "blocksize": 2048}),
            (["-t", "1", "-B", "1024"], {"chunksize": 1024, "blocksize": 1024}),
            (["-t", "3", "-B", "3000", "-C", "1000"], {"chunksize": 1000, "blocksize": 3000}),
            (["-t", "7", "-B", "3000", "-C", "1000"], {"chunksize": 428, "blocksize": 3000}),
            (["-t", "100", "-B", "1500"], {"chunksize": 16, "blocksize": 1600}),
            (["--blocks=4", "-C", "128k"], {"chunksize": 131072, "blocksize": 524288, "blocks": 4}),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.check(["-P", "1e6"] + args, expected)

    def test_qmax_lowered_to_the_root_of_pmax(self):
        cases = [
            (["-P", "1e12"], 10**6),
            (["-P", "1e12", "-Q", "1000"], 1000),
            # (2^31 - 1)^2: the square of the default 2^31 needs 64 bits
            (["-P", "4611686014132420609"], 2**31 - 1),
            (["-P", "10"], 3),
        ]
        for args, qmax in cases:
            with self.subTest(args=args):
                self.check(args, {"qmax": qmax})

    def test_priority(self):
        start = os.nice(0)
        can_lower = os.geteuid() == 0
        for word, nice in [("low", 10), ("idle", 19), ("normal", 0), ("7", 7), ("none", start)]:
            with self.subTest(word=word):
                expected = nice if (nice >= start or can_lower) else start  # a failure is ignored
                self.check(["-P", "1e6", "-z", word], {"nice": expected})
        self.check(["-P", "1e6"], {"nice": start})


class Help(unittest.TestCase):
    def test_help_text_with_compiled_in_defaults(self):
        for args, config in [(["-h"], None), (["--help", "-B", "2048", "-r", "5", "-c", "1"], None),
                             ([], "help\n")]:
            with self.subTest(args=args, config=config):
                r = probe(args, config=config)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stderr, "")
                self.assertEqual(r.stdout.splitlines(), ["marlok driver test stub"] + HELP_LINES +
                                 ["stub search options"] + added_help_lines(twin=False))

    def test_programs_help_keeps_the_base_lines_then_adds_the_new_ones(self):
        for prog in ("marlok", "gemlok"):
            with self.subTest(prog=prog):
                r = common.run(prog, ["--help"])
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                lines = r.stdout.splitlines()
                self.assertEqual(lines[0], f"{prog} version 0.3.10d (testing)")
                self.assertTrue(lines[1].startswith("Compiled "), lines[1])
                self.assertEqual(lines[2:], HELP_LINES + SEARCH_HELP_LINES[prog] +
                                 added_help_lines(twin=prog == "gemlok"))


class Version(unittest.TestCase):
    def test_prints_the_banner_and_exits_0(self):
        for args in (["--version"], ["--vers", "-p", "1e9"], ["-q", "--version", "-P", "1e9"]):
            with self.subTest(args=args):
                r = probe(args)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "marlok driver test stub\n", ""))
        for prog in ("marlok", "gemlok"):
            with self.subTest(prog=prog):
                r = common.run(prog, ["--version"])
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                lines = r.stdout.splitlines()
                self.assertEqual(len(lines), 2, r.stdout)
                self.assertEqual(lines[0], f"{prog} version 0.3.10d (testing)")
                self.assertTrue(lines[1].startswith("Compiled "), lines[1])
                self.assertEqual(os.listdir(r.cwd), [])  # no factors file, no checkpoint

    def test_help_and_errors_come_first(self):
        r = probe(["--version", "-h"])
        self.assertEqual(r.returncode, 0)
        self.assertIn("-h --help          Print this help", r.stdout)
        r = probe(["--version", "-B", "1K"])
        self.assertEqual((r.returncode, r.stderr), (1, f"{PROBE}: out of range argument -B 1K\n" + RANGE["blocksize"]))

    def test_command_line_only(self):
        r = probe([], config="version\n")
        self.assertEqual((r.returncode, r.stderr), (1, "mkconfig.txt: unrecognised option `version'\n"))


class Operands(unittest.TestCase):
    def test_each_ignored_operand_is_named(self):
        r = probe(["-p", "1e9", "P", "2e9", "-t", "2"], env=AT_INIT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stderr.startswith(f"{PROBE}: warning: ignoring non-option argument `P'\n"
                                            f"{PROBE}: warning: ignoring non-option argument `2e9'\n"
                                            "pmax not specified"), r.stderr)
        s = stub_settings(r)
        self.assertEqual((s["pmin"], s["pmax"], s["nthreads"]), (10**9, 2 * 10**9, 2))
        # Behind "--" an option is an operand too; the help still ends with 0.
        r = probe(["-h", "--", "-P"])
        self.assertEqual((r.returncode, r.stderr), (0, f"{PROBE}: warning: ignoring non-option argument `-P'\n"))
        r = probe(["-p", "5"], env=AT_INIT)
        self.assertNotIn("warning", r.stderr)


class ConfigFile(unittest.TestCase):
    def test_failure_messages_and_status(self):
        cases = [
            ("nonsense=5\n", "mkconfig.txt: unrecognised option `nonsense'\n"),
            ("p=5\n", "mkconfig.txt: unrecognised option `p'\n"),  # no short letters
            ("pmi=5\n", "mkconfig.txt: unrecognised option `pmi'\n"),  # no abbreviations
            ("PMIN=5\n", "mkconfig.txt: unrecognised option `PMIN'\n"),
            ("quiet=yes\n", "mkconfig.txt: option `quiet' doesn't allow an argument\n"),
            ("riesel 1\n", "mkconfig.txt: option `riesel' doesn't allow an argument\n"),
            ("pmin\n", "mkconfig.txt: option `pmin' requires an argument\n"),
            ("pmin =\n", "mkconfig.txt: option `pmin' requires an argument\n"),
            ("pmin=5Gx\n", "mkconfig.txt: invalid argument pmin 5Gx\n"),
            ("blocksize 1K\n", "mkconfig.txt: out of range argument blocksize 1K\n" + RANGE["blocksize"]),
            ("blocks=5\n", "mkconfig.txt: out of range argument blocks 5\n" + RANGE["blocks"]),
            ("kmin=stub-malformed\n", "mkconfig.txt: invalid argument kmin stub-malformed\n"),
            ("kmin=stub-weird\n", "mkconfig.txt: weird argument kmin stub-weird\n"),
            ("quiet\ncheckpoint=1\nnthreads=0\n",
             "mkconfig.txt: out of range argument nthreads 0\n" + RANGE["nthreads"]),
            # A long line is one line, its value whole.
            ("pmin=" + "1" * 300 + "\n",
             "mkconfig.txt: out of range argument pmin " + "1" * 300 + "\n" + RANGE["pmin"]),
            ("nthreads=-18446744073709551614\n", "mkconfig.txt: invalid argument nthreads -18446744073709551614\n"),
        ]
        for config, message in cases:
            for args in ([], ["-h"]):  # the file is read before the command line
                with self.subTest(config=config, args=args):
                    r = probe(args, config=config)
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stderr, message)
                    self.assertEqual(r.stdout, "marlok driver test stub\n")

    def test_line_forms(self):
        long_head = "#" + "a" * 126  # 127 characters: an option that follows starts at the 128th
        cases = [
            ("pmin=1e12\n", {"pmin": 10**12}),
            ("pmin 1e12\n", {"pmin": 10**12}),
            ("  pmin = 1e12 # not a comment but an ignored token\n", {"pmin": 10**12}),
            ("\tpmin\t1e12\r\n", {"pmin": 10**12}),
            ("\vpmin==1e12", {"pmin": 10**12}),  # no final newline
            ("# nonsense=1\n\n   \n#pmin=5\nquiet\ncheckpoint=77\nblocks=3\n",
             {"quiet": 1, "checkpoint": 77, "blocks": 3, "pmin": 3}),
            # A comment stays a comment however long, and a long line is
            # not cut into lines of its own.
            (long_head + "checkpoint=77\n", {"checkpoint": 300}),
            ("#" + "a" * 5000 + " checkpoint=77\nreport=5\n", {"checkpoint": 300, "report": 5}),
            ("checkpoint=77" + " " * 300 + "report=5\n", {"checkpoint": 77, "report": 60}),
            ("pmin=" + "0" * 300 + "1e12\n", {"pmin": 10**12}),  # octal 0...01, then e12
            ("checkpoint=77" + " " * 114 + "\nreport=5\n", {"checkpoint": 77, "report": 5}),
            ("pmin=1e12\npmin=2e12\n", {"pmin": 2 * 10**12}),
        ]
        for config, expected in cases:
            with self.subTest(config=config):
                r = probe(["-P", "3e12"], config=config, env=AT_INIT)
                self.assertEqual(r.returncode, 0, r.stderr)
                s = stub_settings(r)
                self.assertEqual({k: s[k] for k in expected}, expected)

    def test_command_line_overrides_the_file(self):
        r = probe(["-c", "5", "--report=4", "-P", "1e6"], config="checkpoint=77\nnthreads=3\nreport=9\n",
                  env=AT_INIT)
        self.assertEqual(r.returncode, 0, r.stderr)
        s = stub_settings(r)
        self.assertEqual((s["checkpoint"], s["nthreads"], s["report"]), (5, 3, 4))

    def test_missing_file_is_no_error(self):
        r = probe(["-P", "1e6"], env=AT_INIT)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(stub_settings(r)["checkpoint"], 300)


if __name__ == "__main__":
    unittest.main()
