// Tests of the Proth/Riesel input files: generated ABCD and NewPGen files of
// both signs through both passes (ranges, form sign, table bits, console
// lines), the format's edge cases, and the failures with their messages and
// statuses.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "files/input.h"
#include "tests/files/input_support.h"

using namespace std::string_literals;
using testing::ExitedWithCode;

const form_desc test_form = {"marlok", "mk", true, false, 2, 1, "mkfactors.txt"};

namespace {

constexpr uint32_t m = 2, s = 1;

// The generated box: realistic files of about 24000 terms.
const term_set& box_terms(int sign) {
    static std::map<int, term_set> cache;
    auto it = cache.find(sign);
    if (it == cache.end()) it = cache.emplace(sign, gen_terms(1001, 2999, 40, 140, m, s, sign, 100)).first;
    return it->second;
}

// Console output of both ABCD passes over a file of one block per k.
std::string abcd_scan_output(const term_set& terms) {
    std::string out = "Scanning ABCD file...\n";
    uint64_t last = terms.begin()->k;
    for (const input_term& t : terms) {
        if (t.k == last) continue;
        last = t.k;
        if (t.k % 16 == 1) out += "\rFound K=" + std::to_string(t.k) + "\r";
    }
    return out;
}

std::string abcd_read_output(const term_set& terms) {
    std::string out = "Reading ABCD file.\n";
    bool first = true;
    uint64_t last = 0;
    for (const input_term& t : terms) {
        if (!first && t.k == last) continue;
        first = false;
        last = t.k;
        if (t.k % 16 == 1) out += "\rRead K=" + std::to_string(t.k) + "\r";
    }
    return out + read_line("ABCD", terms.size());
}

struct round_trip_case {
    const char* name;
    bool abcd;
    int sign;
    const char* newpgen_type;
    input_options options;
};

void PrintTo(const round_trip_case& c, std::ostream* os) { *os << c.name; }

class ProthRoundTrip : public testing::TestWithParam<round_trip_case> {};

TEST_P(ProthRoundTrip, StoresExactlyTheFileTermsInRange) {
    const round_trip_case& c = GetParam();
    const term_set& terms = box_terms(c.sign);
    ASSERT_GT(terms.size(), 10000u);
    const std::string text =
        c.abcd ? write_proth_abcd(terms, c.sign > 0 ? '+' : '-') : write_newpgen(terms, 'P', c.newpgen_type);
    input_reset(m, s);
    test_params.search_sign = -c.sign;  // the file decides, whatever -R said
    pass_output out = run_passes(text, c.options);

    EXPECT_STREQ(test_format(), c.abcd ? "ABCD" : "NewPGen");
    EXPECT_EQ(test_params.search_sign, c.sign);
    expect_ranges(out.ranges, ranges_of(terms));
    const term_set want = in_ranges(terms);
    EXPECT_TRUE(out.stored == want) << out.stored.size() << " terms stored, " << want.size() << " expected";
    if (c.options.kmin != 0) {
        EXPECT_LT(want.size(), terms.size());  // the narrowing did skip terms
    }
    if (c.abcd) {
        EXPECT_EQ(out.scan_out, abcd_scan_output(terms));
        EXPECT_EQ(out.read_out, abcd_read_output(terms));  // counts the skipped terms too
    } else {
        EXPECT_EQ(out.scan_out, "");
        EXPECT_EQ(out.read_out, read_line("NewPGen", want.size()));  // counts only stored terms
    }
}

// Narrowed ranges whose ends are off the grid: kmin 1600 rounds to 1601,
// kmax 2500 to 2501 (a term the file holds, stored though above -K).
const input_options narrowed{1600, 2500, 60, 120};

INSTANTIATE_TEST_SUITE_P(
    Forms, ProthRoundTrip,
    testing::Values(round_trip_case{"abcd_proth", true, 1, "", {}},
                    round_trip_case{"abcd_riesel", true, -1, "", {}},
                    round_trip_case{"abcd_proth_narrowed", true, 1, "", narrowed},
                    round_trip_case{"abcd_riesel_narrowed", true, -1, "", narrowed},
                    round_trip_case{"newpgen_257", false, 1, "257", {}},
                    round_trip_case{"newpgen_1_narrowed", false, 1, "1", narrowed},
                    round_trip_case{"newpgen_255", false, -1, "255", {}},
                    round_trip_case{"newpgen_minus_1_narrowed", false, -1, "-1", narrowed}),
    [](const testing::TestParamInfo<round_trip_case>& i) { return std::string(i.param.name); });

// Small files with hand-checked contents, the format's corner cases among
// them: what each pass finds, what is stored, what is counted.
struct edge_case {
    const char* name;
    std::string text;
    input_options options;
    input_ranges ranges;
    term_set stored;
    size_t count;
};

void PrintTo(const edge_case& c, std::ostream* os) { *os << c.name; }

class ProthEdge : public testing::TestWithParam<edge_case> {};

TEST_P(ProthEdge, RangesTermsAndCount) {
    const edge_case& c = GetParam();
    input_reset(m, s);
    pass_output out = run_passes(c.text, c.options);
    expect_ranges(out.ranges, c.ranges);
    EXPECT_TRUE(out.stored == c.stored) << out.stored.size() << " terms stored";
    const bool abcd = c.text.compare(0, 4, "ABCD") == 0;
    const std::string& count_line = out.read_out.substr(out.read_out.rfind("Read "));
    EXPECT_EQ(count_line, read_line(abcd ? "ABCD" : "NewPGen", c.count));
}

constexpr uint64_t k_max64 = UINT64_MAX;
constexpr uint32_t n_max32 = UINT32_MAX;

INSTANTIATE_TEST_SUITE_P(
    Files, ProthEdge,
    testing::Values(
        edge_case{"example_abcd", "ABCD 3*2^$a+1 [100]\n4\n2\n", {}, {3, 3, 100, 106},
                  {{3, 100}, {3, 104}, {3, 106}}, 3},
        edge_case{"example_newpgen", "1000000000:P:1:2:257\n3 100\n5 101\n", {}, {3, 5, 100, 101},
                  {{3, 100}, {5, 101}}, 2},
        // Both passes skip the empty line: the scan's ranges hold every
        // term the reading pass stores.
        edge_case{"empty_line_inside_block", "ABCD 3*2^$a+1 [100]\n4\n\n2\nABCD 5*2^$a+1 [90]\n1\n", {},
                  {3, 5, 90, 106}, {{3, 100}, {3, 104}, {3, 106}, {5, 90}, {5, 91}}, 5},
        edge_case{"empty_lines_before_header", "ABCD 3*2^$a+1 [100]\n4\n\n\nABCD 5*2^$a+1 [90]\n1\n", {},
                  {3, 5, 90, 104}, {{3, 100}, {3, 104}, {5, 90}, {5, 91}}, 4},
        edge_case{"crlf_line_ends", "ABCD 3*2^$a+1 [100]\r\n4\r\n\r\nABCD 5*2^$a+1 [90]\r\n1\r\n", {},
                  {3, 5, 90, 104}, {{3, 100}, {3, 104}, {5, 90}, {5, 91}}, 4},
        edge_case{"no_final_line_end", "ABCD 3*2^$a+1 [100]\n4\n2", {}, {3, 3, 100, 106},
                  {{3, 100}, {3, 104}, {3, 106}}, 3},
        edge_case{"newpgen_no_final_line_end", "1000:P:1:2:257\n3 100\n5 101", {}, {3, 5, 100, 101},
                  {{3, 100}, {5, 101}}, 2},
        edge_case{"trailing_text", "ABCD 3*2^$a+1 [100] comment\n12 trailing text\n3\n", {}, {3, 3, 100, 115},
                  {{3, 100}, {3, 112}, {3, 115}}, 3},
        edge_case{"letter_ends_file", "ABCD 3*2^$a+1 [100]\n4\nx5\n6\n", {}, {3, 3, 100, 104},
                  {{3, 100}, {3, 104}}, 2},
        edge_case{"binary_after_terms", "ABCD 3*2^$a+1 [100]\n4\n\x01\xff\x00zz\n7\n"s, {}, {3, 3, 100, 104},
                  {{3, 100}, {3, 104}}, 2},
        edge_case{"only_header", "ABCD 7*2^$a-1 [33]", {}, {7, 7, 33, 33}, {{7, 33}}, 1},
        edge_case{"newpgen_malformed_line_ends_file", "1000:P:1:2:257\n3 100\nxyz\n5 101\n", {}, {3, 3, 100, 100},
                  {{3, 100}}, 1},
        // A header may be indented: both passes read the block.
        edge_case{"indented_header", "ABCD 3*2^$a+1 [100]\n4\n  ABCD 5*2^$a+1 [90]\n", {}, {3, 5, 90, 104},
                  {{3, 100}, {3, 104}, {5, 90}}, 3},
        // An even k has no bit of its own on the odd grid: read, not stored.
        edge_case{"k_off_grid", "ABCD 4*2^$a+1 [100]\n2\nABCD 3*2^$a+1 [100]\n", {}, {3, 4, 100, 102},
                  {{3, 100}}, 3},
        // The largest numbers that fit their fields are terms like any
        // other (here outside the options).
        edge_case{"k_at_2_64_minus_1", "ABCD 18446744073709551615*2^$a+1 [100]\n1\nABCD 3*2^$a+1 [100]\n",
                  {0, 9, 0, 0}, {3, k_max64, 100, 101}, {{3, 100}}, 3},
        edge_case{"n_at_2_32_minus_1", "ABCD 3*2^$a+1 [4294967290]\n5\nABCD 5*2^$a+1 [100]\n", {0, 0, 0, 200},
                  {3, 5, 100, n_max32}, {{5, 100}}, 3},
        edge_case{"newpgen_numbers_at_their_tops",
                  "1000:P:1:2:257\n3 100\n18446744073709551615 100\n5 4294967295\n", {0, 9, 0, 200},
                  {3, k_max64, 100, n_max32}, {{3, 100}}, 1},
        // A plus sign in front of a number is allowed, as the formatted
        // read allows it.
        edge_case{"plus_signs", "+1000:P:1:2:+257\n+3 +100\n", {}, {3, 3, 100, 100}, {{3, 100}}, 1}),
    [](const testing::TestParamInfo<edge_case>& i) { return std::string(i.param.name); });

TEST(ProthSign, AbcdHeaderSignSetsTheForm) {
    const std::pair<const char*, int> cases[] = {{"ABCD 5*2^$a-1 [10]\n", -1}, {"ABCD 5*2^$a+1 [10]\n", 1}};
    for (const auto& [text, sign] : cases) {
        SCOPED_TRACE(text);
        input_reset(m, s);
        test_params.search_sign = -sign;
        run_passes(text);
        EXPECT_EQ(test_params.search_sign, sign);
        EXPECT_STREQ(test_format(), "ABCD");
    }
}

// Without the scan (all four range options given) the reading pass still
// takes the sign from the file, whatever -R said.
TEST(ProthSign, ReadingWithoutScanTakesTheSignFromTheFile) {
    for (const auto& [text, sign] : {std::pair{"ABCD 5*2^$a-1 [10]\n2\n", -1}, {"ABCD 5*2^$a+1 [10]\n2\n", 1}}) {
        SCOPED_TRACE(text);
        input_reset(m, s);
        test_params.search_sign = -sign;
        testing::internal::CaptureStdout();
        read_text(text, {5, 5, 10, 12});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reading ABCD file.\n" + read_line("ABCD", 2));
        EXPECT_EQ(test_params.search_sign, sign);
        EXPECT_TRUE(table_terms() == (term_set{{5, 10}, {5, 12}}));
    }
}

// A sign other than + or -, or a block whose sign differs from the first
// header's, makes the file malformed, in the scan and in the reading pass
// alike, with the line named.
TEST(ProthSign, BadOrMixedSignIsMalformed) {
    const std::string bad = "': the sign must be \\+ or -\n$";
    const std::string mixed = "': its sign differs from the first header's\n$";
    const std::pair<std::string, std::string> cases[] = {
        {"ABCD 5*2^$a*1 [10]\n2\n", "^Invalid line 1 in input file `terms.txt" + bad},
        {"ABCD 5*2^$a+1 [10]\n2\nABCD 7*2^$a-1 [10]\n", "^Invalid line 3 in input file `terms.txt" + mixed},
        {"ABCD 5*2^$a-1 [10]\n2\n\n  ABCD 7*2^$a+1 [10]\n", "^Invalid line 4 in input file `terms.txt" + mixed},
        {"ABCD 5*2^$a+1 [10]\nABCD 7*2^$a#1 [10]\n", "^Invalid line 2 in input file `terms.txt" + bad}};
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        input_reset(m, s);
        EXPECT_EXIT((drop_stdout(), scan_text(text)), ExitedWithCode(exit_code(-140)), message);
        input_reset(m, s);
        EXPECT_EXIT((drop_stdout(), read_text(text, {5, 7, 10, 12})), ExitedWithCode(exit_code(-140)), message);
    }
}

