// Status lines during the run and the timing statistics at its end.
#pragma once
#include <cstdint>
#include <ctime>

#include "driver/rate.h"
#include "driver/run_state.h"

// Times of the run, taken by the main thread.
struct run_times {
    uint64_t program_start = 0;   // now_us at program start
    uint64_t sieve_start = 0;     // now_us just before the workers start
    uint64_t sieve_start_cpu = 0; // cpu_us at the same moment
    time_t sieve_start_secs = 0;  // calendar seconds at the same moment
    uint64_t sieve_start_factors = 0;  // factors counted at the same moment
};

// State of the last report, updated by status_report.
struct report_state {
    uint64_t time = 0;
    uint64_t cpu = 0;
    uint64_t p = 0;
    uint64_t factors = 0;  // the factor count the report read
};

// Makes one report with the clock values now and cpu: a status line on
// standard output, or the fraction done handed to the BOINC client. The
// factor count it reads goes into the rate window as a sample.
void status_report(const run_context& run, const run_times& times, report_state* last, uint64_t now, uint64_t cpu, rate_window* window);
// Prints the elapsed/processor time statistics for the end point p, and the
// factor rate of the run with factors, the factor count at its end.
void print_statistics(const run_state& run, const run_times& times, uint64_t p, uint64_t factors);
