// The processor features the kernel plan (plan.cpp) chooses by, read once,
// one implementation per target: cpu_x86.cpp with CPUID and XGETBV,
// cpu_generic.cpp elsewhere. Also the bit-scan loop the start-up
// benchmark times (benchmark.cpp), written with the target's instruction.
#pragma once
#include <cstdint>

struct cpu_features {
    bool sse2;    // the 64-bit small-p algorithms are usable ("standard" or "alternate")
    bool intel;   // a vendor on which the standard algorithm is chosen untimed
    bool avx2;    // AVX2 and FMA usable: CPUID leaves 1 and 7 and XCR0
    bool avx512;  // AVX-512F and DQ (with VL) usable: CPUID leaf 7 and XCR0
    bool ifma;    // AVX-512 IFMA as well
};

// The features of this processor and operating system; the first call
// reads them, later calls return the same.
const cpu_features& cpu_features_read();

// Sum of the index of the lowest set bit of 1 .. count-1 (mod 2^32), each
// found with the processor's bit-scan instruction.
uint32_t bit_scan_sum(uint32_t count);
