// Worker threads: take chunks from the prime sieve, extract their primes,
// hand them to the search six at a time, and meet the main thread at
// checkpoint rendezvous.
#pragma once

#include "driver/run_state.h"

// What a worker thread is started with: the run and its index.
struct worker_start_arg {
    const run_context* run;
    int index;
};

// The worker loop for one worker index. Started once per worker by the
// main thread, or called by the main thread itself when a worker could
// not be started.
void worker_main(const run_context& run, int index);
// pthread entry: the argument is a worker_start_arg.
void* worker_entry(void* arg);
