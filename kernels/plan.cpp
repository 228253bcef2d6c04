// The kernel plan (plan.h): the small-p algorithm, the six-prime kernels
// and the vector or device walk, chosen from the processor's features,
// SIEVE_KERNEL, -a and the kernel parameters, with the start-up lines
// that say what was chosen. On x86-64 every kernel family is built and
// chosen here at run time; elsewhere the portable kernels are the only
// ones.
#include "kernels/plan.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "kernels/benchmark.h"
#include "kernels/cpu.h"
#include "kernels/portable.h"
#if defined(__x86_64__)
#include "kernels/avx2.h"
#include "kernels/avx512.h"
#include "kernels/opencl.h"
#endif

namespace {

using u128 = unsigned __int128;

// Loop lengths of the start-up benchmark.
constexpr uint64_t bench_multiplications = 500000000ull;
constexpr uint32_t bench_bit_scans = 525000000u;

// A family of six-prime kernels, as SIEVE_KERNEL and the start-up line
// name it.
struct six_prime_family {
    const char* name;
    six_prime_kernel proth, twin;
};
const six_prime_family portable_family = {"portable", proth_kernel_portable, twin_kernel_portable};

#if defined(__x86_64__)
const six_prime_family x87_family = {"x87", proth_kernel, twin_kernel};

// The six-prime kernels auto runs wherever no vector walk applies (no
// AVX2, nstep below vector_auto_min_nstep, the small-p walks): the
// portable ones, which measured faster than the x87 ones at large nstep
// and at least as fast at small nstep and in the small-p walks.
const six_prime_family& auto_six_prime = portable_family;

// The vector walks in the order auto prefers them.
struct vector_path {
    const char* env;  // SIEVE_KERNEL value
    const walk_kernel* walk;
    bool cpu_features::*have;
    const char* extensions;  // for the message when forced without them
};
const vector_path vector_paths[] = {
    {"avx512", &avx512_walk, &cpu_features::avx512, "AVX-512F/DQ/VL"},
    {"avx2", &avx2_walk, &cpu_features::avx2, "AVX2/FMA"},
};
#endif

void use_six_prime(kernel_plan& plan, const six_prime_family& f) {
    plan.proth_batch = f.proth;
    plan.twin_batch = f.twin;
    plan.proth_group = plan.twin_group = nullptr;
    plan.walk = nullptr;
    plan.drain = nullptr;
}

void say_using(const char* name) {
    char line[160];
    snprintf(line, sizeof line, "Using %s kernel\n", name);
    host_error(line);
}

}  // namespace

void plan_small_p(kernel_plan& plan, int alt_option, uint64_t kmax, uint64_t pmax) {
    const cpu_features& cpu = cpu_features_read();
    plan.sse2 = cpu.sse2;

    // Smallest (kmax+1)*2^i with (kmax+1)*2^i*2^32 > pmax, without wrapping.
    u128 limit = static_cast<u128>(kmax) + 1;
    while ((limit << 32) <= pmax) limit <<= 1;
    plan.alt_limit = static_cast<uint64_t>(limit);

    plan.use_alt = 0;
    const bool eligible = plan.sse2 && limit <= 0xFFFFFFFFu;
    if (eligible) {
        if (alt_option == 1) {
            plan.use_alt = 1;
        } else if (alt_option == 2) {
            if (cpu.intel) {
                printf("Intel processor found.\n");
            } else {
                printf("Algorithm not specified, starting benchmark...\n");
                fflush(stdout);
                const benchmark_result r = small_p_benchmark(bench_multiplications, bench_bit_scans);
                printf("bsf takes %" PRIu64 "; mul takes %" PRIu64 "; ", r.bsf_us, r.mul_us);
                fflush(stdout);  // the algorithm line on standard error ends this line
                plan.use_alt = benchmark_use_alt(r);
            }
        }
    }
    if (plan.use_alt) host_error("using alternate algorithm.\n");
    else if (plan.sse2) host_error("using standard algorithm.\n");
    else host_error("using 32-bit only algorithm.\n");
}

#if defined(__x86_64__)

void plan_kernels(kernel_plan& plan, const kernel_params& kp) {
    const char* env = getenv("SIEVE_KERNEL");
    const char* want = env && *env ? env : "auto";
    char line[160];
    if (strcmp(want, "opencl") == 0) {
        // Outside the device walk's nstep range the x87 kernels run.
        use_six_prime(plan, x87_family);
        opencl_select(plan, kp);
        return;
    }
    if (strcmp(want, portable_family.name) == 0) {
        use_six_prime(plan, portable_family);
        say_using(portable_family.name);
        return;
    }
    const bool force_x87 = strcmp(want, x87_family.name) == 0, is_auto = strcmp(want, "auto") == 0;
    const vector_path* forced = nullptr;
    for (const vector_path& v : vector_paths)
        if (strcmp(want, v.env) == 0) forced = &v;
    if (!force_x87 && !is_auto && !forced) {
        snprintf(line, sizeof line, "SIEVE_KERNEL=%.40s: unknown kernel (use auto, x87, avx512, avx2, portable or opencl)\n", want);
        host_error(line);
        host_exit(1);
    }
    cpu_features cpu = cpu_features_read();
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

    const uint32_t nstep = kp.nstep;
    const uint32_t lowest = forced ? vector_min_nstep : vector_auto_min_nstep;
    const bool fits = nstep >= lowest && nstep <= vector_max_nstep;
    if (chosen && fits) {
        use_six_prime(plan, x87_family);
        plan.proth_group = proth_group;
        plan.twin_group = twin_group;
        plan.walk = chosen->walk;
        say_using(chosen->walk->name);
    } else if (forced) {
        use_six_prime(plan, x87_family);
        snprintf(line, sizeof line, "Using x87 kernel (nstep=%u is outside the %s kernel's %u..%u)\n", nstep,
                 forced->walk->name, vector_min_nstep, vector_max_nstep);
        host_error(line);
    } else {
        const six_prime_family& f = force_x87 ? x87_family : auto_six_prime;
        use_six_prime(plan, f);
        say_using(f.name);
    }
}

#else

// SIEVE_KERNEL may be unset, auto or portable; a kernel of another
// processor (x87, avx512, ...) ends the process with status 1 rather than
// quietly running something else.
void plan_kernels(kernel_plan& plan, const kernel_params&) {
    const char* env = getenv("SIEVE_KERNEL");
    const char* want = env && *env ? env : "auto";
    if (strcmp(want, "auto") != 0 && strcmp(want, portable_family.name) != 0) {
        char line[160];
        snprintf(line, sizeof line, "SIEVE_KERNEL=%.40s: not available on this processor (use auto or portable)\n",
                 want);
        host_error(line);
        host_exit(1);
    }
    use_six_prime(plan, portable_family);
    say_using(portable_family.name);
}

#endif
