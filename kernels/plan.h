// The kernel plan: the one place that chooses what searches a run. From
// the processor's features (cpu.h, read once), SIEVE_KERNEL, the -a
// option, the kernel parameters and the device options it makes the plan:
// the small-p algorithm (with the vendor check and the start-up
// benchmark) and the kernel family (registry.h) among those the program
// links. It prints the start-up lines of those choices. The search set-up
// calls it twice, at the two points where the lines belong: plan_small_p
// once the k range is final, plan_kernels once every parameter is.
#pragma once
#include <cstdint>

#include "kernels/group.h"
#include "kernels/kernels.h"

struct walk_kernel;
struct dlog_targets;
struct device_options;
struct kernel_registry;
struct cpu_features;

struct kernel_plan {
    // Small-p algorithm (plan_small_p).
    bool sse2 = false;       // the 64-bit algorithms are usable
    uint64_t alt_limit = 0;  // smallest (kmax+1)*2^i with (kmax+1)*2^i*2^32 > pmax
    int use_alt = 0;         // 1: the alternate walk (kernel_params.use_alt)

    // Kernels (plan_kernels). Every batch goes to the six-prime kernels of
    // the form unless a group runner is set; then the search collects
    // groups of batches (up to eight) and hands them to it, with this plan.
    six_prime_kernel proth_batch = nullptr, twin_batch = nullptr;
    group_runner proth_group = nullptr, twin_group = nullptr;
    const walk_kernel* walk = nullptr;  // the vector walk the group runners run
    // Entries of a worker's solution store (group.h) for the vector walks'
    // later batches while an earlier batch is reported; when it fills up,
    // the walk is repeated for the batches it could not hold. Tests lower
    // it to exercise that path.
    int group_capacity = group_store_max;
    // The device walk's state (gpu_launch.cpp), which its runners, drain
    // and pending_low read; null for the processor's kernels.
    void* device = nullptr;
    // Set by runners that keep primes beyond a group (the device
    // launches): called after the runner at every flush, it hands on every
    // solution still pending.
    void (*drain)(const kernel_plan& plan, const kernel_params& kp, const solution_sink& sink) = nullptr;
    // Set by runners that keep primes beyond a group: the lowest prime
    // they hold whose solutions have not all been handed on (UINT64_MAX
    // for none). Read from any thread.
    uint64_t (*pending_low)(const kernel_plan& plan) = nullptr;
    // Set when the discrete-log kernels (dlog.h) run: their targets, which
    // the search puts into the kernel parameters.
    const dlog_targets* dlog = nullptr;
};

// Smallest nstep for which auto picks the vector walk (below it solutions
// are frequent and the six-prime kernels are as fast), and the range the
// vector walk supports at all.
constexpr uint32_t vector_auto_min_nstep = 10;
constexpr uint32_t vector_min_nstep = 3, vector_max_nstep = 62;

// Most distinct k for which auto weighs the discrete-log kernels at all
// (their cost grows with the k count; far below this the walk wins).
constexpr uint64_t dlog_auto_max_k = 256;

// The small-p algorithm for alt_option (-a: 0 no, 1 yes, 2 not given), the
// k range's top kmax and the prime range's top pmax: sets sse2, alt_limit
// and use_alt. With -a not given and the alternate algorithm possible, an
// Intel processor takes the standard one ("Intel processor found." on
// standard output); any other runs the start-up benchmark ("Algorithm not
// specified, starting benchmark..." and "bsf takes ...; mul takes ...; ").
// Then "using standard/alternate/32-bit only algorithm." on standard error.
void plan_small_p(kernel_plan& plan, int alt_option, uint64_t kmax, uint64_t pmax);

// The kernels for the final parameters kp, from the families of table
// (registry.h): reads SIEVE_KERNEL (auto or a family's name), sets the
// kernel fields of plan and says "Using ... kernel" on standard error. An
// unknown value (table.unknown's line), or a family the processor cpu
// does not run ("this processor lacks ..."), ends the process with status
// 1. auto takes the first family of the table that auto may take and cpu
// runs (the vector walks, AVX-512 before AVX2) within its nstep range, and
// otherwise table.auto_default, unless a family that weighs itself against
// that choice (the discrete-log kernels' cost model, at most
// dlog_auto_max_k k) takes the run. Without a device family, device
// options given are warned about once the kernel is named.
void plan_kernels(kernel_plan& plan, const kernel_params& kp, const device_options& device,
                  const kernel_registry& table, const cpu_features& cpu);
// The same for the families this program links (linked_kernels) on this
// processor (cpu_features_read); SIEVE_TEST_HIDE_AVX512=1 makes it treat
// the processor as one without AVX-512, so tests can check what such
// processors get.
void plan_kernels(kernel_plan& plan, const kernel_params& kp, const device_options& device);
