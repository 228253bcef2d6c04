// Factor lines read back from a factors file: what the parser accepts, and
// the divisibility check against known factorizations and direct 128-bit
// arithmetic, including the cases that must not count as a factor (p = 1,
// p equal to the number itself).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/factor_lines.h"

namespace {

// The parser takes a length, so this helper passes the whole string; text built from a literal
// ends before its first NUL.
bool parse(const std::string& text, factor_line* out) { return factor_line_parse(text.data(), text.size(), out); }

TEST(FactorLines, ParsesWhatTheProgramsWrite) {
    factor_line f{};
    ASSERT_TRUE(parse("11 | 5*2^1+1\n", &f));
    EXPECT_EQ(f.p, 11u);
    EXPECT_EQ(f.k, 5u);
    EXPECT_EQ(f.n, 1u);
    EXPECT_EQ(f.c, 1);
    ASSERT_TRUE(parse("7 | 1*2^3-1\r\n", &f));
    EXPECT_EQ(f.c, -1);
    // The top value of each field, 2^64 - 1 for p and k and 2^32 - 1 for n, with no line end. The
    // rejection test uses the numbers one higher.
    ASSERT_TRUE(parse("18446744073709551615 | 18446744073709551615*2^4294967295+1", &f));
    EXPECT_EQ(f.p, UINT64_MAX);
    EXPECT_EQ(f.n, UINT32_MAX);
}

TEST(FactorLines, FormatsTheLineTheParserReads) {
    struct format_case {
        factor_line line;
        const char* text;
    };
    // The cases with full-width numbers make the longest line, 58 characters, so factor_line_size
    // must be at least 59 to hold the final NUL as well. The last case, with k = 0, shows that
    // formatting and parsing check only the form of a line, not whether p divides anything.
    const format_case cases[] = {
        {{11, 5, 1, 1}, "11 | 5*2^1+1"},
        {{7, 1, 3, -1}, "7 | 1*2^3-1"},
        {{UINT64_MAX, UINT64_MAX, UINT32_MAX, 1}, "18446744073709551615 | 18446744073709551615*2^4294967295+1"},
        {{UINT64_MAX, UINT64_MAX, UINT32_MAX, -1}, "18446744073709551615 | 18446744073709551615*2^4294967295-1"},
        {{2, 0, 0, -1}, "2 | 0*2^0-1"},
    };
    for (const format_case& fc : cases) {
        char buf[factor_line_size];
        const size_t length = format_factor_line(buf, sizeof buf, fc.line.p, fc.line.k, fc.line.n, fc.line.c);
        EXPECT_EQ(std::string(buf, length), fc.text);
        // The comparison above uses the returned length and would pass without a terminator; this
        // one requires the NUL to stand exactly at that length.
        EXPECT_EQ(strlen(buf), length);
        factor_line back{};
        ASSERT_TRUE(factor_line_parse(buf, length, &back)) << fc.text;
        EXPECT_EQ(back.p, fc.line.p);
        EXPECT_EQ(back.k, fc.line.k);
        EXPECT_EQ(back.n, fc.line.n);
        EXPECT_EQ(back.c, fc.line.c);
    }
}

TEST(FactorLines, RejectsAnythingElse) {
    // Spacing, base and the final 1 must match exactly, and nothing may stand before p or follow
    // the sign's 1 except a line end. Numbers one past their field, such as n = 4294967296, must
    // fail rather than wrap to 0.
    for (const char* text : {"", "\n", "no factors", "11 | 5*2^1+2", "11 | 5*2^1", "11 |5*2^1+1", "11 | 5*2^1+1 x",
                             "11 | 5*3^1+1", "-11 | 5*2^1+1", "11 | 5*2^-1+1", "18446744073709551616 | 5*2^1+1",
                             "11 | 18446744073709551616*2^1+1", "11 | 5*2^4294967296+1", " 11 | 5*2^1+1",
                             "11 | 5*2^1+1 | 3", "UNSAVED: 11 | 5*2^1+1"}) {
        factor_line f{};
        EXPECT_FALSE(parse(text, &f)) << text;
    }
    factor_line f{};
    // The 12 visible characters are a valid line, so the length of 13 brings the NUL into the
    // input. It bypasses parse(), whose string would lose that byte.
    EXPECT_FALSE(factor_line_parse("11 | 5*2^1+1\0", 13, &f));  // a NUL inside the line
}

TEST(FactorLines, TrueDivisorsOnly) {
    struct divisor_case {
        factor_line line;
        bool want;
    };
    // The near misses follow from the true cases: 2^32 leaves -1 modulo 641, so 2^33 + 1 leaves -1
    // and 3*2^32 + 1 leaves -2.
    const divisor_case cases[] = {
        {{641, 1, 32, 1}, true},           // 2^32 + 1 = 641 * 6700417
        {{6700417, 1, 32, 1}, true},
        {{274177, 1, 64, 1}, true},        // 2^64 + 1 = 274177 * 67280421310721
        {{67280421310721, 1, 64, 1}, true},
        {{193707721, 1, 67, -1}, true},    // 2^67 - 1 = 193707721 * 761838257287
        {{761838257287, 1, 67, -1}, true},
        {{193707721, 1, 67, 1}, false},    // the other sign
        {{641, 1, 33, 1}, false},
        {{641, 3, 32, 1}, false},
        {{1, 5, 1, 1}, false},             // 1 divides everything
        {{0, 5, 1, 1}, false},
        {{11, 5, 1, 1}, false},            // 5*2 + 1 = 11 is prime: not a factor of itself
        {{7, 1, 3, -1}, false},            // 2^3 - 1 = 7
        {{3, 1, 1, 1}, false},             // 2 + 1 = 3
        {{3, 0, 5, 1}, false},             // k = 0
        {{3, 1, 2, -1}, false},            // 2^2 - 1 = 3 itself
        {{3, 5, 1, -1}, true},             // 5*2 - 1 = 9
        {{5, 1, 2, 1}, false},             // 2^2 + 1 = 5 itself
    };
    for (const divisor_case& c : cases) {
        const factor_line& f = c.line;
        EXPECT_EQ(factor_line_true(f), c.want) << f.p << " | " << f.k << "*2^" << f.n << (f.c > 0 ? "+1" : "-1");
    }
}

// Against direct arithmetic: every p < 200 and small (k, n), numbers below
// 2^64 and around 2^64 (k*2^n up to 2^70), both signs.
TEST(FactorLines, MatchesDirectArithmetic) {
    using u128 = unsigned __int128;
    int checked = 0, true_count = 0;
    for (uint64_t k : {1ull, 3ull, 5ull, 1001ull, 4294967295ull, 1152921504606846975ull})
        for (uint32_t n = 0; n <= 70; n += (n < 10 ? 1 : 7))
            for (int c : {1, -1})
                for (uint64_t p = 1; p < 200; ++p) {
                    // The bit length of k plus n is the bit length of k*2^n: k = 2^60 - 1 with n =
                    // 66 gives 126. Each k must be nonzero, as __builtin_clzll is undefined for 0.
                    if (n + 64 - __builtin_clzll(k) > 127) continue;  // would not fit 128 bits
                    const u128 v = static_cast<u128>(k) << n;
                    const u128 number = c > 0 ? v + 1 : v - 1;
                    // The size condition excludes p itself and also the number 0, from k = 1, n =
                    // 0 and the minus sign, which every p divides.
                    const bool want = p > 1 && number % p == 0 && number > p;
                    EXPECT_EQ(factor_line_true({p, k, n, c}), want) << p << " " << k << " " << n << " " << c;
                    ++checked;
                    true_count += want;
                }
    // Without enough true cases, a check that always answered false could pass the comparison.
    EXPECT_GT(true_count, 300);
    EXPECT_GT(checked, 10000);
}

}  // namespace
