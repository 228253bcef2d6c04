// The run driver: a program's whole run over the search it is given, from
// the command line to the end of the process.
#pragma once

#include "driver/run_state.h"
#include "driver/search_api.h"

// Start-up (options, prime source, search set-up, resume), the worker
// threads, the report and checkpoint loop of the main thread, and the
// orderly shutdown with the count line and the timing statistics. Ends the
// process with the run's status (or by a stop signal that arrived during
// the run); the command line is the one main got, already in UTF-8.
// settled, when given, sees the run once its settings are final, just
// before the search is set up (the driver tests' probe prints them).
[[noreturn]] void driver_run(int argc, char** argv, const search_api& search,
                             void (*settled)(const run_context& run) = nullptr);
