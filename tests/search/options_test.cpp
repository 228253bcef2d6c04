// Search options, banner and help, for the form this test is built with
// (proth_form or twin_form, SEARCH_TEST_TWIN).
#include <gtest/gtest.h>

#include <cstring>
#include <cctype>
#include <string>
#include <vector>

#include "search/search.h"
#include "tests/search/helpers.h"

namespace {

// One call to test_search_option: the option letter and its text. apply passes nullptr as the
// third argument, which marks the value as coming from the command line.
struct option_step {
    int code;
    const char* value;
};

// One row: the steps run in order on freshly reset parameters, then the expected state. A modulus
// of 0 means that both modulus and modshift are expected at the form's defaults, so modshift is
// read only when modulus is nonzero.
struct option_case {
    const char* name;
    char only;  // 'p' marlok only, 't' gemlok only, 0 both
    std::vector<option_step> steps;
    int last_rc;
    uint32_t modulus, modshift;  // 0, 0: the form's defaults
    int alt_option;
};

// Runs every step even after one fails and returns the last result only, so the result of an
// earlier step goes unchecked. An empty list gives 0.
int apply(const std::vector<option_step>& steps) {
    int rc = 0;
    for (const auto& s : steps) rc = test_search_option(s.code, s.value, nullptr);
    return rc;
}

// Runs first (and ctest runs every test in a process of its own): the
// session starts the parameters record on the form's grid before any
// option is seen.
TEST(SearchOptions, StartsOnTheFormsGrid) {
    // No reset here, unlike the other option tests: the values checked must be those the session
    // itself set.
    test_session();
    EXPECT_EQ(test_params().modulus, test_form().twin ? 6u : 2u);
    EXPECT_EQ(test_params().modshift, test_form().twin ? 3u : 1u);
    EXPECT_EQ(test_params().alt_option, 2);
    EXPECT_EQ(test_params().search_sign, 1);
}

TEST(SearchOptions, ModulusModshiftAndAltTable) {
    // The rows pin one rule: after -M, a modshift not below the modulus becomes modulus / 2. With
    // -s 5 -M 4, 5 >= 4 gives 2; with -M 1 it gives 0. -s makes no such check, so -M 4 -s 5 keeps
    // 5. The rule applies even when -M fails to parse: with 7 stored and the modulus still 6,
    // modshift becomes 3. Results are -1 for text that is not a number and -2 for a number out of
    // range.
    const option_case cases[] = {
        {"gemlok -M 2 lowers the default 3 to 1", 't', {{'M', "2"}}, 0, 2, 1, 2},
        {"gemlok -M 4 keeps 3", 't', {{'M', "4"}}, 0, 4, 3, 2},
        {"marlok -M 4 keeps 1", 'p', {{'M', "4"}}, 0, 4, 1, 2},
        {"-s 5 -M 4 gives 2", 0, {{'s', "5"}, {'M', "4"}}, 0, 4, 2, 2},
        {"-M 4 -s 5 keeps 5", 0, {{'M', "4"}, {'s', "5"}}, 0, 4, 5, 2},
        {"-M 1 gives modshift 0", 0, {{'M', "1"}}, 0, 1, 0, 2},
        {"-M 0 is out of range", 0, {{'M', "0"}}, -2, 0, 0, 2},
        {"-s 0 is out of range", 0, {{'s', "0"}}, -2, 0, 0, 2},
        {"-s 2147483648 is out of range", 0, {{'s', "2147483648"}}, -2, 0, 0, 2},
        {"a failed -M still lowers a large -s", 'p', {{'s', "7"}, {'M', "x"}}, -1, 2, 1, 2},
        {"a failed -M still lowers a large -s", 't', {{'s', "7"}, {'M', "x"}}, -1, 6, 3, 2},
        {"-a maybe changes nothing", 0, {{'a', "maybe"}}, 0, 0, 0, 2},
        {"-a Yes", 0, {{'a', "Yes"}}, 0, 0, 0, 1},
        {"-a no", 0, {{'a', "no"}}, 0, 0, 0, 0},
        {"-a N", 0, {{'a', "N"}}, 0, 0, 0, 0},
        {"-a yes then -a maybe keeps yes", 0, {{'a', "yes"}, {'a', "maybe"}}, 0, 0, 0, 1},
        {"-a no then empty -a keeps no", 0, {{'a', "no"}, {'a', ""}}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        if ((c.only == 'p' && test_form().twin) || (c.only == 't' && !test_form().twin)) continue;
        SCOPED_TRACE(c.name);
        // The parameters are shared by all rows, so without this a row would start from the values
        // the previous one stored.
        reset_search_params();
        EXPECT_EQ(apply(c.steps), c.last_rc);
        EXPECT_EQ(test_params().modulus, c.modulus ? c.modulus : test_form().default_modulus);
        // The test is on modulus, not modshift, because 0 is a genuine expected modshift in the -M
        // 1 row.
        EXPECT_EQ(test_params().modshift, c.modulus ? c.modshift : test_form().default_modshift);
        EXPECT_EQ(test_params().alt_option, c.alt_option);
    }
}

TEST(SearchOptions, RangeBounds) {
    struct range_case {
        int code;
        const char* value;
        int rc;
    };
    // The largest accepted values are 2^62 - 1 for k and 2^31 - 1 for n. Each is tried with the
    // lower-case letter, and the next number up with the upper-case one.
    const range_case cases[] = {
        {'k', "0", -2}, {'K', "0", -2}, {'n', "0", -2}, {'N', "0", -2},
        {'k', "4611686018427387903", 0}, {'K', "4611686018427387904", -2},
        {'n', "2147483647", 0}, {'N', "2147483648", -2},
        {'k', "12x", -1}, {'N', "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.code)) + " " + c.value);
        reset_search_params();
        EXPECT_EQ(test_search_option(c.code, c.value, nullptr), c.rc);
        // Any code other than k, K and n falls through to nmax, so a row for a new option needs a
        // branch of its own.
        uint64_t stored = c.code == 'k' ? test_params().kmin
                        : c.code == 'K' ? test_params().kmax
                        : c.code == 'n' ? test_params().nmin
                                        : test_params().nmax;
        // A rejected value leaves "not given" (0) in place.
        EXPECT_EQ(stored, c.rc == 0 ? strtoull(c.value, nullptr, 10) : 0u);
    }
}

TEST(SearchOptions, IgnoredCodesChangeNothing) {
    // Code 0 (a non-option argument), -T of the twin form and unknown
    // letters are accepted silently.
    for (int code : {0, int{'T'}, int{'x'}}) {
        SCOPED_TRACE(code);
        reset_search_params();
        // Code 0 comes with a text and the letters with a null value; neither may fail or store
        // anything.
        EXPECT_EQ(test_search_option(code, code ? nullptr : "stray", nullptr), 0);
        EXPECT_EQ(test_params().kmin, 0u);
        EXPECT_EQ(test_params().nmax, 0u);
        EXPECT_EQ(test_params().modulus, test_form().default_modulus);
        EXPECT_EQ(test_params().modshift, test_form().default_modshift);
        EXPECT_EQ(test_params().search_sign, 1);
        EXPECT_EQ(test_params().alt_option, 2);
        EXPECT_EQ(test_params().input_path, nullptr);
        EXPECT_EQ(test_params().factors_path, nullptr);
    }
}

TEST(SearchOptions, RieselOnlyInTheProthForm) {
    reset_search_params();
    EXPECT_EQ(test_search_option('R', nullptr, "mkconfig.txt"), 0);
    // The call succeeds in both forms; only a form with has_riesel turns the sign to -1.
    EXPECT_EQ(test_params().search_sign, test_form().has_riesel ? -1 : 1);
}

TEST(SearchOptions, PathsFromTheConfigurationFileAreCopied) {
    reset_search_params();
    char line[] = "first.txt";
    ASSERT_EQ(test_search_option('f', line, "mkconfig.txt"), 0);
    ASSERT_EQ(test_search_option('i', line, "mkconfig.txt"), 0);
    // The new text has the same nine characters as the old one, so it just fits the array.
    strcpy(line, "reused!!!");  // the reader reuses its line buffer
    EXPECT_STREQ(test_params().factors_path, "first.txt");
    EXPECT_STREQ(test_params().input_path, "first.txt");
    // The two options were given the same buffer but must hold separate copies.
    EXPECT_NE(test_params().factors_path, test_params().input_path);

    // A later configuration line replaces the copy.
    char second[] = "second.txt";
    ASSERT_EQ(test_search_option('f', second, "mkconfig.txt"), 0);
    EXPECT_STREQ(test_params().factors_path, "second.txt");

    // From the command line the argument itself is kept.
    char arg[] = "argv.txt";
    ASSERT_EQ(test_search_option('i', arg, nullptr), 0);
    // Compares addresses, not text: a copy with equal contents would fail.
    EXPECT_EQ(test_params().input_path, arg);
}

TEST(SearchOptions, Banner) {
    captured c = capture([] { search_banner(test_session()); });
    std::string first = std::string(test_form().program) + " version 0.3.10d (testing)\n";
    // Stops the test on a mismatch, since the substr below throws if the output is shorter than
    // the first line.
    ASSERT_EQ(c.out.compare(0, first.size(), first), 0) << c.out;
    // "Compiled Mmm dd yyyy with GCC <version>": the day padded with a blank.
    std::string second = c.out.substr(first.size());
    const std::string head = "Compiled ", tail = std::string(" with GCC ") + __VERSION__ + "\n";
    // 11 is the length of "Mmm dd yyyy" (3 + 1 + 2 + 1 + 4). Stopping here on a wrong size keeps
    // the fixed date indexes below in range.
    ASSERT_EQ(second.size(), head.size() + 11 + tail.size()) << second;
    EXPECT_EQ(second.substr(0, head.size()), head);
    EXPECT_EQ(second.substr(head.size() + 11), tail);
    std::string date = second.substr(head.size(), 11);
    static const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // A month name starts at a multiple of 3: "Feb" is found at 3, while "anF" at 1 fails. npos is
    // also divisible by 3, so text that is not found passes here and is caught only by the next
    // check.
    EXPECT_EQ(std::string(months).find(date.substr(0, 3)) % 3, 0u) << date;
    EXPECT_NE(std::string(months).find(date.substr(0, 3)), std::string::npos) << date;
    EXPECT_EQ(date[3], ' ');
    // Day 7 reads " 7", so a leading zero is rejected.
    EXPECT_TRUE(date[4] == ' ' || (date[4] >= '1' && date[4] <= '3')) << date;
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(date[5]))) << date;
    EXPECT_EQ(date[6], ' ');
    for (int i = 7; i < 11; ++i) EXPECT_TRUE(isdigit(static_cast<unsigned char>(date[i]))) << date;
    EXPECT_EQ(c.err, "");
}

TEST(SearchOptions, Help) {
    captured c = capture([] { search_help(test_session()); });
    // The defaults are written out here, so changing a form's modulus, modshift or factors file
    // name means changing this text too.
    std::string expected = test_form().twin
        ? "-a --alt=yes|no    Force setting of alt. algorithm (64-bit/SSE2)\n"
          "-f --factors=FILE  Write factors to FILE (default `gkfactors.txt')\n"
          "-i --input=FILE    Read initial sieve from FILE\n"
          "-M --modulus       (Default 6\n"
          "-s --modshift      Print only k's == s mod M. Default 3, or M/2\n"
          "-k --kmin=K0\n"
          "-K --kmax=K1       Sieve for primes k*2^n+/-1 with K0 <= k <= K1\n"
          "-n --nmin=N0\n"
          "-N --nmax=N1       Sieve for primes k*2^n+/-1 with N0 <= n <= N1\n"
        : "-a --alt=yes|no    Force setting of alt. algorithm (64-bit/SSE2)\n"
          "-f --factors=FILE  Write factors to FILE (default `mkfactors.txt')\n"
          "-i --input=FILE    Read initial sieve from FILE\n"
          "-M --modulus       (Default 2\n"
          "-s --modshift      Print only k's == s mod M. Default 1, or M/2\n"
          "-k --kmin=K0\n"
          "-K --kmax=K1       Sieve for primes k*2^n+/-1 with K0 <= k <= K1\n"
          "-n --nmin=N0\n"
          "-N --nmax=N1       Sieve for primes k*2^n+/-1 with N0 <= n <= N1\n"
          "-R --riesel        Test Riesel numbers instead of Proth numbers.\n";
    EXPECT_EQ(c.out, expected);
}

}  // namespace
