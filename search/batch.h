// What the search hands the kernels: the plan the kernel choice made, the
// kernel parameters search_init filled, and the sink (the candidate
// check), all set before any worker starts and only read afterwards; and
// the padding of a partial batch: the kernels always take six primes, so
// the slots after the last prime get copies of it. The kernels are told
// how many slots are live and drop the copies' solutions.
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
inline search_kernels kernels;

// Copies count (1 .. 6) primes into batch and pads it to six with copies
// of the last one; returns the number of live slots.
inline int batch_pad(const uint64_t* primes, int count, uint64_t* batch) {
    if (count > 6) count = 6;
    for (int i = 0; i < 6; ++i) batch[i] = primes[i < count ? i : count - 1];
    return count;
}
