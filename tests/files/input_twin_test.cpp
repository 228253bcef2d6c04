// Tests of the twin input files: generated ABCD and NewPGen files through
// both passes (ranges, table bits, console lines) on the default and on
// another residue grid, the format's edge cases, and the failures with their
// messages and statuses.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "files/input.h"
#include "tests/files/input_support.h"

using namespace std::string_literals;
using testing::ExitedWithCode;

const form_desc test_form = {"gemlok", "gk", false, true, 6, 3, "gkfactors.txt"};

namespace {

const term_set& box_terms(uint32_t m, uint32_t s) {
    static std::map<std::pair<uint32_t, uint32_t>, term_set> cache;
    auto key = std::make_pair(m, s);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, gen_terms(30003, 48003, 40, 140, m, s, 0, 100)).first;
    return it->second;
}

// Console output of both ABCD passes over a file of one block per n.
std::string abcd_scan_output(const term_set& terms) {
    std::set<uint32_t> ns;
    for (const input_term& t : terms) ns.insert(t.n);
    std::string out = "Scanning ABCD file...\n";
    for (uint32_t n : ns)
        if (n != *ns.begin() && n % 16 == 1) out += "\rFound N=" + std::to_string(n) + "\r";
    return out;
}

std::string abcd_read_output(const term_set& terms) {
    std::set<uint32_t> ns;
    for (const input_term& t : terms) ns.insert(t.n);
    std::string out = "Reading ABCD file.\n";
    for (uint32_t n : ns)
        if (n % 16 == 1) out += "\rRead N=" + std::to_string(n) + "\r";
    return out + read_line("ABCD", terms.size());
}

struct round_trip_case {
    const char* name;
    bool abcd;
    uint32_t m, s;
    input_options options;
};

void PrintTo(const round_trip_case& c, std::ostream* os) { *os << c.name; }

class TwinRoundTrip : public testing::TestWithParam<round_trip_case> {};

TEST_P(TwinRoundTrip, StoresExactlyTheFileTermsInRange) {
    const round_trip_case& c = GetParam();
    // An ABCD file holds k = 6a + 3 whatever the run's grid, which selects
    // among them; a NewPGen file must hold only k on the grid.
    const term_set& terms = c.abcd ? box_terms(6, 3) : box_terms(c.m, c.s);
    ASSERT_GT(terms.size(), 2000u);
    const std::string text = c.abcd ? write_twin_abcd(terms) : write_newpgen(terms, 'T', "3");
    input_reset(c.m, c.s);
    pass_output out = run_passes(text, c.options);

    EXPECT_STREQ(test_format(), c.abcd ? "ABCD" : "NewPGen");
    EXPECT_EQ(test_params.search_sign, 1);
    expect_ranges(out.ranges, ranges_of(terms));
    const term_set want = in_ranges(terms);
    EXPECT_TRUE(out.stored == want) << out.stored.size() << " terms stored, " << want.size() << " expected";
    if (c.options.kmin != 0 || (c.abcd && c.m != 6)) {
        EXPECT_LT(want.size(), terms.size());  // the narrowing or the grid did skip terms
        EXPECT_GT(want.size(), 500u);
    }
    if (c.abcd) {
        EXPECT_EQ(out.scan_out, abcd_scan_output(terms));
        EXPECT_EQ(out.read_out, abcd_read_output(terms));  // counts the skipped terms too
    } else {
        EXPECT_EQ(out.scan_out, "");
        EXPECT_EQ(out.read_out, read_line("NewPGen", want.size()));  // counts only stored terms
    }
}

// Narrowed ranges with ends off the grid: on 6/3, kmin 36000 rounds down
// to 35997 and kmax 42000 up to 42003.
const input_options narrowed{36000, 42000, 60, 120};

INSTANTIATE_TEST_SUITE_P(Forms, TwinRoundTrip,
                         testing::Values(round_trip_case{"abcd", true, 6, 3, {}},
                                         round_trip_case{"abcd_narrowed", true, 6, 3, narrowed},
                                         round_trip_case{"abcd_grid_12_9_narrowed", true, 12, 9, narrowed},
                                         round_trip_case{"abcd_grid_12_3", true, 12, 3, {}},
                                         round_trip_case{"abcd_grid_4_1", true, 4, 1, {}},
                                         round_trip_case{"newpgen", false, 6, 3, {}},
                                         round_trip_case{"newpgen_narrowed", false, 6, 3, narrowed},
                                         round_trip_case{"newpgen_grid_12_9", false, 12, 9, {}}),
                         [](const testing::TestParamInfo<round_trip_case>& i) { return std::string(i.param.name); });

