// The run's settings: the record filled from defaults, the configuration
// file and the command line (driver/options.h), made by driver_run and
// handed to whatever reads it.
#pragma once
#include <cstdint>

struct run_settings {
    uint64_t pmin = 0;          // smallest p (inclusive); 3 after validation
    uint64_t pmax = 0;          // end of the range (exclusive); 0 = not given
    uint32_t qmax = 2147483648u;  // bound on the odd sieving primes
    uint32_t blocksize = 524288;  // bytes per sieve segment
    uint32_t chunksize = 8192;    // bytes per chunk handed to a worker
    uint32_t blocks = 2;          // segments the sieve may run ahead
    uint32_t checkpoint = 300;    // seconds between checkpoints, 0 = none
    uint32_t report = 0;          // seconds between status reports (set from host default)
    uint32_t nthreads = 1;        // worker threads, 1 .. 128
    int priority = -1;            // nice value 0 .. 19, or -1 when not set
    bool quiet = false;
    bool help = false;
    bool version = false;         // --version (command line only)
    bool no_arguments = false;    // the command line held no arguments at all
    const char* program_name = nullptr;  // the program as invoked (argv[0])
    char* pmin_text = nullptr;    // the -p value exactly as written
    double stop_spf = 0;          // stop above this many seconds per factor; 0 = no rule
    double stop_fps = 0;          // stop below this many factors per second; 0 = no rule
    double stop_window = 10;      // minutes over which the factor rate is taken
};

// The defaults, with the host's report interval.
run_settings run_settings_defaults();
