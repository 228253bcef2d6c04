// The kernel plan (plan.h): the small-p algorithm from the processor's
// features and -a (with the vendor check and the start-up benchmark), and
// the choice among the families of a kernel table (registry.h) with the
// start-up lines it says, among them the warning for device options
// without the device walk.
#include "kernels/plan.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "kernels/benchmark.h"
#include "kernels/cpu.h"
#include "kernels/options.h"
#include "kernels/registry.h"

namespace {

using u128 = unsigned __int128;

// Loop lengths of the start-up benchmark.
constexpr uint64_t bench_multiplications = 500000000ull;
constexpr uint32_t bench_bit_scans = 525000000u;

bool runs_on(const kernel_family& f, const cpu_features& cpu) { return !f.cpu_ok || f.cpu_ok(cpu); }

// For a plan without the device walk: a warning on standard error that
// --device and --launch, where given, have no effect, with why in
// brackets (what would run the device walk, or that nothing can).
void warn_unused_device_options(const device_options& o, const char* why) {
    const bool device = o.device_given, launch = o.launch_given;
    if (!device && !launch) return;
    const char* named = device && launch ? "--device and --launch have" : device ? "--device has" : "--launch has";
    char line[200];
    snprintf(line, sizeof line, "Warning: %s no effect: no OpenCL kernel runs (%s)\n", named, why);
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

void use_six_prime(kernel_plan& plan, const kernel_family& f) {
    plan.proth_batch = f.proth;
    plan.twin_batch = f.twin;
    plan.proth_group = plan.twin_group = nullptr;
    plan.walk = nullptr;
    plan.device = nullptr;
    plan.drain = nullptr;
    plan.pending_low = nullptr;
    plan.dlog = nullptr;
}

void say_using(const char* name) {
    char line[160];
    snprintf(line, sizeof line, "Using %s kernel\n", name);
    host_error(line);
}

void select_six_prime(kernel_plan& plan, const kernel_params&, const kernel_choice& choice) {
    use_six_prime(plan, choice.family);
    say_using(choice.family.name);
}

void select_walk(kernel_plan& plan, const kernel_params&, const kernel_choice& choice) {
    use_six_prime(plan, *choice.table.fallback);
    plan.proth_group = proth_group;
    plan.twin_group = twin_group;
    plan.walk = choice.family.walk;
    say_using(family_title(choice.family));
}

kernel_pick pick_kernel(const kernel_registry& table, const cpu_features& cpu, const char* want, uint32_t nstep) {
    if (strcmp(want, "auto") == 0) {
        const kernel_family* first = nullptr;
        for (const kernel_family* f : table.families)
            if (f->auto_nstep_min && runs_on(*f, cpu)) {
                first = f;
                break;
            }
        const bool serves = first && nstep >= first->auto_nstep_min && nstep <= first->nstep_max;
        return {kernel_pick_outcome::chosen, serves ? first : table.auto_default, nullptr, false};
    }
    const kernel_family* named = nullptr;
    for (const kernel_family* f : table.families)
        if (strcmp(want, f->name) == 0) named = f;
    if (!named) return {kernel_pick_outcome::unknown, nullptr, nullptr, false};
    if (!runs_on(*named, cpu)) return {kernel_pick_outcome::lacks, nullptr, named, false};
    const bool outside = nstep < named->nstep_min || nstep > named->nstep_max;
    return {kernel_pick_outcome::chosen, outside ? table.fallback : named, named, outside};
}

void plan_kernels(kernel_plan& plan, const kernel_params& kp, const device_options& device,
                  const kernel_registry& table, const cpu_features& cpu) {
    const char* env = getenv("SIEVE_KERNEL");
    const char* want = env && *env ? env : "auto";
    const kernel_pick pick = pick_kernel(table, cpu, want, kp.nstep);
    char line[200];
    if (pick.outcome == kernel_pick_outcome::unknown) {
        snprintf(line, sizeof line, table.unknown, want);
        host_error(line);
        host_exit(1);
    }
    if (pick.outcome == kernel_pick_outcome::lacks) {
        snprintf(line, sizeof line, "SIEVE_KERNEL=%s: this processor lacks %s\n", pick.named->name, pick.named->needs);
        host_error(line);
        host_exit(1);
    }
    const kernel_family& f = *pick.family;
    if (f.device) {
        f.select(plan, kp, {f, table, cpu, device});
        return;
    }
    bool weighed = false;
    if (!pick.named)
        for (const kernel_family* w : table.families)
            if (!weighed && w->weigh) weighed = w->weigh(plan, kp, {f, table, cpu, device});
    if (weighed) {
        // the weighing family took the run and said so
    } else if (pick.outside) {
        use_six_prime(plan, f);
        snprintf(line, sizeof line, "Using %s kernel (nstep=%u is outside the %s kernel's %u..%u)\n", f.name,
                 kp.nstep, family_title(*pick.named), pick.named->nstep_min, pick.named->nstep_max);
        host_error(line);
    } else {
        f.select(plan, kp, {f, table, cpu, device});
    }
    // No device walk runs: --device and --launch, where given, are warned
    // about once the kernel is named.
    warn_unused_device_options(device, table.no_device);
}

void plan_kernels(kernel_plan& plan, const kernel_params& kp, const device_options& device) {
    cpu_features cpu = cpu_features_read();
    const char* hide = getenv("SIEVE_TEST_HIDE_AVX512");
    if (hide && strcmp(hide, "1") == 0) cpu.avx512 = cpu.ifma = false;
    plan_kernels(plan, kp, device, linked_kernels, cpu);
}
