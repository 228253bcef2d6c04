// Unit tests of the factor rate: the value parser of the stop options, the
// window over the samples of the factor count, the rate's text and the
// stop rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/rate.h"
#include "util/numbers.h"

namespace {

constexpr uint64_t second = 1000000;

TEST(ParsePositive, TableOfSyntaxAndBounds) {
    struct positive_case {
        const char* text;
        int rc;
        double value;
    };
    const positive_case cases[] = {
        {"2.5", 0, 2.5}, {".5", 0, 0.5}, {"5.", 0, 5}, {"1e-3", 0, 0.001}, {"3E2", 0, 300}, {"+4", 0, 4},
        {"1000", 0, 1000}, {"007", 0, 7},  // decimal, not octal
        {"0", -2, 0}, {"0.000", -2, 0}, {"-1", -2, 0}, {"-0.5", -2, 0}, {"1001", -2, 0}, {"1e400", -2, 0},
        {"", -1, 0}, {".", -1, 0}, {"-", -1, 0}, {"1e", -1, 0}, {"e5", -1, 0}, {"inf", -1, 0}, {"nan", -1, 0},
        {"0x10", -1, 0}, {"1,5", -1, 0}, {" 5", -1, 0}, {"5 ", -1, 0}, {"5k", -1, 0}, {"1e+", -1, 0},
    };
    for (const positive_case& c : cases) {
        double out = -7;
        EXPECT_EQ(parse_positive(&out, c.text, 1000), c.rc) << c.text;
        EXPECT_EQ(out, c.rc == 0 ? c.value : -7) << c.text;
    }
}

// Two factors a second from t = 0, with a factor count of 100 at the start.
uint64_t factors_at(uint64_t t) { return 100 + 2 * t / second; }

TEST(RateWindow, WholeRunWhileShorterThenTheLastWindow) {
    rate_window w;
    rate_start(&w, 64 * second, 0, factors_at(0));
    EXPECT_EQ(w.interval_us, second);
    for (uint64_t t = second / 2; t <= 200 * second; t += second / 2) {
        rate_add(&w, t, factors_at(t));
        const rate_figure r = rate_over_window(&w, t, factors_at(t));
        // Samples are kept each whole second: the window starts at the
        // newest one at least 64 seconds back, or at the start.
        const uint64_t start = t < 64 * second ? 0 : (t - 64 * second) / second * second;
        ASSERT_DOUBLE_EQ(r.seconds, static_cast<double>(t - start) / 1e6) << t;
        ASSERT_EQ(r.factors, factors_at(t) - factors_at(start)) << t;
    }
}

TEST(RateWindow, SparseSamplesStretchTheWindowToTheLastOneBeforeIt) {
    rate_window w;
    rate_start(&w, 10 * second, 0, 0);
    rate_add(&w, 3 * second, 5);
    rate_add(&w, 3 * second + 1, 6);  // too soon after the last one: not kept
    rate_add(&w, 40 * second, 9);
    const rate_figure r = rate_over_window(&w, 45 * second, 12);
    EXPECT_EQ(r.factors, 7u);  // from the sample at 3 s
    EXPECT_DOUBLE_EQ(r.seconds, 42.0);
    EXPECT_EQ(rate_next_sample(&w), 40 * second + 10 * second / 64);
}

TEST(RateText, UnitsDecimalsAndTheCaseWithoutFactors) {
    struct text_case {
        uint64_t factors;
        double seconds;
        const char* text;
    };
    const text_case cases[] = {
        {0, 12.5, "no factors in 12.50 sec"},
        {37, 3.02, "12.3 factors/sec (37 in 3.02 sec)"},
        {187, 598.41, "3.2 sec/factor (187 in 598.41 sec)"},
        {1, 1.0, "1.0 factors/sec (1 in 1.00 sec)"},
        {1000, 2.0, "500 factors/sec (1000 in 2.00 sec)"},
        {1, 250.0, "250 sec/factor (1 in 250.00 sec)"},
        {3, 0.0, "3 factors in 0.00 sec"},
    };
    for (const text_case& c : cases) {
        char out[96];
        rate_text(out, sizeof out, {c.factors, c.seconds});
        EXPECT_STREQ(out, c.text);
    }
}

TEST(StopRules, EachRuleAgainstItsBound) {
    struct rule_case {
        double spf, fps;
        uint64_t factors;
        double seconds;
        const char* fired;
    };
    const rule_case cases[] = {
        {10, 0, 5, 49, nullptr},        // 9.8 seconds per factor
        {10, 0, 5, 51, "--stop-spf"},   // 10.2
        {10, 0, 0, 1, "--stop-spf"},    // no factors at all
        {0, 0.1, 5, 49, nullptr},       // 0.102 factors per second
        {0, 0.1, 5, 51, "--stop-fps"},  // 0.098
        {0, 0.1, 0, 1, "--stop-fps"},
        {10, 0.1, 5, 60, "--stop-spf"},  // both fire: the first is named
        {100, 0.1, 5, 60, "--stop-fps"},
        {0, 0, 0, 1000, nullptr},       // no rule
    };
    for (const rule_case& c : cases) {
        const char* fired = rate_rule_fired({c.factors, c.seconds}, c.spf, c.fps);
        EXPECT_EQ(fired ? std::string(fired) : std::string("none"), c.fired ? c.fired : "none")
            << c.spf << " " << c.fps << " " << c.factors << " " << c.seconds;
    }
}

}  // namespace