// A number that does not fit its field (k above 2^64 - 1, n above
// 2^32 - 1, in a header or reached by a difference, a negative number, a
// NewPGen depth above 2^64 - 1) makes the file malformed, in the scan and
// in the reading pass alike, with the file's own line named (blank lines
// and the header counted); whatever the ranges, since no number is held
// at the top or wrapped back into them.
TEST(ProthFailure, NumberOutsideItsFieldIsMalformed) {
    const std::string k_above = "k is above 18446744073709551615", n_above = "n is above 4294967295";
    const struct {
        std::string text;
        uint32_t line;
        std::string reason;
    } cases[] = {
        {"ABCD 3*2^$a+1 [100]\n4\n99999999999999999999\n5\n", 3, n_above},
        {"ABCD 3*2^$a+1 [100]\n18446744073709551621\n", 2, n_above},  // would wrap to 5 in 64 bits
        {"ABCD 3*2^$a+1 [4294967290]\n5\n\n6\n", 4, n_above},        // 2^32 + 1
        {"ABCD 3*2^$a+1 [4294967396]\nABCD 5*2^$a+1 [100]\n", 1, n_above},
        {"ABCD 3*2^$a+1 [100]\n1\n\n ABCD 5*2^$a+1 [4294967296]\n1\n", 4, n_above},
        {"ABCD 3*2^$a+1 [-100]\n", 1, "n is negative"},
        {"ABCD 18446744073709551629*2^$a+1 [100]\n1\nABCD 3*2^$a+1 [100]\n", 1, k_above},
        {"ABCD 3*2^$a+1 [100]\n\nABCD 18446744073709551616*2^$a+1 [100]\n", 3, k_above},
        {"ABCD -3*2^$a+1 [100]\n", 1, "k is negative"},
        // A header over two lines: the lines after it are counted from its end.
        {"ABCD 3*2^$a+1\n[100]\n4294967295\n", 3, n_above},
        {"1000:P:1:2:257\n3 4294967296\n", 2, n_above},
        {"1000:P:1:2:257\n3 100\n\n\n5 99999999999999999999999\n", 5, n_above},
        {"1000:P:1:2:257\n3 100\n18446744073709551621 100\n", 3, k_above},
        {"\n1000:P:1:2:257\n18446744073709551616 100\n", 3, k_above},
        {"1000:P:1:2:257\n-3 100\n", 2, "k is negative"},
        {"1000:P:1:2:257\n3 -100\n", 2, "n is negative"},
        {"18446744073709551616:P:1:2:257\n3 100\n", 1, "the sieve depth is above 18446744073709551615"},
        {"\n\n-1000:P:1:2:-1\n3 100\n", 3, "the sieve depth is negative"}};
    for (const auto& [text, line, reason] : cases) {
        SCOPED_TRACE(text);
        const std::string want = "^Invalid line " + std::to_string(line) + " in input file `terms.txt': " + reason +
                                 "\n$";
        for (const input_options& o : {input_options{}, input_options{0, 9, 0, 200}}) {
            input_reset(m, s);
            EXPECT_EXIT((drop_stdout(), scan_and_read(text, o)), ExitedWithCode(exit_code(-140)), want);
        }
        if (text.find("ABCD") == std::string::npos && reason.find("depth") != std::string::npos) continue;
        // The reading pass alone (the depth is only checked by the scan).
        input_reset(m, s);
        test_params.input_codec = test_codec(text.find("ABCD") == std::string::npos ? "NewPGen" : "ABCD");
        EXPECT_EXIT((drop_stdout(), read_text(text, {3, 5, 100, 200})), ExitedWithCode(exit_code(-140)), want);
    }
}

