// Run-time kernel choice on x86-64: SIEVE_KERNEL, CPUID leaf 7 with the
// operating system's register-state support (XGETBV), and the n stepping
// of the run. Other targets have dispatch_generic.cpp instead.
#include "kernels/dispatch.h"

#include <cpuid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "kernels/avx512.h"
#include "kernels/group.h"
#include "kernels/portable.h"
#include "search/params.h"

cpu_vector_support cpu_vector_features() {
    cpu_vector_support s{};
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_max(0, nullptr) < 7) return s;
    __cpuid(1, eax, ebx, ecx, edx);
    if (!((ecx >> 27) & 1)) return s;  // no OSXSAVE: XGETBV unavailable
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // SSE, AVX, opmask, ZMM0-15 upper halves and ZMM16-31 state enabled.
    if ((lo & 0xE6) != 0xE6) return s;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const bool f = (ebx >> 16) & 1, dq = (ebx >> 17) & 1, vl = (ebx >> 31) & 1;
    s.avx512 = f && dq && vl;
    s.ifma = s.avx512 && ((ebx >> 21) & 1);
    return s;
}

namespace {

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
    for (const fixed_kernel& k : fixed_kernels) {
        if (strcmp(want, k.name) != 0) continue;
        kernel_path = k.choice;
        snprintf(line, sizeof line, "Using %s kernel\n", k.name);
        host_error(line);
        return;
    }
    const bool force_x87 = strcmp(want, "x87") == 0, force_avx512 = strcmp(want, "avx512") == 0;
    if (!force_x87 && !force_avx512 && strcmp(want, "auto") != 0) {
        snprintf(line, sizeof line, "SIEVE_KERNEL=%.40s: unknown kernel (use auto, x87, avx512 or portable)\n", want);
        host_error(line);
        host_exit(1);
    }
    const bool have = cpu_vector_features().avx512;
    if (force_avx512 && !have) {
        host_error("SIEVE_KERNEL=avx512: this processor lacks AVX-512F/DQ/VL\n");
        host_exit(1);
    }
    const uint32_t nstep = params.nstep;
    const uint32_t lowest = force_avx512 ? vector_min_nstep : vector_auto_min_nstep;
    const bool fits = nstep >= lowest && nstep <= vector_max_nstep;
    kernel_path = kernel_choice{};
    if (!force_x87 && have && fits) {
        kernel_path.proth_group = proth_group;
        kernel_path.twin_group = twin_group;
        kernel_path.walk = &avx512_walk;
        snprintf(line, sizeof line, "Using %s kernel\n", avx512_walk.name);
        host_error(line);
    } else if (force_avx512) {
        snprintf(line, sizeof line, "Using x87 kernel (nstep=%u is outside the AVX-512 kernel's %u..%u)\n", nstep,
                 vector_min_nstep, vector_max_nstep);
        host_error(line);
    } else {
        host_error("Using x87 kernel\n");
    }
}
