// Processor features off x86-64. The 64-bit small-p algorithms are always
// usable (every supported target has 64-bit multiplication), there is no
// vendor that skips the benchmark and no vector walk, so the start-up
// benchmark decides between the standard and the alternate algorithm
// whenever the choice is open; its bit scan is the trailing-zero count the
// standard walk itself uses (odd_part: __builtin_ctz, on ARM64 rbit and
// clz).
#include "kernels/cpu.h"

const cpu_features& cpu_features_read() {
    static const cpu_features features = {true, false, false, false, false};
    return features;
}

uint32_t bit_scan_sum(uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t v = 1; v < count; ++v) {
        uint32_t index = (uint32_t)__builtin_ctz(v);
        asm volatile("" : "+r"(index));  // one scan per value: no closed form
        sum += index;
    }
    return sum;
}
