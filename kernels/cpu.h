// The processor features the kernel plan (plan.cpp) chooses by, read once,
// one reader per architecture: cpu_x86.cpp (CPUID and XGETBV),
// cpu_arm64.cpp (the Linux auxiliary vector's HWCAP words), cpu_other.cpp
// for any other target. Also the bit-scan loop the start-up benchmark
// times (benchmark.cpp), written with the target's instruction
// (cpu_x86.cpp's bsf, bit_scan_ctz.cpp elsewhere).
#pragma once
#include <cstdint>

struct cpu_features {
    bool sse2;    // the 64-bit small-p algorithms are usable ("standard" or "alternate"; always off x86-64)
    bool intel;   // a vendor on which the standard algorithm is chosen untimed
    // x86-64
    bool avx2;    // AVX2 and FMA usable: CPUID leaves 1 and 7 and XCR0
    bool avx512;  // AVX-512F and DQ (with VL) usable: CPUID leaf 7 and XCR0
    bool ifma;    // AVX-512 IFMA as well
    // ARM64 (read and reported; the kernels there are the portable ones)
    bool asimd;   // Advanced SIMD (NEON)
    bool pmull;   // 64x64 -> 128-bit polynomial multiply
    bool sve;     // Scalable Vector Extension
    bool sve2;    // SVE2
};

// The features of this processor and operating system; the first call
// reads them, later calls return the same.
const cpu_features& cpu_features_read();

// Sum of the index of the lowest set bit of 1 .. count-1 (mod 2^32), each
// found with the processor's bit-scan instruction.
uint32_t bit_scan_sum(uint32_t count);
