// Start-up of the OpenCL device walk: loads the OpenCL library, takes the
// device the linked choice names (opencl_choose_device: --device, or the
// GPU the BOINC client assigned), builds the walk's source (built into the
// programs) for that device, sizes the launches and puts the device group
// runners into the kernel plan.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "kernels/opencl.h"
#include "kernels/opencl_device.h"
#include "kernels/opencl_gate.h"
#include "kernels/plan.h"
#include "kernels/walk_opencl_source.h"
#include "platform/dispositions.h"
#include "platform/ending.h"

namespace {

// Device walks take the block steps the vector walks take.
constexpr uint32_t device_min_nstep = vector_min_nstep, device_max_nstep = vector_max_nstep;
// Work items per launch when --launch is not given: on each compute unit,
// this many work-groups of the device's preferred work-group size multiple
// (a GPU's wave or warp): enough waves in flight on every unit to hide the
// latency of the products and of the memory. One launch takes the primes of
// every worker (opencl_launch.cpp), so the size does not depend on -t.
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

[[noreturn]] void fail(const char* text) {
    ending_begin();  // another thread's error that ends the process first wins
    char line[2600];
    snprintf(line, sizeof line, "SIEVE_KERNEL=opencl: %s\n", text);
    host_error(line);
    host_exit(1);
}

void platform_name(cl_platform_id platform, char* out, size_t size) {
    if (cl.GetPlatformInfo(platform, CL_PLATFORM_NAME, size, out, nullptr) != CL_SUCCESS) snprintf(out, size, "?");
    out[size - 1] = 0;
}

}  // namespace

cl_device_id opencl_numbered_device(uint32_t want_p, uint32_t want_d) {
    char line[600];
    cl_uint np = 0;
    const cl_int perr = cl.GetPlatformIDs(0, nullptr, &np);
    if (perr != CL_SUCCESS || np == 0)
        fail("no OpenCL platform found (the OpenCL library lists no installed runtime)");
    if (want_p >= np) {
        snprintf(line, sizeof line, "--device=%u:%u: there is no OpenCL platform %u (%u found)", want_p, want_d,
                 want_p, np);
        fail(line);
    }
    cl_platform_id platforms[64];
    cl_uint got = np < 64 ? np : 64;
    if (want_p >= got || cl.GetPlatformIDs(got, platforms, nullptr) != CL_SUCCESS) fail("cannot list the OpenCL platforms");
    const cl_platform_id platform = platforms[want_p];
    char pname[200];
    platform_name(platform, pname, sizeof pname);
    cl_uint nd = 0;
    const cl_int derr = cl.GetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &nd);
    if (derr == CL_DEVICE_NOT_FOUND || (derr == CL_SUCCESS && nd == 0)) {
        snprintf(line, sizeof line, "OpenCL platform %u (%s) has no device", want_p, pname);
        fail(line);
    }
    if (derr != CL_SUCCESS) opencl_fail("clGetDeviceIDs", derr);
    if (want_d >= nd) {
        snprintf(line, sizeof line, "--device=%u:%u: OpenCL platform %u (%s) has no device %u (%u found)", want_p,
                 want_d, want_p, pname, want_d, nd);
        fail(line);
    }
    cl_device_id devices[64];
    if (want_d >= 64) fail("too many OpenCL devices");
    const cl_int lerr = cl.GetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, want_d + 1, devices, nullptr);
    if (lerr != CL_SUCCESS) opencl_fail("clGetDeviceIDs", lerr);
    return devices[want_d];
}

namespace {

void build_program(opencl_device& d) {
    const char* source = walk_opencl_source;
    const size_t length = strlen(source);
    cl_int err = CL_SUCCESS;
    d.program = cl.CreateProgramWithSource(d.context, 1, &source, &length, &err);
    if (err != CL_SUCCESS) opencl_fail("clCreateProgramWithSource", err);
    // SIEVE_TEST_OPENCL_BROKEN=1 makes the source fail to build, for the
    // tests of that error path.
    const char* broken = getenv("SIEVE_TEST_OPENCL_BROKEN");
    // The step and the pre-test take the device's block step and the bits
    // of kmax as constants.
    char options[200];
    snprintf(options, sizeof options, "-cl-std=CL1.2 -DLANES=%u -DNSTEP=%u -DKBITS=%d%s", d.lanes, d.dstep, d.kbits,
             broken && strcmp(broken, "1") == 0 ? " -DTEST_BROKEN_SOURCE" : "");
    err = cl.BuildProgram(d.program, 1, &d.device, options, nullptr, nullptr);
    if (err == CL_SUCCESS) return;
    static char log[2048];
    size_t used = 0;
    if (cl.GetProgramBuildInfo(d.program, d.device, CL_PROGRAM_BUILD_LOG, sizeof log - 1, log, &used) != CL_SUCCESS)
        used = 0;
    log[used < sizeof log ? used : sizeof log - 1] = 0;
    char line[2500];
    snprintf(line, sizeof line, "the device walk does not build for %s (error %d):\n%s", d.name, (int)err, log);
    fail(line);
}

}  // namespace