// A malformed line that ends the file early is named in a warning of the
// reading pass; a file that only ends in white space draws none.
TEST(ProthEarlyEnd, WarnsNamingTheLine) {
    const std::pair<std::string, uint32_t> cases[] = {
        {"1000:P:1:2:257\n3 100\nxyz\n5 101\n", 3},
        {"1000:P:1:2:257\n3 100\n5 101\n7\n", 4},          // a k without its n
        {"1000:P:1:2:257\n3 100\n5 101 x\n7 102\n", 3},
        {"ABCD 3*2^$a+1 [100]\n4\nx5\n6\n", 3},
        {"ABCD 3*2^$a+1 [100]\n4\nABCD 5*2^$a+2 [90]\n1\n", 3},  // not a header
        {"ABCD 3*2^$a+1 [100]\r\n4\r\n\r\n#\r\nABCD 5*2^$a+1 [90]\r\n", 4},
        {"ABCD 3*2^$a+1 [100]\n4\n\n\n  \n", 0},
        {"ABCD 3*2^$a+1 [100]\n4", 0},
        {"1000:P:1:2:257\n3 100\n\n \n", 0},
        // Lines are the file's own: blank lines in front of the header,
        // a header over two lines, terms on the header's line.
        {"\n\n1000:P:1:2:257\n3 100\nxyz\n", 5},
        {"1000:P:1:2:\n257\n3 100\n\n5 x\n", 5},
        {"1000:P:\n:2:257\n3 100\nx\n", 4},  // the ignored character is a line end
        {"1000:P:1:2:257 3 100 x\n5 100\n", 1},
        {"ABCD 3*2^$a+1\n[100]\n4\nxyz\n", 4},
        {"ABCD 3*2^$a+1 [100]\n4\n\nABCD 5*2^$a+1\n [90]\n1\n\nx\n", 8}};
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        input_reset(m, s);
        testing::internal::CaptureStderr();
        run_passes(text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line ? "Warning: malformed line " + std::to_string(line) +
                                           " in input file `terms.txt': it and the lines after it are not read\n"
                                     : "");
    }
}

