// What the search hands the kernels: the plan the kernel choice made, the
// kernel parameters search_init filled, and the sink (the candidate
// check), all set before any worker starts and only read afterwards; the
// batch hooks of each form; and the padding of a partial batch: the
// kernels always take six primes, so the slots after the last prime get
// copies of it. The kernels are told how many slots are live and drop the
// copies' solutions.
#pragma once
#include <cstdint>

#include "kernels/kernels.h"
#include "kernels/options.h"
#include "kernels/plan.h"

struct search_kernels {
    kernel_plan plan;
    kernel_params params;
    solution_sink sink;
    device_options device;  // --device, --launch (search/options.cpp), for the plan
};

// The batch hooks of the forms (batch_proth.cpp, batch_twin.cpp), on a
// worker of search_thread_init (a search_worker): exactly 6 ascending
// primes for batch, 0 .. 6 for flush, which also runs what the worker's
// group holds.
void proth_batch(void* worker, const uint64_t* primes);
void proth_flush(void* worker, const uint64_t* primes, int count);
void twin_batch(void* worker, const uint64_t* primes);
void twin_flush(void* worker, const uint64_t* primes, int count);

// Copies count (1 .. 6) primes into batch and pads it to six with copies
// of the last one; returns the number of live slots.
inline int batch_pad(const uint64_t* primes, int count, uint64_t* batch) {
    if (count > 6) count = 6;
    for (int i = 0; i < 6; ++i) batch[i] = primes[i < count ? i : count - 1];
    return count;
}
