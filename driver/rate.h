// The factor rate of a run: samples of the factor count taken by the main
// thread, the rate over a recent window (or over the whole run while it is
// shorter), its text on the status line and in the statistics, and the stop
// rules that end a run once factors come too slowly.
#pragma once
#include <cstddef>
#include <cstdint>

struct rate_sample {
    uint64_t time = 0;     // now_us
    uint64_t factors = 0;  // factors reported so far
};

// The samples of the last two windows or more, in a ring: a sample is kept
// only when a 64th of the window has passed since the last one kept, so
// that 128 entries always reach back one whole window.
struct rate_window {
    static constexpr unsigned capacity = 128;
    uint64_t window_us = 0;
    uint64_t interval_us = 0;
    rate_sample samples[capacity];
    unsigned first = 0;  // index of the oldest sample
    unsigned size = 0;
};

// Factors found over a span of time.
struct rate_figure {
    uint64_t factors = 0;
    double seconds = 0;
};

// Starts the window with the sample of the sieve start.
void rate_start(rate_window* w, uint64_t window_us, uint64_t time, uint64_t factors);
// Keeps the sample when a 64th of the window has passed since the last one.
void rate_add(rate_window* w, uint64_t time, uint64_t factors);
// Time of the next sample worth keeping.
uint64_t rate_next_sample(const rate_window* w);
// The factors from the start of the window to (now, factors): the window
// starts at the newest kept sample at least window_us before now, or at
// the oldest one (the sieve start) while the run is shorter than that.
rate_figure rate_over_window(const rate_window* w, uint64_t now, uint64_t factors);

// The rate as text: "12.3 factors/sec (37 in 3.02 sec)" at one factor per
// second or more, "3.2 sec/factor (187 in 598.41 sec)" below, and
// "no factors in 600.00 sec" without factors. One decimal below 100, none
// from 100 on.
void rate_text(char* out, size_t size, rate_figure r);

// The stop rules. spf: stop when the seconds per factor exceed it; fps:
// stop when the factors per second fall below it; 0 for a rule not given.
// A span without factors has an unbounded number of seconds per factor
// and no factors per second: both rules fire. Returns the name of the
// option of the rule that fires ("--stop-spf" before "--stop-fps"), or
// null.
const char* rate_rule_fired(rate_figure r, double spf, double fps);
