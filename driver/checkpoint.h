// The checkpoint file: the driver's resume line followed by the search
// part's line.
#pragma once
#include <cstdint>

#include "driver/run_state.h"

// Writes the checkpoint for sieve position p with the totals of
// the run state's base_count/base_sum and every worker record, and returns true when
// it was written. The file is replaced atomically. Nothing is written at
// p = pmin, nor once a factor could not be saved (the last checkpoint then
// stays); a write that fails leaves the old file and prints a warning,
// again only after a write that succeeded in between.
bool write_checkpoint(const run_context& run, uint64_t p);

// Reads and validates the checkpoint file (or the fallback file when the
// checkpoint file is missing). Returns true and fills p, count and sum for
// a valid one; prints "Ignoring invalid checkpoint" for an invalid one and
// discards what the search part read from it. A file that exists but
// cannot be read ends the process with status 1.
bool read_checkpoint(const run_context& run, uint64_t* p, uint64_t* count, uint64_t* sum);
