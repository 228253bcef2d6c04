// Per-thread x87 mode and the start of every x87 kernel call: 2^-nstart modulo
// the six primes of a batch, computed in lockstep.
#include "kernels/arith_x87.h"

void set_fpu_mode() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    cw |= 0x0F00;  // precision control 11 (64-bit), rounding control 11 (toward zero)
    __asm__ volatile("fldcw %0" : : "m"(cw));
}

void reciprocals(const uint64_t* p, long double* inv) {
#pragma GCC unroll 6
    for (int i = 0; i < 6; i++) inv[i] = reciprocal(p[i]);
}

void inverse_power_of_two(const uint64_t* p, uint32_t nstart, uint64_t start_power,
                          int start_bits, uint64_t* x) {
    long double inv[6];
    reciprocals(p, inv);
    inverse_power_of_two(p, inv, nstart, start_power, start_bits, x);
}

void inverse_power_of_two(const uint64_t* p, const long double* inv, uint32_t nstart,
                          uint64_t start_power, int start_bits, uint64_t* x) {
    int bit;
    if (start_power != 0) {
        // start_power = 2^(64-h): one reduction gives 2^-h for the top bits.
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) x[i] = redc64(start_power, p[i], neg_inverse64(p[i]));
        bit = start_bits;
    } else if (nstart == 0) {
        for (int i = 0; i < 6; i++) x[i] = 1;
        return;
    } else {
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) x[i] = (p[i] >> 1) + 1;  // 2^-1 for the highest bit
        bit = 30 - __builtin_clz(nstart);
    }
    for (; bit >= 0; bit--) {
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) x[i] = square_mod(x[i], p[i], inv[i]);
        if ((nstart >> bit) & 1) {
#pragma GCC unroll 6
            for (int i = 0; i < 6; i++) x[i] = half_mod(x[i], p[i]);
        }
    }
}
