// Status reports while the run goes on (a status line on standard output,
// or the fraction done for the BOINC client) and the timing statistics
// printed at the end.
#include "driver/status.h"

#include <cinttypes>
#include <cstdio>

#include "driver/progress.h"
#include "driver/search_api.h"
#include "driver/settings.h"
#include "driver/time_left.h"
#include "host/host.h"
#include "platform/clock.h"

void status_report(const run_context& ctx, const run_times& times, report_state* last, uint64_t now, uint64_t cpu,
                   rate_window* window) {
    const run_settings& settings = ctx.settings;
    const run_state& run = ctx.state;
    const search_api& search = ctx.search;
    // Where every result is in; with an input file, read together with the
    // candidates standing at that point.
    uint64_t p = progress_position(ctx);
    uint64_t left = 0;
    const bool standing_known = search.candidates_left(search.search, &p, &left);
    const uint64_t factors = search.factor_count(search.search);
    rate_add(window, now, factors);
    if (host_boinc) {
        host_fraction_done(static_cast<double>(p - settings.pmin) /
                           static_cast<double>(settings.pmax - settings.pmin));
    } else {
        const double elapsed = static_cast<double>(now - last->time);
        // Two reports within one microsecond (-r 0) show no progress rather
        // than a division by zero.
        double rate = elapsed > 0 ? static_cast<double>(p - last->p) / elapsed : 0.0;
        const char* unit = "M";
        if (rate < 1) {
            rate *= 1000;
            unit = "K";
            if (rate < 1) {
                rate *= 1000;
                unit = "";
            }
        }
        const int decimals = rate < 10 ? 3 : rate < 100 ? 2 : rate < 1000 ? 1 : 0;

        char eta[32] = "";
        const double fraction =
            static_cast<double>(p - run.start_p) / static_cast<double>(settings.pmax - run.start_p);
        if (fraction > 0) {
            const time_t current = time(nullptr);
            const time_t when = static_cast<time_t>(
                static_cast<double>(times.sieve_start_secs) +
                static_cast<double>(current - times.sieve_start_secs) / fraction);
            struct tm tm_buf;
            if (!localtime_r(&when, &tm_buf) || strftime(eta, sizeof eta, "ETA %d %b %H:%M", &tm_buf) == 0)
                eta[0] = '\0';
        }
        const double cores = elapsed > 0 ? static_cast<double>(cpu - last->cpu) / elapsed : 0.0;
        const double percent = static_cast<double>(p - settings.pmin) /
                               static_cast<double>(settings.pmax - settings.pmin) * 100.0;
        // The factor rate over the window and, with an input file, the
        // candidates still standing follow the ETA.
        char factor_rate[96];
        rate_text(factor_rate, sizeof factor_rate, rate_over_window(window, now, factors));
        char standing[48] = "";
        if (standing_known) snprintf(standing, sizeof standing, ", %" PRIu64 " candidates left", left);
        // Last, the time still needed as a duration, at the same average
        // rate as the ETA: a date alone does not say which year it is in.
        char duration[48] = "";
        if (fraction > 0) {
            const double sieving = static_cast<double>(now - times.sieve_start) / 1e6;
            char text[40];
            time_left_text(text, sizeof text, sieving / fraction - sieving);
            snprintf(duration, sizeof duration, ", %s", text);
        }
        // One call with its line end: stdio writes each call whole, so a
        // factor line a worker prints meanwhile cannot land inside it.
        printf("p=%" PRIu64 ", %.*f%s p/sec, %.2f CPU cores, %.1f%% done. %s%s%s%s%s  %c", p, decimals, rate, unit,
               cores, percent, eta, eta[0] ? ", " : "", factor_rate, standing, duration, settings.quiet ? '\r' : '\n');
        if (settings.quiet) fflush(stdout);
    }
    last->time = now;
    last->cpu = cpu;
    last->p = p;
    last->factors = factors;
}

void print_statistics(const run_state& run, const run_times& times, uint64_t p, uint64_t factors) {
    const uint64_t now = now_us();
    const uint64_t cpu = cpu_us();
    const double done = static_cast<double>(p - run.start_p);
    const double elapsed = static_cast<double>(now - times.program_start) / 1e6;
    const double init = static_cast<double>(times.sieve_start - times.program_start) / 1e6;
    const double sieve = static_cast<double>(now - times.sieve_start) / 1e6;
    const double cpu_all = static_cast<double>(cpu) / 1e6;
    const double cpu_init = static_cast<double>(times.sieve_start_cpu) / 1e6;
    const double cpu_sieve = static_cast<double>(cpu - times.sieve_start_cpu) / 1e6;
    fprintf(stderr, "Elapsed time: %.2f sec. (%.2f init + %.2f sieve) at %.0f p/sec.\n", elapsed,
            init, sieve, done / sieve);
    fprintf(stderr, "Processor time: %.2f sec. (%.2f init + %.2f sieve) at %.0f p/sec.\n",
            cpu_all, cpu_init, cpu_sieve, done / cpu_sieve);
    fprintf(stderr, "Average processor utilization: %.2f (init), %.2f (sieve)\n",
            cpu_init / init, cpu_sieve / sieve);
    rate_figure run_rate;
    run_rate.factors = factors - times.sieve_start_factors;
    run_rate.seconds = sieve;
    char text[96];
    rate_text(text, sizeof text, run_rate);
    fprintf(stderr, "Factor rate: %s\n", text);
}
