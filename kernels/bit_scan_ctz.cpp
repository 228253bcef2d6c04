// The start-up benchmark's bit-scan loop (cpu.h) off x86-64: the
// trailing-zero count the standard walk itself uses (odd_part:
// __builtin_ctz, on ARM64 rbit and clz).
#include "kernels/cpu.h"

uint32_t bit_scan_sum(uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t v = 1; v < count; ++v) {
        uint32_t index = (uint32_t)__builtin_ctz(v);
        asm volatile("" : "+r"(index));  // one scan per value: no closed form
        sum += index;
    }
    return sum;
}
