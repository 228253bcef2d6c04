// Processor facts of the search set-up on x86-64: CPUID leaf 1 (SSE2) and
// the vendor string of leaf 0, and the bit-scan loop written with bsf.
#include <cpuid.h>

#include "search/cpu.h"

cpu_facts cpu_facts_read() {
    unsigned eax, ebx, ecx, edx;
    cpu_facts f{};
    __cpuid(1, eax, ebx, ecx, edx);
    f.sse2 = (edx >> 26) & 1;
    __cpuid(0, eax, ebx, ecx, edx);
    f.intel = ecx == 0x6C65746Eu;  // "ntel" of GenuineIntel
    return f;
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
