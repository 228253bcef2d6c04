// search_init: the derived parameters (ranges, grid, algorithm choice, n
// stepping), the validation messages and their statuses, the input-file
// ranges and the candidate table, the kernel plan's start-up line, and
// the start-up benchmark's loops.
#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "kernels/benchmark.h"
#include "files/codec.h"
#include "search/batch.h"
#include "search/search.h"
#include "tests/search/helpers.h"

namespace {

constexpr uint64_t e9 = 1000000000ull;

// One session serves the whole test process, so what a run leaves behind carries over. SetUp
// therefore builds a fresh state, and tests that start several runs in one body call it again
// between them.
class SearchInit : public ::testing::Test {
protected:
    scratch_dir dir{"search-test"};
    // Declared after dir because members are initialised in order and the path comes from dir. The
    // parameters keep only a pointer into this string, so it must not change or go away while a
    // run uses it.
    std::string factors = dir.file("factors.txt");

    // Frees the small-prime table but no candidate table and closes no file, so a run that got
    // through search_init needs search_fini before this is called again.
    void SetUp() override {
        reset_search_params();
        // Drops quiet, no_arguments and the p range that an earlier test or row may have set.
        run_args = search_run_args{};
        test_params().factors_path = factors.c_str();
        test_params().alt_option = 0;  // no benchmark unless a test asks for it
        // The portable kernels whatever the processor: the start-up line
        // the plan prints is then the same on every machine.
        setenv("SIEVE_KERNEL", "portable", 1);
    }
    void TearDown() override {
        // An open factors file is taken as the sign of a run still to be ended. Tests can thus
        // stop after search_init, or at a failed assertion, and leave the closing to this line.
        if (test_session().report.file) capture([] { search_fini(test_session(), 0); });
        unsetenv("SIEVE_KERNEL");
    }
    // The p range travels in run_args as the driver's arguments, while k and n go straight into
    // the session's parameters. A 0 for a k or n bound means the option was not given. Call it
    // after SetUp, which would wipe the values.
    void ranges(uint64_t pmin, uint64_t pmax, uint64_t kmin, uint64_t kmax, uint32_t nmin,
                uint32_t nmax) {
        run_args.pmin = pmin;
        run_args.pmax = pmax;
        test_params().kmin = kmin;
        test_params().kmax = kmax;
        test_params().nmin = nmin;
        test_params().nmax = nmax;
    }
};

// One row of DerivedParameters: the options, then what search_init must make of them. The rows are
// filled by position, so moving a field means reordering each row.
struct derived_case {
    const char* name;
    uint64_t pmin, pmax, kmin, kmax;
    uint32_t nmin, nmax, modulus, modshift;
    // 0 asks for the standard algorithm and 1 for the alternate one where it is eligible; 2, used
    // further down, leaves the choice to search_init.
    int alt_option;
    // expected
    uint64_t kmin_r, kmax_r;
    // Unless the n range caps it, nstep is the smallest s with kmax * 2^s >= pmin: 999 * 2 = 1998
    // is below 3000 but 999 * 4 = 3996 is not, so 2. With nstep 2 the run starts at nmin;
    // otherwise nstart is the last whole step from nmin that stays within nmax: 28 + 7 * 10 = 98
    // for nmax 100.
    uint32_t nmin_r, nstep, nstart;
    // Where it is not 0, the rows hold 2^(64 - nstart / 2) with the division rounded down: nstart
    // 98 and 99 give 2^15, nstart 100 gives 2^14.
    uint64_t start_power;
    // For nstart below 64 this is its base-2 logarithm rounded down, so 50 gives 5 and 19 gives 4;
    // the rows from 64 up expect 0.
    int start_bits;
    // Starts at the rounded kmax + 1 and doubles while pmax allows. For kmax 1 and pmax 2^40 the
    // condition 2 * 2^i * 2^32 <= 2^40 holds for i = 0 to 7, so eight doublings take 2 to 512;
    // with pmax one less, seven give 256.
    uint64_t alt_limit;
    int use_alt;
};

TEST_F(SearchInit, DerivedParameters) {
    const uint64_t p40 = 1ull << 40;
    // Both k bounds become modulus * (k / modulus) + modshift, which can move them either way:
    // with modulus 6 and shift 3, kmin 5 drops to 3 and kmax 100 to 99, while with modulus 2 and
    // shift 1, kmax 1000 rises to 1001.
    const derived_case cases[] = {
        {"default nmin 2*19-9-1 = 28; kmax rounds up to 1001", 1000000, 1000000 + e9, 1, 1000, 0,
         100, 2, 1, 0, 1, 1001, 28, 10, 98, 32768, 0, 1002, 0},
        {"default nmin uses the unrounded kmax (1020, not 1025)", 1000000, 1000000 + e9, 1, 1020,
         0, 100, 6, 5, 0, 5, 1025, 28, 10, 98, 32768, 0, 1026, 0},
        {"nmin = nmax caps nstep at 1", 1000000, 1000000 + e9, 1, 1000, 50, 50, 2, 1, 0, 1, 1001,
         50, 1, 50, 0, 5, 1002, 0},
        {"nstep 2 starts at nmin", 3000, 3000 + e9, 1, 999, 10, 20, 2, 1, 0, 1, 999, 10, 2, 10,
         0, 3, 1000, 0},
        {"nstep 3 over 10..20 starts at 19", 5000, 5000 + e9, 1, 999, 10, 20, 2, 1, 0, 1, 999, 10,
         3, 19, 0, 4, 1000, 0},
        {"nstep capped by the n range above 2", 1000000, 1000000 + e9, 5, 100, 10, 20, 6, 3, 0, 3,
         99, 10, 11, 10, 0, 3, 100, 0},
        {"nstart 100 with pmin > 2^14: start_power 2^14", 20000, 20000 + e9, 1, 999, 100, 100, 2,
         1, 0, 1, 999, 100, 1, 100, 16384, 0, 1000, 0},
        {"nstart 100 with pmin = 2^14: start_power 0", 16384, 16384 + e9, 1, 999, 100, 100, 2, 1,
         0, 1, 999, 100, 1, 100, 0, 0, 1000, 0},
        {"nstart 63: start_power 0, start_bits 5", 20000, 20000 + e9, 1, 999, 63, 63, 2, 1, 0, 1,
         999, 63, 1, 63, 0, 5, 1000, 0},
        {"kmax 2^32-1: alt_limit 2^32, -a yes not eligible", 1ull << 33, (1ull << 33) + e9, 1,
         4294967295ull, 10, 100, 2, 1, 1, 1, 4294967295ull, 10, 2, 10, 0, 3, 1ull << 32, 0},
        {"alt_limit doubles while (kmax+1)*2^i*2^32 <= pmax", 3, p40, 1, 1, 0, 10, 2, 1, 1, 1, 1,
         1, 2, 1, 0, 0, 512, 1},
        {"alt_limit one doubling less just below the boundary", 3, p40 - 1, 1, 1, 0, 10, 2, 1, 1,
         1, 1, 1, 2, 1, 0, 0, 256, 1},
        {"largest k span accepted", p40, p40 + e9, 2, 206158430209ull, 0, 100, 2, 1, 0, 3,
         206158430209ull, 42, 3, 99, 32768, 0, 206158430210ull, 0},
        {"-M 1 keeps every k", 1000, 1000 + e9, 7, 10, 5, 8, 1, 0, 0, 7, 10, 5, 4, 5, 0, 2, 11, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // search_init overwrites the parameters with rounded and derived values, so each row needs
        // a fresh set, and its own options have to be stored after this call.
        SetUp();
        ranges(c.pmin, c.pmax, c.kmin, c.kmax, c.nmin, c.nmax);
        test_params().modulus = c.modulus;
        test_params().modshift = c.modshift;
        test_params().alt_option = c.alt_option;
        captured out = capture([] { test_search_init(); });

        EXPECT_EQ(test_params().kmin, c.kmin_r);
        EXPECT_EQ(test_params().kmax, c.kmax_r);
        // The unrounded bound can be used here because rounding keeps k within the same index: 5 /
        // 6 and 3 / 6 are both 0.
        EXPECT_EQ(test_params().kindex_base, c.kmin / c.modulus);
        EXPECT_EQ(test_params().kindex_top, c.kmax / c.modulus);
        EXPECT_EQ(test_params().nmin, c.nmin_r);
        EXPECT_EQ(test_params().nstep, c.nstep);
        EXPECT_EQ(test_params().nstart, c.nstart);
        EXPECT_EQ(test_params().start_power, c.start_power);
        EXPECT_EQ(test_params().start_bits, c.start_bits);
        EXPECT_EQ(test_params().alt_limit, c.alt_limit);
        EXPECT_EQ(test_params().use_alt, c.use_alt);
        EXPECT_EQ(test_params().candidate_table, nullptr);
        // The small-prime table of the candidate check, from 11.
        ASSERT_NE(test_params().small_prime_table, nullptr);
        EXPECT_EQ(test_params().small_prime_count, 3510u);
        EXPECT_EQ(test_params().small_prime_table[0], 11u);
        // What the kernels get.
        EXPECT_EQ(test_session().kernels.params.kmin, c.kmin_r);
        EXPECT_EQ(test_session().kernels.params.kmax, c.kmax_r);
        EXPECT_EQ(test_session().kernels.params.nmin, c.nmin_r);
        EXPECT_EQ(test_session().kernels.params.nmax, c.nmax);
        EXPECT_EQ(test_session().kernels.params.nstep, c.nstep);
        EXPECT_EQ(test_session().kernels.params.nstart, c.nstart);
        EXPECT_EQ(test_session().kernels.params.start_power, c.start_power);
        EXPECT_EQ(test_session().kernels.params.start_bits, c.start_bits);
        EXPECT_EQ(test_session().kernels.params.use_alt, c.use_alt);
        EXPECT_EQ(test_session().kernels.params.search_sign, test_params().search_sign);
        EXPECT_NE(test_session().kernels.plan.proth_batch, nullptr);

        char expected[256];
        snprintf(expected, sizeof expected,
                 "nstart=%u, nstep=%u\nmarlok initialized: %lu <= k <= %lu, %u <= n <= %u\n",
                 c.nstart, c.nstep, c.kmin_r, c.kmax_r, c.nmin_r, c.nmax);
        // The whole of standard output is compared, so an additional line printed at start-up
        // fails every row. The algorithm and kernel lines go to standard error and are checked
        // separately.
        EXPECT_EQ(out.out, expected);
        EXPECT_EQ(out.err, std::string(c.use_alt ? "using alternate algorithm.\n" : "using standard algorithm.\n") +
                               "Using portable kernel\n");
        // Ends the run before the next SetUp replaces the parameters and the factors path.
        capture([] { search_fini(test_session(), 0); });
    }
}

TEST_F(SearchInit, QuietClearsTheEcho) {
    ranges(1000000, 1000000 + e9, 1, 1000, 10, 20);
    run_args.quiet = true;
    capture([] { test_search_init(); });
    EXPECT_EQ(test_params().print_factors, 0);
    capture([] { search_fini(test_session(), 0); });
    // Resets both run_args.quiet and the print_factors value cleared by the first run, so the
    // second run shows the result without the option.
    SetUp();
    ranges(1000000, 1000000 + e9, 1, 1000, 10, 20);
    capture([] { test_search_init(); });
    EXPECT_EQ(test_params().print_factors, 1);
}

struct failure_case {
    const char* name;
    uint64_t pmin, kmin, kmax;
    uint32_t nmin, nmax;
    const char* message;
};

TEST_F(SearchInit, ValidationFailuresEndWithStatus1) {
    // Several rows sit right on a limit. The k span of 206158430209 - 1 is exactly 3*2^36 and is
    // refused, while the derived-parameter row with kmin 2 is one smaller and passes. In the row
    // with kmin 200 and kmax 150, kmax is also above pmin 100, so the message shows which check
    // comes first.
    const failure_case cases[] = {
        {"kmax missing", 1000000, 1, 0, 10, 20,
         "Please specify an input file or all of kmin, kmax, and nmax\n"},
        {"kmin missing", 1000000, 0, 100, 10, 20,
         "Please specify an input file or all of kmin, kmax, and nmax\n"},
        {"nmax missing", 1000000, 1, 100, 10, 0,
         "Please specify an input file or all of kmin, kmax, and nmax\n"},
        {"kmin > kmax is checked before kmax < pmin", 100, 200, 150, 10, 20,
         "kmin <= kmax is required\n"},
        {"kmax = pmin", 1000, 1, 1000, 10, 20, "kmax < pmin is required\n"},
        {"k span 3*2^36", 1ull << 40, 1, 206158430209ull, 10, 20,
         "kmax-kmin < 3*2^36 is required\n"},
        {"nmin > nmax", 1000000, 1, 1000, 21, 20, "nmin <= nmax is required\n"},
        {"default nmin 28 above nmax 27", 1000000, 1, 1000, 0, 27, "nmin <= nmax is required\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ranges(c.pmin, c.pmin + e9, c.kmin, c.kmax, c.nmin, c.nmax);
        // The death test runs search_init in a child process, so the parent's session stays
        // untouched and no SetUp is needed between rows. The anchors at both ends make the message
        // the entire standard error output.
        EXPECT_EXIT(test_search_init(), ::testing::ExitedWithCode(1), "^" + literal(c.message) + "$");
    }
}

TEST_F(SearchInit, ARunWithoutArgumentsIsPointedToTheHelp) {
    // The missing ranges of a command line without arguments: the message,
    // then the help option, named with the program as it was invoked.
    run_args.program_name = "./marlok";
    for (const bool bare : {true, false}) {
        SCOPED_TRACE(bare);
        run_args.no_arguments = bare;
        // The ranges are missing in both rounds, so no_arguments alone decides whether the help
        // line follows.
        ranges(1000000, 1000000 + e9, 0, 0, 0, 0);
        const std::string message = "Please specify an input file or all of kmin, kmax, and nmax\n";
        EXPECT_EXIT(test_search_init(), ::testing::ExitedWithCode(1),
                    "^" + literal(message + (bare ? "Run `./marlok -h' for the options.\n" : "")) + "$");
    }
}

TEST_F(SearchInit, UnopenableFactorsFile) {
    ranges(1000000, 1000000 + e9, 1, 1000, 10, 20);
    // The parent directory does not exist, so opening fails even in a mode that would create the
    // file.
    std::string path = dir.file("no-such-dir/factors.txt");
    test_params().factors_path = path.c_str();
    // Only the end of the output is anchored, which leaves room for lines printed before the file
    // is opened.
    EXPECT_EXIT(test_search_init(), ::testing::ExitedWithCode(1),
                literal("Cannot open factors file `" + path + "'\nNo such file or directory\n") + "$");
}

TEST_F(SearchInit, UnopenableInputFileEndsWithStatus148) {
    std::string path = dir.file("missing.abcd");
    test_params().input_path = path.c_str();
    // Scanned (a range option missing) and unscanned (all four given).
    ranges(1000000, 1000000 + e9, 1, 1000, 10, 0);
    EXPECT_EXIT(test_search_init(), ::testing::ExitedWithCode(148),
                "^" + literal(path + ": No such file or directory\n") + "$");
    // With all four bounds given there is no scan, so the missing file is noticed only when its
    // terms are read. By then the algorithm has been chosen, hence the extra first line in this
    // pattern; the scanned case above fails before it.
    ranges(1000000, 1000000 + e9, 1, 1000, 10, 20);
    EXPECT_EXIT(test_search_init(), ::testing::ExitedWithCode(148),
                "^using standard algorithm\\.\n" + literal(path + ": No such file or directory\n") + "$");
}

// One row of the input-file test: the options given beside the file, then the ranges left once
// both are merged. The result is the narrower of the two at each end.
struct input_case {
    const char* name;
    uint64_t kmin, kmax;
    uint32_t nmin, nmax;        // options (0: not given)
    uint64_t kmin_r, kmax_r;    // after merging and rounding (M 2, s 1)
    uint32_t nmin_r, nmax_r;
};

// The candidates whose bits are set in the candidate table, which must
// have one row per n from nmin to nmax of floor((kindex_top - kindex_base
// + 8) / 8) bytes each: every byte of each row is read, so that the
// sanitizers catch a short row.
std::set<std::pair<uint64_t, uint32_t>> table_candidates() {
    std::set<std::pair<uint64_t, uint32_t>> found;
    // Rounds up to whole bytes for span + 1 indexes: a span of 7 fits in 1 byte, a span of 8 needs
    // 2. Bits beyond the last index are read as well, so a stray one set there appears as an
    // unexpected candidate.
    const uint64_t row_bytes = (test_params().kindex_top - test_params().kindex_base + 8) / 8;
    // Rows are counted from nmin, and nmax has a row of its own. In a row, bit i of byte b stands
    // for index kindex_base + 8 * b + i, which the modulus and shift turn back into k.
    for (uint32_t n = test_params().nmin; n <= test_params().nmax; ++n)
        for (uint64_t b = 0; b < row_bytes; ++b)
            for (int bit = 0; bit < 8; ++bit)
                if (test_params().candidate_table[n - test_params().nmin][b] >> bit & 1)
                    found.insert({test_params().modulus * (test_params().kindex_base + b * 8 + bit) + test_params().modshift, n});
    return found;
}

TEST_F(SearchInit, InputFileRangesAreOnlyNarrowedByOptions) {
    // The file holds k from 11 to 999 and n from 100 to 200.
    const input_case cases[] = {
        {"no options: the file's ranges, nmax one past its largest n", 0, 0, 0, 0, 11, 999, 100, 201},
        {"wider options have no effect", 1, 5000, 0, 1000, 11, 999, 100, 201},
        {"a smaller -n has no effect", 0, 0, 50, 0, 11, 999, 100, 201},
        {"narrower -K, -n and -N win", 0, 501, 150, 180, 11, 501, 150, 180},
        {"a narrower -k wins", 101, 0, 0, 0, 101, 999, 100, 201},
        {"-N equal to the file's end", 0, 0, 0, 201, 11, 999, 100, 201},
    };
    // A NewPGen file sieved to this run's pmin, which it starts from.
    const std::pair<uint64_t, uint32_t> terms[] = {{11, 100}, {101, 150}, {501, 180}, {999, 200}};
    std::string path = dir.file("in.npg");
    std::string text = "1000000:P:1:2:257\n";
    for (const auto& [k, n] : terms) text += std::to_string(k) + " " + std::to_string(n) + "\n";
    write_file(path, text);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Each row leaves out at least one of the four bounds, which is what makes search_init
        // scan the file; with all four given the scan would be skipped.
        ranges(1000000, 1000000 + e9, c.kmin, c.kmax, c.nmin, c.nmax);
        test_params().input_path = path.c_str();
        captured out = capture([] { test_search_init(); });

        // rfind with position 0 tests for a prefix. The scan reports the file's own ranges
        // whatever the options are, with 201 as the end of n because the largest n is 200.
        EXPECT_EQ(out.out.rfind("Found K's from 11 to 999.\nFound N's from 100 to 201.\n", 0), 0u)
            << out.out;
        EXPECT_EQ(out.out.find("Opening file"), std::string::npos);
        EXPECT_EQ(test_params().kmin, c.kmin_r);
        EXPECT_EQ(test_params().kmax, c.kmax_r);
        EXPECT_EQ(test_params().nmin, c.nmin_r);
        EXPECT_EQ(test_params().nmax, c.nmax_r);
        EXPECT_STREQ(input_codec(test_params(), test_form()).name, "NewPGen");
        // One scan, then one reading pass from the file's start (rewound
        // after the scan): the terms within the final ranges are stored.
        std::set<std::pair<uint64_t, uint32_t>> want;
        // Both ends are inclusive. For k 11 to 501 and n 150 to 180, the terms (101, 150) and
        // (501, 180) stay, while (11, 100) and (999, 200) are left out, so the run must report 2
        // terms.
        for (const auto& t : terms)
            if (t.first >= c.kmin_r && t.first <= c.kmax_r && t.second >= c.nmin_r && t.second <= c.nmax_r)
                want.insert(t);
        const std::string read_line = "Read " + std::to_string(want.size()) +
                                      " terms from NewPGen format input file `" + path + "'\n";
        // First and last occurrence being the same means the line appears once; that it appears at
        // all is settled by the prefix check above.
        EXPECT_EQ(out.out.find("Found K's"), out.out.rfind("Found K's"));
        EXPECT_NE(out.out.find(read_line), std::string::npos) << out.out;
        EXPECT_EQ(out.out.find("Read "), out.out.rfind("Read "));
        EXPECT_EQ(test_params().small_prime_table, nullptr);  // the table decides, not small primes
        ASSERT_NE(test_params().candidate_table, nullptr);
        EXPECT_EQ(table_candidates(), want);
        capture([] { search_fini(test_session(), 0); });
        // search_fini has to release the table and clear the pointer, since the next SetUp resets
        // the parameters without freeing it.
        EXPECT_EQ(test_params().candidate_table, nullptr);
    }
}

TEST_F(SearchInit, AllFourRangesSkipTheScan) {
    std::string path = dir.file("in.abcd");
    // The header gives k = 3 and the first n, 100; each following line adds to the previous n, so
    // the 4 yields n = 104.
    write_file(path, "ABCD 3*2^$a+1 [100]\n4\n");
    ranges(1000000, 1000000 + e9, 3, 99, 100, 110);
    test_params().input_path = path.c_str();
    captured out = capture([] { test_search_init(); });
    // No scan: the file is read as the form's first format, ABCD.
    EXPECT_EQ(test_params().input_codec, nullptr);
    EXPECT_STREQ(input_codec(test_params(), test_form()).name, "ABCD");
    EXPECT_EQ(out.out.find("Scanning"), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find("Found"), std::string::npos);
    EXPECT_NE(out.out.find("Opening file " + path + "\nReading ABCD file.\nRead 2 terms from ABCD format input file `" +
                           path + "'\n"),
              std::string::npos)
        << out.out;
    // 11 rows of (49 - 1 + 8) / 8 bytes.
    EXPECT_EQ(test_params().nmax - test_params().nmin + 1, 11u);
    // The indexes are 3 / 2 = 1 and 99 / 2 = 49, so a row covers 49 candidates in 7 bytes.
    EXPECT_EQ((test_params().kindex_top - test_params().kindex_base + 8) / 8, (49u - 1u + 8u) / 8u);
    const std::set<std::pair<uint64_t, uint32_t>> want{{3, 100}, {3, 104}};
    EXPECT_EQ(table_candidates(), want);
}

TEST_F(SearchInit, FactorsFileIsAppendedTo) {
    write_file(factors, "1 | 1*2^1+1\n");
    ranges(1000000, 1000000 + e9, 1, 1000, 10, 20);
    capture([] { test_search_init(); });
    // Stops the test here if no file is open, as the write below would otherwise use a null
    // stream.
    ASSERT_NE(test_session().report.file, nullptr);
    fputs("2 | 2*2^2+1\n", test_session().report.file);
    // The written line may still be in the stream's buffer, so the file is read back only after
    // search_fini has closed it.
    capture([] { search_fini(test_session(), 0); });
    EXPECT_EQ(read_file(factors), "1 | 1*2^1+1\n2 | 2*2^2+1\n");
}

TEST_F(SearchInit, UnspecifiedAlgorithmOnAnEligibleProcessor) {
    // Eligible (kmax small): an Intel processor is named, any other vendor
    // runs the benchmark, whose times decide.
    ranges(1000000, 1000000 + e9, 1, 1000, 10, 20);
    // Leaves the algorithm unspecified, the setting under which search_init looks at the
    // processor.
    test_params().alt_option = 2;
    captured out = capture([] { test_search_init(); });
    unsigned a, b, c, d;
    // Leaf 0 returns the vendor id spread over ebx, edx and ecx; the test compares the ecx part to
    // know which of the two outcomes to expect on this machine.
    __cpuid(0, a, b, c, d);
    if (c == 0x6C65746Eu) {
        EXPECT_EQ(out.out.rfind("Intel processor found.\n", 0), 0u) << out.out;
        EXPECT_EQ(test_params().use_alt, 0);
    } else {
        const std::string head = "Algorithm not specified, starting benchmark...\n";
        ASSERT_EQ(out.out.compare(0, head.size(), head), 0) << out.out;
        unsigned long bsf = 0, mul = 0;
        int used = 0;
        // %n stores how many characters were consumed and does not count as a conversion, so
        // success is 2. The blank before it also skips the space after the last semicolon, which
        // puts used at the start of the text that follows.
        ASSERT_EQ(sscanf(out.out.c_str() + head.size(), "bsf takes %lu; mul takes %lu; %n", &bsf,
                         &mul, &used),
                  2)
            << out.out;
        // The line is left open for the algorithm line on standard error.
        EXPECT_EQ(out.out.compare(head.size() + used, 7, "nstart="), 0) << out.out;
        // The times are read back from the printed line, since they differ from run to run. Equal
        // times select the alternate algorithm.
        EXPECT_EQ(test_params().use_alt, bsf < mul ? 0 : 1);
        EXPECT_GT(bsf + mul, 0u);  // loops of that size cannot take no processor time
    }
    EXPECT_EQ(out.err, std::string(test_params().use_alt ? "using alternate algorithm.\n" : "using standard algorithm.\n") +
                           "Using portable kernel\n");
}

TEST(SearchBenchmark, LoopsComputeTheirResults) {
    // The first argument n yields 7^(n+1), and the second is an exclusive bound. Over 1 to 16 the
    // positions of the lowest set bits add up to 8 + 4 + 2 + 1 = 15.
    benchmark_result r = small_p_benchmark(10, 17);
    EXPECT_EQ(r.product, 1977326743u);  // 7^11
    EXPECT_EQ(r.bit_sum, 15u);          // lowest set bits of 1 .. 16
    // 7^22 still fits in 64 bits and 7^23 does not, so this checks the wrap-around of the product;
    // the bound of 1 leaves the bit loop with nothing to add.
    r = small_p_benchmark(22, 1);
    EXPECT_EQ(r.product, 8922003266371364727u);  // 7^23 mod 2^64
    EXPECT_EQ(r.bit_sum, 0u);
}

TEST(SearchBenchmark, Decision) {
    struct decision_case {
        uint64_t mul_us, bsf_us, product;
        uint32_t bit_sum;
        int use_alt;
    };
    // The standard algorithm needs bsf to be strictly faster. The last row has the same times as
    // the first, but the low 32 bits of 0x100000006 are 6, equal to bit_sum, and that alone turns
    // the choice to the alternate one.
    const decision_case cases[] = {
        {100, 99, 5, 6, 0},             // bsf faster: standard
        {100, 100, 5, 6, 1},            // a tie: alternate
        {100, 200, 5, 6, 1},            // mul faster: alternate
        {100, 99, 0x100000006ull, 6, 1},  // sum equals the low 32 bits of x
    };
    for (const auto& c : cases) {
        // Filled by position, with the mul time ahead of the bsf time; swapping them would reverse
        // the first and third rows.
        benchmark_result r{c.mul_us, c.bsf_us, c.product, c.bit_sum};
        EXPECT_EQ(benchmark_use_alt(r), c.use_alt) << c.mul_us << " " << c.bsf_us;
    }
}

}  // namespace
