// Where the results are in: the point below which every prime of the run
// has been searched and its factors reported. The sieve position alone
// runs ahead of it by the chunks the workers are in, the primes their
// batches and groups hold and the launches still on an OpenCL device; the
// status line and the BOINC fraction report this point instead, and the
// candidates still standing are counted at it.
#pragma once
#include <cstdint>

#include "driver/run_state.h"

// A worker (index) publishes the lowest prime it may still hand to the
// search: before it asks the sieve for a chunk, the sieve position or the
// first prime of its partial batch; after its last flush, none.
void progress_hold(run_state& run, int worker, uint64_t p);
void progress_release(run_state& run, int worker);

// The point below which every prime's results are in: never past the sieve
// position, the workers' published primes or those the search holds, and
// never lower than an earlier answer. Any thread.
uint64_t progress_position(const run_context& run);
