// Start-up benchmark that chooses between the standard and the alternate
// small-p algorithm: a chain of 64-bit multiplications against a run of
// bit scans, both timed in processor time.
#pragma once
#include <cstdint>

struct benchmark_result {
    uint64_t mul_us;    // processor time of the multiplication loop
    uint64_t bsf_us;    // processor time of the bit-scan loop
    uint64_t product;   // x after x = x*7, mul_count times, from x = 7 (mod 2^64)
    uint32_t bit_sum;   // sum of the lowest set bit index of 1 .. bsf_count-1 (mod 2^32)
};

benchmark_result small_p_benchmark(uint64_t mul_count, uint32_t bsf_count);
// The choice made from a benchmark: 1 for the alternate algorithm.
int benchmark_use_alt(const benchmark_result& r);
