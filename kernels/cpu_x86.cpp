// Processor features on x86-64: CPUID leaf 0 (the vendor), leaf 1 (SSE2,
// FMA, OSXSAVE) and leaf 7 (AVX2, AVX-512) with the operating system's
// register-state support (XGETBV), and the bit-scan loop written with bsf.
#include <cpuid.h>

#include "kernels/cpu.h"

namespace {

cpu_features read_features() {
    cpu_features s{};
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    s.sse2 = (edx >> 26) & 1;
    __cpuid(0, eax, ebx, ecx, edx);
    s.intel = ecx == 0x6C65746Eu;  // "ntel" of GenuineIntel
    if (__get_cpuid_max(0, nullptr) < 7) return s;
    __cpuid(1, eax, ebx, ecx, edx);
    if (!((ecx >> 27) & 1)) return s;  // no OSXSAVE: XGETBV unavailable
    const bool fma = (ecx >> 12) & 1;
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    // SSE and AVX (YMM upper halves) state enabled.
    s.avx2 = (lo & 0x6) == 0x6 && fma && ((ebx >> 5) & 1);
    // Also opmask, ZMM0-15 upper halves and ZMM16-31 state.
    if ((lo & 0xE6) != 0xE6) return s;
    const bool f = (ebx >> 16) & 1, dq = (ebx >> 17) & 1, vl = (ebx >> 31) & 1;
    s.avx512 = f && dq && vl;
    s.ifma = s.avx512 && ((ebx >> 21) & 1);
    return s;
}

}  // namespace

const cpu_features& cpu_features_read() {
    static const cpu_features features = read_features();
    return features;
}

uint32_t bit_scan_sum(uint32_t count) {
    uint32_t sum = 0;
    // The value 0 has no set bit and adds nothing, so the scans start at 1.
    for (uint32_t v = 1; v < count; ++v) {
        uint32_t index;
        asm("bsfl %1, %0" : "=r"(index) : "rm"(v) : "cc");
        sum += index;
    }
    return sum;
}
