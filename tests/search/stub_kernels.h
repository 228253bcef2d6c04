// Test stand-in for the kernels: records what the search part hands them.
#pragma once
#include <cstdint>
#include <vector>

struct kernel_call {
    char kernel;  // 'p' proth_kernel, 't' twin_kernel
    uint64_t batch[6];
    int live;
};

extern std::vector<kernel_call> kernel_calls;
extern int fpu_mode_calls;
extern std::vector<int> small_primes_starts;
