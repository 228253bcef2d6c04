// Run-time kernel choice on x86-64: SIEVE_KERNEL, CPUID leaves 1 and 7
// with the operating system's register-state support (XGETBV), and the n
// stepping of the run. Other targets have dispatch_generic.cpp instead.
#include "kernels/dispatch.h"

#include <cpuid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "kernels/avx2.h"
#include "kernels/avx512.h"
#include "kernels/group.h"
#include "kernels/opencl.h"
#include "kernels/portable.h"
#include "search/params.h"

cpu_vector_support cpu_vector_features() {
    cpu_vector_support s{};
    unsigned eax, ebx, ecx, edx;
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

namespace {

// The vector walks in the order auto prefers them.
struct vector_path {
    const char* env;        // SIEVE_KERNEL value
    const walk_kernel* walk;
    bool cpu_vector_support::*have;
    const char* extensions;  // for the message when forced without them
};
const vector_path vector_paths[] = {
    {"avx512", &avx512_walk, &cpu_vector_support::avx512, "AVX-512F/DQ/VL"},
    {"avx2", &avx2_walk, &cpu_vector_support::avx2, "AVX2/FMA"},
};

// Kernels that SIEVE_KERNEL names directly and that need no processor
// feature: their group hooks run each batch through a six-prime kernel.
struct fixed_kernel {
    const char* name;
    kernel_choice choice;
};
const fixed_kernel fixed_kernels[] = {
    {"portable", {proth_group_portable, twin_group_portable, nullptr}},
};

}  // namespace

void kernel_select() {
    const char* env = getenv("SIEVE_KERNEL");
    const char* want = env && *env ? env : "auto";
    char line[160];
    if (strcmp(want, "opencl") == 0) {
        opencl_select();
        return;
    }
    for (const fixed_kernel& k : fixed_kernels) {
        if (strcmp(want, k.name) != 0) continue;
        kernel_path = k.choice;
        snprintf(line, sizeof line, "Using %s kernel\n", k.name);
        host_error(line);
        return;
    }
    const bool force_x87 = strcmp(want, "x87") == 0, is_auto = strcmp(want, "auto") == 0;
    const vector_path* forced = nullptr;
    for (const vector_path& v : vector_paths)
        if (strcmp(want, v.env) == 0) forced = &v;
    if (!force_x87 && !is_auto && !forced) {
        snprintf(line, sizeof line, "SIEVE_KERNEL=%.40s: unknown kernel (use auto, x87, avx512, avx2, portable or opencl)\n", want);
        host_error(line);
        host_exit(1);
    }
    cpu_vector_support cpu = cpu_vector_features();
    const char* hide = getenv("SIEVE_TEST_HIDE_AVX512");
    if (hide && strcmp(hide, "1") == 0) cpu.avx512 = cpu.ifma = false;
    if (forced && !(cpu.*forced->have)) {
        snprintf(line, sizeof line, "SIEVE_KERNEL=%s: this processor lacks %s\n", forced->env, forced->extensions);
        host_error(line);
        host_exit(1);
    }
    const vector_path* chosen = forced;
    if (is_auto)
        for (const vector_path& v : vector_paths)
            if (!chosen && cpu.*v.have) chosen = &v;

    const uint32_t nstep = params.nstep;
    const uint32_t lowest = forced ? vector_min_nstep : vector_auto_min_nstep;
    const bool fits = nstep >= lowest && nstep <= vector_max_nstep;
    kernel_path = kernel_choice{};
    if (chosen && fits) {
        kernel_path.proth_group = proth_group;
        kernel_path.twin_group = twin_group;
        kernel_path.walk = chosen->walk;
        snprintf(line, sizeof line, "Using %s kernel\n", chosen->walk->name);
        host_error(line);
    } else if (forced) {
        snprintf(line, sizeof line, "Using x87 kernel (nstep=%u is outside the %s kernel's %u..%u)\n", nstep,
                 forced->walk->name, vector_min_nstep, vector_max_nstep);
        host_error(line);
    } else {
        host_error("Using x87 kernel\n");
    }
}
