// Start-up of the device walk (gpu.h), whatever the GPU API: the driver
// opens the device and builds the walk, and this part chooses the walk's
// build options and sizes the launches for the device, then puts the
// device group runners into the kernel plan.
#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "kernels/gpu.h"
#include "kernels/gpu_gate.h"
#include "kernels/options.h"
#include "kernels/plan.h"
#include "kernels/registry.h"
#include "platform/dispositions.h"
#include "platform/ending.h"

namespace {

// Device walks take the block steps the vector walks take.
constexpr uint32_t device_min_nstep = vector_min_nstep, device_max_nstep = vector_max_nstep;
// Work items per launch when --launch is not given: on each compute unit,
// this many work-groups of the device's preferred work-group size multiple
// (a GPU's wave or warp): enough waves in flight on every unit to hide the
// latency of the products and of the memory. One launch takes the primes of
// every worker (gpu_launch.cpp), so the size does not depend on -t.
constexpr uint64_t waves_per_unit = 16;
constexpr uint32_t group_lanes = 48;
constexpr size_t max_local = 256;
// Primes per work item on CPU devices, which run a work item on one core:
// independent chains to overlap the latency of the products (16 measured
// best under pocl, against 1, 2, 4, 8 and 32), and smaller work-groups so
// that a launch's groups spread over the cores. GPUs hide the latency with
// other work items and take one prime each.
constexpr uint32_t cpu_lanes = 16;
constexpr size_t cpu_max_local = 64;

void open_device(gpu_device_info& d, const gpu_driver& driver, void* self, const kernel_params& kp,
                 const device_options& options) {
    driver.open(self, options, d);
    d.lanes = d.cpu ? cpu_lanes : 1;
    // Blocks of more than 32 exponents are walked in device blocks of 32.
    d.dstep = kp.nstep < 32 ? kp.nstep : 32;
    // SIEVE_TEST_OPENCL_DSTEP=N walks device blocks of N exponents when
    // that is fewer than the blocks above, so that tests with many factors
    // (small p, small nstep) reach the hits of device blocks that straddle
    // the six-prime kernels' blocks.
    const char* dstep = getenv("SIEVE_TEST_OPENCL_DSTEP");
    if (dstep && atoi(dstep) > 0 && (uint32_t)atoi(dstep) < d.dstep) d.dstep = (uint32_t)atoi(dstep);
    // (kmax 0 leaves no step for the device; the source still builds.)
    d.kbits = kp.kmax ? 64 - __builtin_clzll(kp.kmax) : 1;
    // The work-group size both walks allow (the driver lowers it), and the
    // larger of their preferred work-group size multiples.
    d.local = d.cpu ? cpu_max_local : max_local;
    driver.build(self, d);

    uint64_t launch = (uint64_t)d.units * d.multiple * waves_per_unit * d.lanes;
    if (options.launch) launch = options.launch;
    if (launch > device_launch_max) launch = device_launch_max;
    d.launch = (uint32_t)((launch + group_lanes - 1) / group_lanes * group_lanes);
    d.hit_capacity = d.launch;
    // SIEVE_TEST_OPENCL_HITS=N holds only N hits per launch round, so that
    // tests reach the walk that resumes after a full buffer.
    const char* hits = getenv("SIEVE_TEST_OPENCL_HITS");
    if (hits && atoi(hits) > 0) d.hit_capacity = (uint32_t)atoi(hits);
    // A work item stores all hits of a block or none: room for one item's.
    if (d.hit_capacity < d.lanes) d.hit_capacity = d.lanes;

    const uint32_t nmin = kp.nmin, nstart = kp.nstart, nstep = kp.nstep;
    // The blocks the six-prime kernels test: nstart, then pairs of blocks
    // down to nmin; with an odd count m of blocks below nstart the last
    // pair adds one block below nmin, unless it would start below 0.
    if (nstart <= nmin) {
        d.blocks = 0;
    } else {
        const uint32_t m = (nstart - nmin) / nstep;
        d.blocks = m + ((m & 1) && nmin >= nstep ? 1 : 0);
    }
    d.bottom = nstart - d.blocks * nstep;
    d.dlast = (nstart + nstep - d.bottom + d.dstep - 1) / d.dstep - 1;
}

}  // namespace

[[noreturn]] void gpu_fail(const char* family, const char* text) {
    ending_begin();  // another thread's error that ends the process first wins
    char line[2600];
    snprintf(line, sizeof line, "SIEVE_KERNEL=%s: %s\n", family, text);
    host_error(line);
    host_exit(1);
}

void gpu_select(kernel_plan& plan, const kernel_params& kp, const kernel_choice& choice, const gpu_driver& driver,
                void* self) {
    // Allocated once and never destroyed, like the workers' side.
    gpu_run& run = *new gpu_run{&driver, self, {}, gpu_submitter_make()};
    gpu_device_info& d = run.info;
    // The runtime installs signal handlers of its own as it loads and
    // builds the walk; a signal the process was started with ignored must
    // stay ignored, and a handler installed before (the BOINC library's,
    // the driver's) must stay in place.
    dispositions_record();
    open_device(d, driver, self, kp, choice.device);
    char line[400];
    const uint32_t nstep = kp.nstep;
    if (nstep >= device_min_nstep && nstep <= device_max_nstep) {
        plan.proth_group = gpu_proth_group;
        plan.twin_group = gpu_twin_group;
        plan.drain = gpu_drain;
        plan.pending_low = gpu_pending_low;
        plan.device = &run;
        snprintf(line, sizeof line, "Using %s kernel on %s (launches of %u primes)\n", driver.title, d.name, d.launch);
    } else {
        snprintf(line, sizeof line, "Using %s kernel (nstep=%u is outside the %s kernel's %u..%u)\n",
                 choice.table.fallback->name, nstep, driver.title, device_min_nstep, device_max_nstep);
    }
    host_error(line);
    dispositions_restore();
    // From the first launch on, threads are inside the runtime while
    // another may end the process.
    ending_register(gpu_gate_close);
}
