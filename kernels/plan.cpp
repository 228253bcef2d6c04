// The kernel plan (plan.h), the part every target shares: the small-p
// algorithm from the processor's features and -a (with the vendor check
// and the start-up benchmark), and the helpers of the kernel choice
// (plan_choice.h), among them the warning for device options without the
// device walk. The kernel choice itself is the target's:
// plan_x86.cpp chooses among every kernel family at run time,
// plan_generic.cpp runs the portable kernels, the only ones elsewhere.
#include "kernels/plan.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "kernels/benchmark.h"
#include "kernels/cpu.h"
#include "kernels/opencl.h"
#include "kernels/plan_choice.h"
#include "kernels/portable.h"

namespace {

using u128 = unsigned __int128;

// Loop lengths of the start-up benchmark.
constexpr uint64_t bench_multiplications = 500000000ull;
constexpr uint32_t bench_bit_scans = 525000000u;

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

const six_prime_family portable_family = {"portable", proth_kernel_portable, twin_kernel_portable};

void use_six_prime(kernel_plan& plan, const six_prime_family& f) {
    plan.proth_batch = f.proth;
    plan.twin_batch = f.twin;
    plan.proth_group = plan.twin_group = nullptr;
    plan.walk = nullptr;
    plan.drain = nullptr;
    plan.dlog = nullptr;
}

void say_using(const char* name) {
    char line[160];
    snprintf(line, sizeof line, "Using %s kernel\n", name);
    host_error(line);
}

void warn_unused_device_options(const char* why) {
    const bool device = opencl_settings.device_given, launch = opencl_settings.launch_given;
    if (!device && !launch) return;
    const char* named = device && launch ? "--device and --launch have" : device ? "--device has" : "--launch has";
    char line[200];
    snprintf(line, sizeof line, "Warning: %s no effect: no OpenCL kernel runs (%s)\n", named, why);
    host_error(line);
}