// Failures: each ends the run with its status and its message on its stream.
struct failure_case {
    const char* name;
    std::string text;
    std::string message;  // regex
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

class ProthScanFailure : public testing::TestWithParam<failure_case> {};

TEST_P(ProthScanFailure, EndsTheRun) {
    const failure_case& c = GetParam();
    input_reset(m, s);
    EXPECT_EXIT((drop_stdout(), scan_text(c.text)), ExitedWithCode(exit_code(-140)), c.message);
}

const std::string bad_header = "^Invalid header in input file `terms.txt'\n$";
const std::string bad_line_2 = "^Invalid line 2 in input file `terms.txt'\n$";
// A file of the twin form: the same failure, and which program reads it.
const std::string twin_file =
    "^Invalid header in input file `terms.txt'\n"
    "Hint: `terms.txt' is a sieve file of the twin form \\(k\\*2\\^n-1 and k\\*2\\^n\\+1\\): gemlok reads it\n$";

INSTANTIATE_TEST_SUITE_P(
    Files, ProthScanFailure,
    testing::Values(failure_case{"empty_file", "", bad_header},
                    failure_case{"empty_line_before_first_header", "\nABCD 3*2^$a+1 [100]\n", bad_header},
                    failure_case{"truncated_abcd_header", "ABCD 5*2^$a+1 [", bad_header},
                    failure_case{"truncated_newpgen_header", "1000:P:1:2:", bad_header},
                    failure_case{"binary", "\x7f" "ELF\x02\x01\x01\x00\x00\x00\xff\xfe"s, bad_header},
                    failure_case{"twin_abcd", "ABCD (6*$a+3)*2^100+1 & (6*$a+3)*2^100-1 [5]\n", twin_file},
                    failure_case{"twin_newpgen", "1000:T:1:2:3\n3 100\n", twin_file},
                    failure_case{"twin_newpgen_only_header", "1000:T:1:2:3\n", twin_file},
                    // Not a file the twin program reads either: no hint.
                    failure_case{"twin_abcd_unequal_exponents", "ABCD (6*$a+3)*2^100+1 & (6*$a+3)*2^101-1 [5]\n",
                                 bad_header},
                    failure_case{"twin_newpgen_type_4", "1000:T:1:2:4\n3 100\n", bad_header},
                    failure_case{"type_2", "1000:P:1:2:2\n3 100\n", bad_header},
                    failure_case{"type_0", "1000:P:1:2:0\n3 100\n", bad_header},
                    failure_case{"type_256", "1000:P:1:2:256\n3 100\n", bad_header},
                    failure_case{"type_minus_255", "1000:P:1:2:-255\n3 100\n", bad_header},
                    // 2^32 + 257 is not 257.
                    failure_case{"type_above_2_32", "1000:P:1:2:4294967553\n3 100\n", bad_header},
                    failure_case{"newpgen_bad_first_term", "1000:P:1:2:257\nfoo 100\n", bad_line_2},
                    failure_case{"newpgen_first_term_without_n", "1000:P:1:2:257\n3\n", bad_line_2},
                    // The line named is where the first term should be.
                    failure_case{"newpgen_bad_first_term_after_blank_lines", "1000:P:1:2:257\n\n\nfoo 100\n",
                                 "^Invalid line 4 in input file `terms.txt'\n$"},
                    failure_case{"newpgen_bad_first_term_on_header_line", "1000:P:1:2:257 x\n3 100\n",
                                 "^Invalid line 1 in input file `terms.txt'\n$"}),
    [](const testing::TestParamInfo<failure_case>& i) { return std::string(i.param.name); });

// A valid header and no terms (what the remaining file of an ABCD file
// without terms holds): the scan reports a file without terms, silently,
// with the sign of the header; a walk finds no term and no malformed line.
TEST(ProthEmpty, HeaderWithoutTermsHoldsNothing) {
    const std::pair<const char*, int> cases[] = {
        {"1000:P:1:2:257\n", 1}, {"1000:P:1:2:-1", -1}, {"0:P:1:2:255\n\n \t\r\n", -1}};
    for (const auto& [text, sign] : cases) {
        SCOPED_TRACE(text);
        input_reset(m, s);
        test_params.search_sign = -sign;
        FILE* f = text_file(text);
        input_ranges r{1, 1, 1, 1};
        testing::internal::CaptureStdout();
        EXPECT_FALSE(input_scan(f, test_params, test_form, &r));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        expect_ranges(r, {0, 0, 0, 0});
        EXPECT_STREQ(test_format(), "NewPGen");
        EXPECT_EQ(test_params.search_sign, sign);
        rewind(f);
        int terms = 0;
        const input_stop stop = input_walk(f, test_params, test_form, [](void* c, const input_entry&) { ++*static_cast<int*>(c); }, &terms);
        EXPECT_EQ(terms, 0);
        EXPECT_FALSE(stop.early);
        fclose(f);
    }
    // A term is still found after the header, and a first line that is not
    // a term is still malformed.
    input_reset(m, s);
    EXPECT_TRUE(run_passes("1000:P:1:2:257\n\n3 100\n").stored == (term_set{{3, 100}}));
}

TEST(ProthFailure, ReadErrorInScan) {
    for (const char* text : {"ABCD 3*2^$a+1 [100]\n4\n", "1000:P:1:2:257\n3 100\n"}) {
        SCOPED_TRACE(text);
        input_reset(m, s);
        input_ranges r;
        EXPECT_EXIT((drop_stdout(), input_scan(failing_file(text), test_params, test_form, &r)), ExitedWithCode(exit_code(-140)),
                    "^Error reading input file `terms.txt'\n$");
    }
}

// A term whose k is off the grid is an error in a NewPGen file, named by
// the file's own line (from 1, the header and blank lines counted), also
// outside the ranges.
TEST(ProthFailure, NewpgenTermOffTheGrid) {
    const struct {
        std::string text;
        uint32_t m, s;
        input_options options;
        uint32_t line;
    } cases[] = {{"1000:P:1:2:257\n3 100\n5 101\n4 102\n7 103\n", 2, 1, {}, 4},
                 {"1000:P:1:2:257\n8 300\n3 100\n", 2, 1, {0, 0, 0, 200}, 2},
                 {"1000:P:1:2:257\n3 100\n\n\n\n7 100\n9 100\n", 4, 3, {}, 7},
                 {"\n1000:P:1:2:257\n\n3 100\n6 100\n", 2, 1, {}, 5},
                 {"1000:P:1:2:257 6 100\n3 100\n", 2, 1, {}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        input_reset(c.m, c.s);
        EXPECT_EXIT((drop_stdout(), scan_and_read(c.text, c.options)), ExitedWithCode(exit_code(-140)),
                    "^Invalid line " + std::to_string(c.line) + " in input file `terms.txt'\n$");
    }
}

TEST(ProthFailure, ReadingPass) {
    // All four range options given and a NewPGen file: read as ABCD.
    input_reset(m, s);
    EXPECT_EXIT((drop_stdout(), read_text("1000:P:1:2:257\n3 100\n", {3, 3, 100, 100})),
                ExitedWithCode(exit_code(-140)), bad_header);
    input_reset(m, s);
    EXPECT_EXIT((drop_stdout(), read_text("ABCD (6*$a+3)*2^100+1 & (6*$a+3)*2^100-1 [5]\n", {3, 3, 100, 100})),
                ExitedWithCode(exit_code(-140)), twin_file);
    // A read error of the ABCD reading pass goes to standard output, on a
    // line of its own after the progress lines.
    input_reset(m, s);
    EXPECT_EXIT(
        {
            stdout_to_capture();
            input_prepare({3, 3, 100, 104}, {});
            input_read(failing_file("ABCD 3*2^$a+1 [100]\n4\n"), test_params, test_form);
        },
        ExitedWithCode(exit_code(-140)), "^Reading ABCD file\\.\n\nError reading input file `terms.txt'\n$");
    input_reset(m, s);
    EXPECT_EXIT(
        {
            drop_stdout();
            input_prepare({3, 3, 100, 100}, {});
            test_params.input_codec = test_codec("NewPGen");
            input_read(failing_file("1000:P:1:2:257\n3 100\n"), test_params, test_form);
        },
        ExitedWithCode(exit_code(-140)), "^Error reading input file `terms.txt'\n$");
}

}  // namespace