struct edge_case {
    const char* name;
    std::string text;
    input_options options;
    input_ranges ranges;
    term_set stored;
    size_t count;
};

void PrintTo(const edge_case& c, std::ostream* os) { *os << c.name; }

class TwinEdge : public testing::TestWithParam<edge_case> {};

TEST_P(TwinEdge, RangesTermsAndCount) {
    const edge_case& c = GetParam();
    input_reset(6, 3);
    pass_output out = run_passes(c.text, c.options);
    expect_ranges(out.ranges, c.ranges);
    EXPECT_TRUE(out.stored == c.stored) << out.stored.size() << " terms stored";
    const bool abcd = c.text.compare(0, 4, "ABCD") == 0;
    EXPECT_EQ(out.read_out.substr(out.read_out.rfind("Read ")), read_line(abcd ? "ABCD" : "NewPGen", c.count));
}

// Headers of blocks with n = 1000 and 1001.
const std::string h1000 = "ABCD (6*$a+3)*2^1000+1 & (6*$a+3)*2^1000-1 ";
const std::string h1001 = "ABCD (6*$a+3)*2^1001+1 & (6*$a+3)*2^1001-1 ";
constexpr uint64_t k_max64 = UINT64_MAX;
constexpr uint32_t n_max32 = UINT32_MAX;

INSTANTIATE_TEST_SUITE_P(
    Files, TwinEdge,
    testing::Values(
        edge_case{"example_abcd", h1000 + "[5]\n2\n7\n", {}, {33, 87, 1000, 1000},
                  {{33, 1000}, {45, 1000}, {87, 1000}}, 3},
        edge_case{"example_newpgen", "1000000000:T:0:2:3\n33 1000\n45 1001\n", {}, {33, 45, 1000, 1001},
                  {{33, 1000}, {45, 1001}}, 2},
        edge_case{"two_blocks", h1000 + "[5]\n2\n" + h1001 + "[1]\n3\n", {}, {9, 45, 1000, 1001},
                  {{33, 1000}, {45, 1000}, {9, 1001}, {27, 1001}}, 4},
        // Both passes skip the empty line: the scan's ranges hold every
        // term the reading pass stores.
        edge_case{"empty_line_inside_block", h1000 + "[5]\n2\n\n7\n" + h1001 + "[1]\n", {}, {9, 87, 1000, 1001},
                  {{33, 1000}, {45, 1000}, {87, 1000}, {9, 1001}}, 4},
        edge_case{"empty_line_before_header", h1000 + "[5]\n2\n\n" + h1001 + "[1]\n", {}, {9, 45, 1000, 1001},
                  {{33, 1000}, {45, 1000}, {9, 1001}}, 3},
        edge_case{"no_final_line_end", h1000 + "[5]\n2\n7", {}, {33, 87, 1000, 1000},
                  {{33, 1000}, {45, 1000}, {87, 1000}}, 3},
        edge_case{"trailing_text", h1000 + "[5] rest\n12 trailing text\n", {}, {33, 105, 1000, 1000},
                  {{33, 1000}, {105, 1000}}, 2},
        edge_case{"only_header", h1000 + "[5]", {}, {33, 33, 1000, 1000}, {{33, 1000}}, 1},
        // A later header with unequal exponents is no header: the file ends.
        edge_case{"later_header_unequal_exponents", h1000 + "[5]\nABCD (6*$a+3)*2^1001+1 & (6*$a+3)*2^1002-1 [1]\n",
                  {}, {33, 33, 1000, 1000}, {{33, 1000}}, 1},
        // The largest numbers that fit their fields are terms like any
        // other (here outside the options): a whose k = 6a + 3 is 2^64 - 1,
        // n = 2^32 - 1.
        edge_case{"a_at_its_top", h1000 + "[3074457345618258602]\n" + h1001 + "[5]\n", {0, 100, 0, 0},
                  {33, k_max64, 1000, 1001}, {{33, 1001}}, 2},
        edge_case{"exponents_at_2_32_minus_1",
                  "ABCD (6*$a+3)*2^4294967295+1 & (6*$a+3)*2^4294967295-1 [5]\n" + h1000 + "[5]\n", {0, 0, 0, 2000},
                  {33, 33, 1000, n_max32}, {{33, 1000}}, 2},
        edge_case{"newpgen_numbers_at_their_tops",
                  "1000:T:0:2:3\n33 1000\n18446744073709551615 1000\n45 4294967295\n", {0, 100, 0, 2000},
                  {33, k_max64, 1000, n_max32}, {{33, 1000}}, 1}),
    [](const testing::TestParamInfo<edge_case>& i) { return std::string(i.param.name); });

