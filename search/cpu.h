// What the search set-up asks of the processor, one implementation per
// target (cpu_x86.cpp with CPUID and the bsf instruction, cpu_generic.cpp
// elsewhere): whether the 64-bit small-p algorithms may run, whether the
// vendor is Intel (where the algorithm is chosen without a benchmark), and
// the bit-scan loop the start-up benchmark times.
#pragma once
#include <cstdint>

struct cpu_facts {
    bool sse2;   // the 64-bit algorithms are usable ("standard" or "alternate")
    bool intel;  // a vendor on which the standard algorithm is chosen untimed
};
cpu_facts cpu_facts_read();

// Sum of the index of the lowest set bit of 1 .. count-1 (mod 2^32), each
// found with the processor's bit-scan instruction.
uint32_t bit_scan_sum(uint32_t count);
