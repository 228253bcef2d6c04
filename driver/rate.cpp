// The factor rate over a recent window of the run, its text, and the stop
// rules by factor rate.
#include <cinttypes>
#include "driver/rate.h"

#include <cstdio>
#include <cstdlib>

// Keeps a ring of timed factor counts and derives a rate by subtracting an older sample from the
// current count. rate_start must run first, because the other window functions read the newest or
// oldest sample without testing for an empty ring. The resulting figure alone feeds the text and
// the stop rules.
void rate_start(rate_window* w, uint64_t window_us, uint64_t time, uint64_t factors) {
    w->window_us = window_us;
    // At least 1, so that a window under 64 us still rejects a second sample with the same time.
    w->interval_us = window_us / 64 ? window_us / 64 : 1;
    w->first = 0;
    w->size = 1;
    w->samples[0] = {time, factors};
}

uint64_t rate_next_sample(const rate_window* w) {
    const rate_sample& last = w->samples[(w->first + w->size - 1) % rate_window::capacity];
    return last.time + w->interval_us;
}

void rate_add(rate_window* w, uint64_t time, uint64_t factors) {
    if (time < rate_next_sample(w)) return;
    // Dropping the oldest sample frees the very slot the write below uses.
    if (w->size == rate_window::capacity) {
        w->first = (w->first + 1) % rate_window::capacity;
        --w->size;
    }
    w->samples[(w->first + w->size) % rate_window::capacity] = {time, factors};
    ++w->size;
}

rate_figure rate_over_window(const rate_window* w, uint64_t now, uint64_t factors) {
    const rate_sample* start = &w->samples[w->first];
    for (unsigned i = 1; i < w->size; ++i) {
        const rate_sample& s = w->samples[(w->first + i) % rate_window::capacity];
        // Times ascend, so the first sample too young ends the scan. The s.time > now test comes
        // first because the unsigned subtraction would wrap to a huge age.
        if (s.time > now || now - s.time < w->window_us) break;
        start = &s;
    }
    rate_figure r;
    r.factors = factors >= start->factors ? factors - start->factors : 0;
    r.seconds = now > start->time ? static_cast<double>(now - start->time) / 1e6 : 0.0;
    return r;
}

void rate_text(char* out, size_t size, rate_figure r) {
    if (r.factors == 0) {
        snprintf(out, size, "no factors in %.2f sec", r.seconds);
        return;
    }
    if (!(r.seconds > 0)) {  // two readings within a microsecond
        snprintf(out, size, "%" PRIu64 " factors in 0.00 sec", r.factors);
        return;
    }
    const double per_second = static_cast<double>(r.factors) / r.seconds;
    const bool fast = per_second >= 1;
    // 187 factors in 598.41 sec is 0.31 per second, so it is inverted to 3.2 sec/factor.
    const double value = fast ? per_second : r.seconds / static_cast<double>(r.factors);
    snprintf(out, size, "%.*f %s (%" PRIu64 " in %.2f sec)", value < 100 ? 1 : 0, value,
             fast ? "factors/sec" : "sec/factor", r.factors, r.seconds);
}

const char* rate_rule_fired(rate_figure r, double spf, double fps) {
    const double factors = static_cast<double>(r.factors);
    // Multiplying instead of dividing lets zero factors fire over any positive span, while a span
    // of zero seconds fires neither rule.
    if (spf > 0 && r.seconds > spf * factors) return "--stop-spf";
    if (fps > 0 && factors < fps * r.seconds) return "--stop-fps";
    return nullptr;
}