// The header states k = 6a + 3 whatever the grid: the grid only selects
// among the file's k (here a = 1 .. 4, k = 9, 15, 21, 27), and a grid that
// none of them lies on is warned of.
TEST(TwinGrid, AbcdKComesFromTheHeader) {
    const std::string text = h1000 + "[1]\n1\n1\n1\n";
    const std::string none = "Warning: the ABCD file `terms.txt' holds only k = 6a+3, and none of them is ";
    struct {
        uint32_t m, s;
        term_set stored;
        std::string warning;
    } cases[] = {{6, 3, {{9, 1000}, {15, 1000}, {21, 1000}, {27, 1000}}, ""},
                 {12, 3, {{15, 1000}, {27, 1000}}, ""},
                 {12, 9, {{9, 1000}, {21, 1000}}, ""},
                 {4, 1, {{9, 1000}, {21, 1000}}, ""},
                 {9, 3, {{21, 1000}}, ""},
                 {6, 1, {}, none + "1 mod 6: no factor can be found; choose -M and -s to match the file\n"},
                 {4, 2, {}, none + "2 mod 4: no factor can be found; choose -M and -s to match the file\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.s));
        input_reset(c.m, c.s);
        testing::internal::CaptureStderr();
        pass_output out = run_passes(text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        expect_ranges(out.ranges, {9, 27, 1000, 1000});
        EXPECT_TRUE(out.stored == c.stored) << out.stored.size() << " terms stored";
    }
}

struct failure_case {
    const char* name;
    std::string text;
    std::string message;  // regex
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

class TwinScanFailure : public testing::TestWithParam<failure_case> {};

TEST_P(TwinScanFailure, EndsTheRun) {
    const failure_case& c = GetParam();
    input_reset(6, 3);
    EXPECT_EXIT((drop_stdout(), scan_text(c.text)), ExitedWithCode(exit_code(-140)), c.message);
}

const std::string bad_header = "^Invalid header in input file `terms.txt'\n$";
const std::string bad_line_2 = "^Invalid line 2 in input file `terms.txt'\n$";
// A file of the Proth/Riesel form: the same failure, and which program reads it.
const std::string proth_file =
    "^Invalid header in input file `terms.txt'\n"
    "Hint: `terms.txt' is a sieve file of the Proth/Riesel form \\(k\\*2\\^n\\+1 or k\\*2\\^n-1\\): "
    "marlok reads it\n$";

INSTANTIATE_TEST_SUITE_P(
    Files, TwinScanFailure,
    testing::Values(
        failure_case{"empty_file", "", bad_header},
        // Unequal exponents: not ABCD, and then not NewPGen either.
        failure_case{"unequal_exponents", "ABCD (6*$a+3)*2^100+1 & (6*$a+3)*2^101-1 [5]\n2\n", bad_header},
        // 2^32 + 100 and 100 differ, though they agree in 32 bits.
        failure_case{"exponents_equal_mod_2_32", "ABCD (6*$a+3)*2^4294967396+1 & (6*$a+3)*2^100-1 [5]\n",
                     bad_header},
        failure_case{"truncated_abcd_header", "ABCD (6*$a+3)*2^100+1 & (6*$a+3)*2^1", bad_header},
        failure_case{"truncated_newpgen_header", "1000:T:0:2", bad_header},
        failure_case{"binary", "\x7f" "ELF\x02\x01\x01\x00\x00\x00\xff\xfe"s, bad_header},
        failure_case{"newpgen_type_not_3", "1000:T:0:2:1\n33 1000\n", bad_header},
        failure_case{"proth_newpgen", "1000:P:1:2:257\n33 1000\n", proth_file},
        failure_case{"proth_newpgen_riesel", "1000:P:1:2:-1\n33 1000\n", proth_file},
        failure_case{"proth_abcd", "ABCD 3*2^$a+1 [100]\n", proth_file},
        failure_case{"proth_abcd_riesel", "ABCD 3*2^$a-1 [100]\n2\n", proth_file},
        // Not a file the Proth/Riesel program reads either: no hint.
        failure_case{"proth_newpgen_type_2", "1000:P:1:2:2\n33 1000\n", bad_header},
        failure_case{"newpgen_bad_first_term", "1000:T:0:2:3\n# 33 1000\n", bad_line_2},
        // The line named is where the first term should be.
        failure_case{"newpgen_bad_first_term_after_blank_lines", "\n1000:T:0:2:3\n\n# 33 1000\n",
                     "^Invalid line 4 in input file `terms.txt'\n$"}),
    [](const testing::TestParamInfo<failure_case>& i) { return std::string(i.param.name); });

// A malformed line that ends the file early is named in a warning of the
// reading pass; a file that only ends in white space draws none.
TEST(TwinEarlyEnd, WarnsNamingTheLine) {
    const std::pair<std::string, uint32_t> cases[] = {
        {"1000:T:0:2:3\n33 1000\nxyz\n45 1000\n", 3},
        {h1000 + "[5]\n2\nABCD (6*$a+3)*2^1001+1 & (6*$a+3)*2^1002-1 [1]\n3\n", 3},  // exponents differ
        {h1000 + "[5]\n2\n" + h1001 + "[1]\n3\n-4\n5\n", 5},
        {h1000 + "[5]\n2\n\n\t\n", 0},
        {"1000:T:0:2:3\n33 1000\n45 1000", 0},
        // Lines are the file's own: blank lines in front of the header, a
        // header over two lines.
        {"\n\n1000:T:0:2:3\n33 1000\nxyz\n", 5},
        {"ABCD (6*$a+3)*2^1000+1 &\n(6*$a+3)*2^1000-1 [5]\n2\n\nx\n", 5}};
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        input_reset(6, 3);
        testing::internal::CaptureStderr();
        run_passes(text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line ? "Warning: malformed line " + std::to_string(line) +
                                                                     " in input file `terms.txt': it and the lines "
                                                                     "after it are not read\n"
                                                               : "");
    }
}

// A valid header and no terms (what the remaining file of an ABCD file
// without terms holds): the scan reports a file without terms, silently; a
// walk finds no term and no malformed line.
TEST(TwinEmpty, HeaderWithoutTermsHoldsNothing) {
    for (const char* text : {"1000:T:0:2:3\n", "0:T:0:2:3", "0:T:0:2:3\n\n \t\r\n"}) {
        SCOPED_TRACE(text);
        input_reset(6, 3);
        FILE* f = text_file(text);
        input_ranges r{1, 1, 1, 1};
        testing::internal::CaptureStdout();
        EXPECT_FALSE(input_scan(f, test_params, test_form, &r));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        expect_ranges(r, {0, 0, 0, 0});
        EXPECT_STREQ(test_format(), "NewPGen");
        rewind(f);
        int terms = 0;
        const input_stop stop = input_walk(f, test_params, test_form, [](void* c, const input_entry&) { ++*static_cast<int*>(c); }, &terms);
        EXPECT_EQ(terms, 0);
        EXPECT_FALSE(stop.early);
        fclose(f);
    }
}

TEST(TwinFailure, ReadErrorInScan) {
    for (const std::string& text : {h1000 + "[5]\n2\n", "1000:T:0:2:3\n33 1000\n"s}) {
        SCOPED_TRACE(text);
        input_reset(6, 3);
        input_ranges r;
        EXPECT_EXIT((drop_stdout(), input_scan(failing_file(text), test_params, test_form, &r)), ExitedWithCode(exit_code(-140)),
                    "^Error reading input file `terms.txt'\n$");
    }
}

// A term whose k is off the grid is an error in a NewPGen file, named by
// the file's own line (from 1, the header and blank lines counted).
TEST(TwinFailure, NewpgenTermOffTheGrid) {
    const std::pair<std::string, uint32_t> cases[] = {{"1000:T:0:2:3\n33 1000\n45 1000\n49 1000\n", 4},
                                                      {"1000:T:0:2:3\n49 1000\n33 1000\n", 2},
                                                      {"\n1000:T:0:2:3\n33 1000\n\n\n49 1000\n", 6}};
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        input_reset(6, 3);
        EXPECT_EXIT((drop_stdout(), scan_and_read(text)), ExitedWithCode(exit_code(-140)),
                    "^Invalid line " + std::to_string(line) + " in input file `terms.txt'\n$");
    }
}

// A number that does not fit its field (n above 2^32 - 1, a above 2^64 - 1,
// a whose k = 6a + 3 passes 2^64 - 1, in a header or reached by a
// difference, a negative number, a NewPGen k, n or depth out of its field)
// makes the file malformed, in the scan and in the reading pass alike, with
// the file's own line named; whatever the ranges, since no number is held
// at the top or wrapped back into them.
TEST(TwinFailure, NumberOutsideItsFieldIsMalformed) {
    const std::string n_above = "n is above 4294967295", k_above = "k is above 18446744073709551615",
                      k6_above = "k = 6a\\+3 is above 18446744073709551615";
    const struct {
        std::string text;
        uint32_t line;
        std::string reason;  // regex
    } cases[] = {
        {"ABCD (6*$a+3)*2^4294967290+1 & (6*$a+3)*2^4294967290-1 [10]\n5\n"
         "ABCD (6*$a+3)*2^4294967296+1 & (6*$a+3)*2^4294967296-1 [10]\n5\n", 3, n_above},
        {"ABCD (6*$a+3)*2^4294968296+1 & (6*$a+3)*2^4294968296-1 [5]\n" + h1000 + "[5]\n", 1, n_above},
        // Exponents past 2^64 - 1 are not taken as equal numbers.
        {"ABCD (6*$a+3)*2^99999999999999999999+1 & (6*$a+3)*2^99999999999999999999-1 [5]\n", 1, n_above},
        {"ABCD (6*$a+3)*2^-5+1 & (6*$a+3)*2^-5-1 [5]\n", 1, "n is negative"},
        {h1000 + "[5]\n" + h1001 + "[99999999999999999999999]\n", 2, "a is above 18446744073709551615"},
        {h1000 + "[-5]\n", 1, "a is negative"},
        {h1000 + "[3074457345618258603]\n", 1, k6_above},
        {h1000 + "[3074457345618258602]\n1\n" + h1001 + "[5]\n", 2, k6_above},
        {h1000 + "[5]\n\n18446744073709551615\n1\n", 3, k6_above},
        {h1000 + "[5]\n18446744073709551621\n", 2, k6_above},  // would wrap to a = 10
        {"1000:T:0:2:3\n33 1000\n18446744073709551621 1000\n", 3, k_above},
        {"1000:T:0:2:3\n33 1000\n\n45 4294968296\n", 4, n_above},
        {"1000:T:0:2:3\n3 4294967296\n", 2, n_above},
        {"1000:T:0:2:3\n-33 1000\n", 2, "k is negative"},
        {"18446744073709551616:T:0:2:3\n33 1000\n", 1, "the sieve depth is above 18446744073709551615"}};
    for (const auto& [text, line, reason] : cases) {
        SCOPED_TRACE(text);
        const std::string want = "^Invalid line " + std::to_string(line) + " in input file `terms.txt': " + reason +
                                 "\n$";
        for (const input_options& o : {input_options{}, input_options{0, 100, 0, 2000}}) {
            input_reset(6, 3);
            EXPECT_EXIT((drop_stdout(), scan_and_read(text, o)), ExitedWithCode(exit_code(-140)), want);
        }
        if (reason.find("depth") != std::string::npos) continue;  // only the scan checks the depth
        input_reset(6, 3);
        test_params.input_codec = test_codec(text.compare(0, 4, "ABCD") == 0 ? "ABCD" : "NewPGen");
        EXPECT_EXIT((drop_stdout(), read_text(text, {33, 45, 1000, 1001})), ExitedWithCode(exit_code(-140)), want);
    }
}

TEST(TwinFailure, ReadingPass) {
    // All four range options given and a NewPGen file: read as ABCD.
    input_reset(6, 3);
    EXPECT_EXIT((drop_stdout(), read_text("1000:T:0:2:3\n33 1000\n", {33, 33, 1000, 1000})),
                ExitedWithCode(exit_code(-140)), bad_header);
    input_reset(6, 3);
    EXPECT_EXIT((drop_stdout(), read_text("ABCD 3*2^$a+1 [100]\n", {33, 33, 1000, 1000})),
                ExitedWithCode(exit_code(-140)), proth_file);
    // A NewPGen header that no longer passes in the reading pass: a direct
    // exit with status 1 and its message.
    input_reset(6, 3);
    EXPECT_EXIT(
        {
            drop_stdout();
            input_prepare({33, 33, 1000, 1000}, {});
            test_params.input_codec = test_codec("NewPGen");
            input_read(text_file("1000:T:0:2:4\n33 1000\n"), test_params, test_form);
        },
        ExitedWithCode(1), "^Invalid header in input file `terms.txt'\n$");
    input_reset(6, 3);
    EXPECT_EXIT(
        {
            stdout_to_capture();
            input_prepare({33, 45, 1000, 1000}, {});
            input_read(failing_file(h1000 + "[5]\n2\n"), test_params, test_form);
        },
        ExitedWithCode(exit_code(-140)), "^Reading ABCD file\\.\n\nError reading input file `terms.txt'\n$");
    input_reset(6, 3);
    EXPECT_EXIT(
        {
            drop_stdout();
            input_prepare({33, 33, 1000, 1000}, {});
            test_params.input_codec = test_codec("NewPGen");
            input_read(failing_file("1000:T:0:2:3\n33 1000\n"), test_params, test_form);
        },
        ExitedWithCode(exit_code(-140)), "^Error reading input file `terms.txt'\n$");
}

}  // namespace
