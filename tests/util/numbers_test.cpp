// Unit tests of util's value parsers (util/numbers.h): the syntax of
// numbers (bases, multipliers, exponents) and the bounds each parser keeps.
#include <gtest/gtest.h>

#include <cstdint>

#include "util/numbers.h"

namespace {

constexpr uint64_t u64_max = ~0ull;

struct ulong_case {
    const char* text;
    uint64_t min, max;
    int rc;
    uint64_t value;  // expected when rc == 0
};

const ulong_case ulong_cases[] = {
    // bases, as strtoul with base 0
    {"10", 0, u64_max, 0, 10},
    {"010", 0, u64_max, 0, 8},
    {"0x10", 0, u64_max, 0, 16},
    {"0X1f", 0, u64_max, 0, 31},
    {"0xE8D4A51000", 0, u64_max, 0, 1000000000000ull},
    // binary multipliers
    {"1k", 0, u64_max, 0, 1ull << 10},
    {"1m", 0, u64_max, 0, 1ull << 20},
    {"3g", 0, u64_max, 0, 3ull << 30},
    {"5t", 0, u64_max, 0, 5ull << 40},
    {"1p", 0, u64_max, 0, 1ull << 50},
    {"010k", 0, u64_max, 0, 8ull << 10},
    // decimal multipliers
    {"1K", 0, u64_max, 0, 1000},
    {"2M", 0, u64_max, 0, 2000000},
    {"1000G", 0, u64_max, 0, 1000000000000ull},
    {"5T", 0, u64_max, 0, 5000000000000ull},
    {"3P", 0, u64_max, 0, 3000000000000000ull},
    // exponents
    {"1e12", 0, u64_max, 0, 1000000000000ull},
    {"2E3", 0, u64_max, 0, 2000},
    {"7e0", 0, u64_max, 0, 7},
    {"2b40", 0, u64_max, 0, 1ull << 41},
    {"3B4", 0, u64_max, 0, 48},
    {"1e0x3", 0, u64_max, 0, 1000},  // the exponent has an automatic base too
    {"1e19", 0, u64_max, 0, 10000000000000000000ull},
    {"0e99999999999", 0, u64_max, 0, 0},  // zero stays zero, no long loop
    // malformed
    {"1.5e9", 0, u64_max, -1, 0},
    {"5Gx", 0, u64_max, -1, 0},
    {"1e5x", 0, u64_max, -1, 0},
    {"1kk", 0, u64_max, -1, 0},
    {"12abc", 0, u64_max, -1, 0},
    {"1x", 0, u64_max, -1, 0},
    {"", 0, u64_max, -1, 0},
    {"k", 0, u64_max, -1, 0},
    {"1e", 0, u64_max, -1, 0},
    {"1b", 0, u64_max, -1, 0},
    // a minus sign, which strtoul would take and wrap around 2^64
    {"-1", 0, 1000, -1, 0},
    {"-18446744073709551614", 1, 128, -1, 0},  // -t: would be 2
    {" -5", 0, u64_max, -1, 0},
    {"1e-5", 0, u64_max, -1, 0},
    {"0-", 0, u64_max, -1, 0},
    // out of range: overflow of the conversion, of the scaling, bounds
    {"18446744073709551615", 0, u64_max, 0, u64_max},
    {"18446744073709551616", 0, u64_max, -2, 0},
    {"99999999999999999999999", 0, u64_max, -2, 0},
    {"18446744073709551K", 0, u64_max, 0, 18446744073709551000ull},
    {"18446744073709552K", 0, u64_max, -2, 0},
    {"1e20", 0, u64_max, -2, 0},
    {"1e99999999999999999999", 0, u64_max, -2, 0},
    {"16383p", 0, u64_max, 0, 16383ull << 50},
    {"16384p", 0, u64_max, -2, 0},
    {"3p", 0, (1ull << 52) - 1, 0, 3ull << 50},
    {"4p", 0, (1ull << 52) - 1, -2, 0},
    {"1b62", 3, 1ull << 62, 0, 1ull << 62},
    {"1b63", 3, 1ull << 62, -2, 0},
    {"2", 3, 100, -2, 0},
    {"3", 3, 100, 0, 3},
    {"100", 3, 100, 0, 100},
    {"101", 3, 100, -2, 0},
    {"0x65", 3, 100, -2, 0},
    {"0k", 3, 100, -2, 0},  // the minimum applies after scaling
    {"4611686018427387903", 3, 4611686018427387903ull, 0, 4611686018427387903ull},
    {"4611686018427387904", 3, 4611686018427387903ull, -2, 0},
};

TEST(ParseUlong, TableOfSyntaxAndBounds) {
    for (const ulong_case& c : ulong_cases) {
        SCOPED_TRACE(c.text);
        uint64_t out = 0x5a5a5a5a5a5a5a5aull;
        EXPECT_EQ(parse_ulong(&out, c.text, c.min, c.max), c.rc);
        EXPECT_EQ(out, c.rc == 0 ? c.value : 0x5a5a5a5a5a5a5a5aull);  // unchanged on error
    }
}

struct uint_case {
    const char* text;
    uint32_t min, max;
    int rc;
    uint32_t value;
};

const uint_case uint_cases[] = {
    {"1k", 1024, 134217728, 0, 1024},           // -B 1k
    {"1K", 1024, 134217728, -2, 0},             // -B 1K: 1000 < 1024
    {"128m", 1024, 134217728, 0, 134217728},
    {"128m1", 1024, 134217728, -1, 0},
    {"2b30", 3, 2147483648u, 0, 2147483648u},   // -Q 2b30 = 2^31
    {"3b31", 3, 2147483648u, -2, 0},            // -Q 3b31 > 2^31
    {"4294967295", 0, 4294967295u, 0, 4294967295u},
    {"4294967296", 0, 4294967295u, -2, 0},      // must not wrap to 0
    {"4g", 0, 4294967295u, -2, 0},
    {"010", 1, 128, 0, 8},                      // -t 010
    {"0x10", 1, 128, 0, 16},                    // -t 0x10
    {"0", 1, 128, -2, 0},
    {"129", 1, 128, -2, 0},
};

TEST(ParseUint, TableOfBoundsAndWidening) {
    for (const uint_case& c : uint_cases) {
        SCOPED_TRACE(c.text);
        uint32_t out = 0xa5a5a5a5u;
        EXPECT_EQ(parse_uint(&out, c.text, c.min, c.max), c.rc);
        EXPECT_EQ(out, c.rc == 0 ? c.value : 0xa5a5a5a5u);
    }
}

}  // namespace
