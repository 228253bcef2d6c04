// Helpers shared by the tests of the vector walks: random batches of
// primes, and the sequence of check_candidate calls that the six-prime x87
// kernels and a group walk make for the same batches (recorded by
// kernels_stub_candidate.cpp). The walks must reproduce the x87 sequence
// exactly.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/group.h"
#include "kernels/kernels.h"
#include "kernels/walk.h"
#include "tests/kernels_record.h"
#include "tests/kernels_ref.h"

namespace walk_tests {

// batches of six primes in [lo, hi], ascending within each six, not
// necessarily distinct across batches (the sieve never repeats a prime,
// the kernels do not care).
inline std::vector<uint64_t> random_primes(std::mt19937_64& rng, int batches, uint64_t lo, uint64_t hi) {
    std::vector<uint64_t> v;
    for (int b = 0; b < batches; b++) {
        std::vector<uint64_t> batch = ref::random_batch(rng, lo, hi);
        v.insert(v.end(), batch.begin(), batch.end());
    }
    return v;
}

// What the x87 kernels hand on for nbatch batches, the last with live
// live slots, in order.
inline std::vector<solution> x87_sequence(const std::vector<uint64_t>& primes, int nbatch, int live, bool twin) {
    recorded.clear();
    for (int b = 0; b < nbatch; b++) {
        const int l = b == nbatch - 1 ? live : 6;
        if (twin)
            twin_kernel(primes.data() + 6 * b, l);
        else
            proth_kernel(primes.data() + 6 * b, l);
    }
    return recorded;
}

// What the group runner hands on for the same batches with walk.
inline std::vector<solution> group_sequence(const walk_kernel& walk, const std::vector<uint64_t>& primes,
                                            int nbatch, int live, bool twin) {
    recorded.clear();
    kernel_path.walk = &walk;
    if (twin)
        twin_group(primes.data(), nbatch, live);
    else
        proth_group(primes.data(), nbatch, live);
    kernel_path.walk = nullptr;
    return recorded;
}

}  // namespace walk_tests
