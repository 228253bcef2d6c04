// The kernel choice on x86-64 (plan.h's plan_kernels): every kernel family
// is built, and SIEVE_KERNEL, the processor's features (cpu.h) and the n
// stepping choose among the x87 and portable six-prime kernels, the
// AVX-512 and AVX2 vector walks, the discrete-log kernels (plan_dlog.cpp)
// and the OpenCL device walk.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "kernels/avx2.h"
#include "kernels/avx512.h"
#include "kernels/cpu.h"
#include "kernels/group.h"
#include "kernels/opencl.h"
#include "kernels/plan.h"
#include "kernels/plan_choice.h"

namespace {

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

// Every choice but the OpenCL device walk: SIEVE_KERNEL is want.
void plan_cpu_kernels(kernel_plan& plan, const kernel_params& kp, const char* want) {
    char line[160];
    if (strcmp(want, "dlog") == 0) {
        plan_dlog_forced(plan, kp, auto_six_prime);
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
        snprintf(line, sizeof line, "SIEVE_KERNEL=%.40s: unknown kernel (use auto, x87, avx512, avx2, portable, dlog or opencl)\n", want);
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
    if (is_auto) {
        const bool vector = chosen && fits;
        const walk_family family = !vector ? walk_family::six_prime
                                   : chosen->walk == &avx512_walk ? walk_family::avx512
                                                                  : walk_family::avx2;
        if (plan_dlog_auto(plan, kp, family, vector ? chosen->walk->name : auto_six_prime.name)) return;
    }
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

}  // namespace

void plan_kernels(kernel_plan& plan, const kernel_params& kp) {
    const char* env = getenv("SIEVE_KERNEL");
    const char* want = env && *env ? env : "auto";
    if (strcmp(want, "opencl") == 0) {
        // Outside the device walk's nstep range the x87 kernels run.
        use_six_prime(plan, x87_family);
        opencl_select(plan, kp);
        return;
    }
    plan_cpu_kernels(plan, kp, want);
    // No device walk runs: --device and --launch, where given, are warned
    // about once the kernel is named.
    warn_unused_device_options("SIEVE_KERNEL is not opencl");
}
