// What the search set-up reads of the run: the prime range and the run's
// own settings that shape the search's output, handed over by the driver
// once its options are final.
#pragma once
#include <cstdint>

struct search_run_args {
    uint64_t pmin = 0;                   // smallest p of the run (inclusive)
    uint64_t pmax = 0;                   // end of the range (exclusive)
    bool quiet = false;                  // no factor lines on the screen
    bool no_arguments = false;           // the command line held no arguments at all
    const char* program_name = nullptr;  // the program as invoked (argv[0])
};