[[noreturn]] void opencl_fail(const char* what, cl_int err) {
    char line[400];
    snprintf(line, sizeof line, "%s failed with error %d on %s", what, (int)err, opencl_run.name);
    fail(line);
}

namespace {

void open_device(kernel_plan& plan, const kernel_params& kp);

}  // namespace

void opencl_select(kernel_plan& plan, const kernel_params& kp) {
    // The runtime installs signal handlers of its own as it loads and
    // builds the walk; a signal the process was started with ignored must
    // stay ignored, and a handler installed before (the BOINC library's,
    // the driver's) must stay in place.
    dispositions_record();
    open_device(plan, kp);
    dispositions_restore();
    // From the first launch on, threads are inside the runtime while
    // another may end the process.
    ending_register(opencl_gate_close);
}

namespace {

void open_device(kernel_plan& plan, const kernel_params& kp) {
    char why[512];
    if (!opencl_load(why, sizeof why)) fail(why);
    opencl_device& d = opencl_run;
    d.device = opencl_choose_device();
    if (cl.GetDeviceInfo(d.device, CL_DEVICE_NAME, sizeof d.name - 1, d.name, nullptr) != CL_SUCCESS)
        snprintf(d.name, sizeof d.name, "OpenCL device %u:%u", opencl_settings.platform, opencl_settings.device);
    cl_bool available = CL_FALSE;
    if (cl.GetDeviceInfo(d.device, CL_DEVICE_AVAILABLE, sizeof available, &available, nullptr) != CL_SUCCESS ||
        !available) {
        snprintf(why, sizeof why, "the OpenCL device %s is not available", d.name);
        fail(why);
    }
    cl_device_type type = 0;
    if (cl.GetDeviceInfo(d.device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) type = 0;
    const bool cpu = (type & CL_DEVICE_TYPE_CPU) != 0;
    d.lanes = cpu ? cpu_lanes : 1;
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
    cl_int err = CL_SUCCESS;
    d.context = cl.CreateContext(nullptr, 1, &d.device, nullptr, nullptr, &err);
    if (err != CL_SUCCESS) opencl_fail("clCreateContext", err);
    build_program(d);

    // The work-group size both walks allow, and the larger of their
    // preferred work-group size multiples.
    d.local = cpu ? cpu_max_local : max_local;
    size_t multiple = 1;
    const char* const names[] = {"walk_proth", "walk_twin"};
    for (const char* name : names) {
        cl_kernel k = cl.CreateKernel(d.program, name, &err);
        if (err != CL_SUCCESS) opencl_fail("clCreateKernel", err);
        size_t wg = 1;
        if (cl.GetKernelWorkGroupInfo(k, d.device, CL_KERNEL_WORK_GROUP_SIZE, sizeof wg, &wg, nullptr) != CL_SUCCESS)
            wg = 1;
        if (wg < d.local) d.local = wg ? wg : 1;
        size_t m = 1;
        if (cl.GetKernelWorkGroupInfo(k, d.device, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, sizeof m, &m,
                                      nullptr) != CL_SUCCESS)
            m = 1;
        if (m > multiple) multiple = m;
    }
    cl_uint units = 1;
    if (cl.GetDeviceInfo(d.device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr) != CL_SUCCESS ||
        units == 0)
        units = 1;
    d.units = units;
    d.multiple = (uint32_t)multiple;
    uint64_t launch = (uint64_t)units * multiple * waves_per_unit * d.lanes;
    if (opencl_settings.launch) launch = opencl_settings.launch;
    if (launch > opencl_launch_max) launch = opencl_launch_max;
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

    char line[400];
    if (nstep >= device_min_nstep && nstep <= device_max_nstep) {
        plan.proth_group = opencl_proth_group;
        plan.twin_group = opencl_twin_group;
        plan.drain = opencl_drain;
        plan.pending_low = opencl_pending_low;
        snprintf(line, sizeof line, "Using OpenCL kernel on %s (launches of %u primes)\n", d.name, d.launch);
    } else {
        snprintf(line, sizeof line, "Using x87 kernel (nstep=%u is outside the OpenCL kernel's %u..%u)\n", nstep,
                 device_min_nstep, device_max_nstep);
    }
    host_error(line);
}

}  // namespace
