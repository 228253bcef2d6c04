// The OpenCL driver of the device walk (gpu.h), the one file that calls
// OpenCL (through the table opencl_load fills): it loads the library,
// opens the device the linked chooser takes (opencl_choose_device:
// --device, or the GPU the BOINC client assigned), builds the walk's
// source (built into the programs) for that device, and runs the launch
// rounds of the device-neutral launches (gpu_launch.cpp) on its command
// queues. Also the OpenCL family's registry entry.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/gpu.h"
#include "kernels/gpu_gate.h"
#include "kernels/opencl_api.h"
#include "kernels/opencl_driver.h"
#include "kernels/options.h"
#include "kernels/registry.h"
#include "kernels/walk_opencl_source.h"

namespace {

// The driver's state: made by the registry entry, never destroyed.
struct opencl_state {
    opencl_api cl{};
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    cl_program program = nullptr;
    char name[256] = {};  // the device's, for the error lines
};

// A launch slot: its own command queue and kernel, and the buffers of a
// launch.
struct opencl_slot {
    const opencl_state* o;
    cl_command_queue queue = nullptr;
    cl_kernel kernel = nullptr;
    cl_mem primes = nullptr, resume = nullptr, counter = nullptr, hits = nullptr;
    cl_event counted = nullptr;  // the round's counter read
};

[[noreturn]] void fail(const char* text) { gpu_fail("opencl", text); }

// Ends the process with status 1 after a failed OpenCL call on the device
// named name.
[[noreturn]] void fail_call(const char* what, cl_int err, const char* name) {
    char line[400];
    snprintf(line, sizeof line, "%s failed with error %d on %s", what, (int)err, name);
    fail(line);
}

void check(const opencl_state& o, cl_int err, const char* what) {
    if (err != CL_SUCCESS) fail_call(what, err, o.name);
}

void platform_name(const opencl_api& cl, cl_platform_id platform, char* out, size_t size) {
    if (cl.GetPlatformInfo(platform, CL_PLATFORM_NAME, size, out, nullptr) != CL_SUCCESS) snprintf(out, size, "?");
    out[size - 1] = 0;
}

}  // namespace

cl_device_id opencl_numbered_device(const opencl_api& cl, uint32_t want_p, uint32_t want_d) {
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
    platform_name(cl, platform, pname, sizeof pname);
    cl_uint nd = 0;
    const cl_int derr = cl.GetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &nd);
    if (derr == CL_DEVICE_NOT_FOUND || (derr == CL_SUCCESS && nd == 0)) {
        snprintf(line, sizeof line, "OpenCL platform %u (%s) has no device", want_p, pname);
        fail(line);
    }
    // (No device is open yet: the error line names none.)
    if (derr != CL_SUCCESS) fail_call("clGetDeviceIDs", derr, "");
    if (want_d >= nd) {
        snprintf(line, sizeof line, "--device=%u:%u: OpenCL platform %u (%s) has no device %u (%u found)", want_p,
                 want_d, want_p, pname, want_d, nd);
        fail(line);
    }
    cl_device_id devices[64];
    if (want_d >= 64) fail("too many OpenCL devices");
    const cl_int lerr = cl.GetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, want_d + 1, devices, nullptr);
    if (lerr != CL_SUCCESS) fail_call("clGetDeviceIDs", lerr, "");
    return devices[want_d];
}

namespace {

void open(void* self, const device_options& options, gpu_device_info& d) {
    opencl_state& o = *static_cast<opencl_state*>(self);
    const opencl_api& cl = o.cl;
    char why[512];
    if (!opencl_load(o.cl, why, sizeof why)) fail(why);
    o.device = opencl_choose_device(cl, options);
    if (cl.GetDeviceInfo(o.device, CL_DEVICE_NAME, sizeof o.name - 1, o.name, nullptr) != CL_SUCCESS)
        snprintf(o.name, sizeof o.name, "OpenCL device %u:%u", options.platform, options.device);
    static_assert(sizeof d.name == sizeof o.name);
    memcpy(d.name, o.name, sizeof d.name);
    cl_bool available = CL_FALSE;
    if (cl.GetDeviceInfo(o.device, CL_DEVICE_AVAILABLE, sizeof available, &available, nullptr) != CL_SUCCESS ||
        !available) {
        snprintf(why, sizeof why, "the OpenCL device %s is not available", o.name);
        fail(why);
    }
    cl_device_type type = 0;
    if (cl.GetDeviceInfo(o.device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) type = 0;
    d.cpu = (type & CL_DEVICE_TYPE_CPU) != 0;
}

void build(void* self, gpu_device_info& d) {
    opencl_state& o = *static_cast<opencl_state*>(self);
    const opencl_api& cl = o.cl;
    cl_int err = CL_SUCCESS;
    o.context = cl.CreateContext(nullptr, 1, &o.device, nullptr, nullptr, &err);
    check(o, err, "clCreateContext");

    const char* source = walk_opencl_source;
    const size_t length = strlen(source);
    o.program = cl.CreateProgramWithSource(o.context, 1, &source, &length, &err);
    check(o, err, "clCreateProgramWithSource");
    // SIEVE_TEST_OPENCL_BROKEN=1 makes the source fail to build, for the
    // tests of that error path.
    const char* broken = getenv("SIEVE_TEST_OPENCL_BROKEN");
    // The step and the pre-test take the device's block step and the bits
    // of kmax as constants.
    char options[200];
    snprintf(options, sizeof options, "-cl-std=CL1.2 -DLANES=%u -DNSTEP=%u -DKBITS=%d%s", d.lanes, d.dstep, d.kbits,
             broken && strcmp(broken, "1") == 0 ? " -DTEST_BROKEN_SOURCE" : "");
    err = cl.BuildProgram(o.program, 1, &o.device, options, nullptr, nullptr);
    if (err != CL_SUCCESS) {
        static char log[2048];
        size_t used = 0;
        if (cl.GetProgramBuildInfo(o.program, o.device, CL_PROGRAM_BUILD_LOG, sizeof log - 1, log, &used) !=
            CL_SUCCESS)
            used = 0;
        log[used < sizeof log ? used : sizeof log - 1] = 0;
        char line[2500];
        snprintf(line, sizeof line, "the device walk does not build for %s (error %d):\n%s", o.name, (int)err, log);
        fail(line);
    }

    // The work-group size both walks allow, and the larger of their
    // preferred work-group size multiples.
    size_t multiple = 1;
    const char* const names[] = {"walk_proth", "walk_twin"};
    for (const char* name : names) {
        cl_kernel k = cl.CreateKernel(o.program, name, &err);
        check(o, err, "clCreateKernel");
        size_t wg = 1;
        if (cl.GetKernelWorkGroupInfo(k, o.device, CL_KERNEL_WORK_GROUP_SIZE, sizeof wg, &wg, nullptr) != CL_SUCCESS)
            wg = 1;
        if (wg < d.local) d.local = wg ? wg : 1;
        size_t m = 1;
        if (cl.GetKernelWorkGroupInfo(k, o.device, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, sizeof m, &m,
                                      nullptr) != CL_SUCCESS)
            m = 1;
        if (m > multiple) multiple = m;
    }
    cl_uint units = 1;
    if (cl.GetDeviceInfo(o.device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr) != CL_SUCCESS ||
        units == 0)
        units = 1;
    d.units = units;
    d.multiple = (uint32_t)multiple;
}

cl_mem make_buffer(const opencl_state& o, size_t bytes) {
    cl_int err = CL_SUCCESS;
    cl_mem m = in_runtime(o.cl.CreateBuffer, o.context, CL_MEM_READ_WRITE, bytes, nullptr, &err);
    check(o, err, "clCreateBuffer");
    return m;
}

void* slot_make(void* self, bool twin, uint32_t launch, uint32_t hit_capacity) {
    const opencl_state& o = *static_cast<opencl_state*>(self);
    const opencl_api& cl = o.cl;
    opencl_slot& l = *new opencl_slot{&o};
    cl_int err = CL_SUCCESS;
    l.queue = in_runtime(cl.CreateCommandQueue, o.context, o.device, 0, &err);
    check(o, err, "clCreateCommandQueue");
    l.kernel = in_runtime(cl.CreateKernel, o.program, twin ? "walk_twin" : "walk_proth", &err);
    check(o, err, "clCreateKernel");
    l.primes = make_buffer(o, sizeof(uint64_t) * launch);
    l.resume = make_buffer(o, sizeof(cl_uint) * launch);
    l.counter = make_buffer(o, sizeof(cl_uint) * 2);
    l.hits = make_buffer(o, sizeof(gpu_hit) * hit_capacity);
    return &l;
}

const cl_uint zero = 0;
// The counter at the start of a round: no hit stored, no walk index left.
const cl_uint round_start[2] = {0, ~0u};

void slot_write(void* slot, const uint64_t* primes, uint32_t count) {
    opencl_slot& l = *static_cast<opencl_slot*>(slot);
    const opencl_state& o = *l.o;
    check(o, in_runtime(o.cl.EnqueueWriteBuffer, l.queue, l.primes, CL_FALSE, 0, sizeof(uint64_t) * count, primes, 0,
                        nullptr, nullptr),
          "clEnqueueWriteBuffer");
    check(o, in_runtime(o.cl.EnqueueFillBuffer, l.queue, l.resume, &zero, sizeof zero, 0, sizeof(cl_uint) * count, 0,
                        nullptr, nullptr),
          "clEnqueueFillBuffer");
}

void slot_enqueue(void* slot, const gpu_round& r, uint32_t* found) {
    opencl_slot& l = *static_cast<opencl_slot*>(slot);
    const opencl_state& o = *l.o;
    const opencl_api& cl = o.cl;
    const cl_uint count = r.count, first = r.first, last = r.last, exponent = r.exponent, negate = r.negate,
                  capacity = r.capacity;
    check(o, in_runtime(cl.EnqueueWriteBuffer, l.queue, l.counter, CL_FALSE, 0, sizeof round_start, round_start, 0,
                        nullptr, nullptr),
          "clEnqueueWriteBuffer");
    cl_kernel k = l.kernel;
    check(o, in_runtime(cl.SetKernelArg, k, 0, sizeof(cl_mem), &l.primes), "clSetKernelArg");
    check(o, in_runtime(cl.SetKernelArg, k, 1, sizeof(cl_mem), &l.resume), "clSetKernelArg");
    check(o, in_runtime(cl.SetKernelArg, k, 2, sizeof count, &count), "clSetKernelArg");
    check(o, in_runtime(cl.SetKernelArg, k, 3, sizeof first, &first), "clSetKernelArg");
    check(o, in_runtime(cl.SetKernelArg, k, 4, sizeof last, &last), "clSetKernelArg");
    check(o, in_runtime(cl.SetKernelArg, k, 5, sizeof exponent, &exponent), "clSetKernelArg");
    check(o, in_runtime(cl.SetKernelArg, k, 6, sizeof negate, &negate), "clSetKernelArg");
    check(o, in_runtime(cl.SetKernelArg, k, 7, sizeof capacity, &capacity), "clSetKernelArg");
    check(o, in_runtime(cl.SetKernelArg, k, 8, sizeof(cl_mem), &l.counter), "clSetKernelArg");
    check(o, in_runtime(cl.SetKernelArg, k, 9, sizeof(cl_mem), &l.hits), "clSetKernelArg");
    check(o, in_runtime(cl.EnqueueNDRangeKernel, l.queue, k, 1, nullptr, &r.global, &r.local, 0, nullptr, nullptr),
          "clEnqueueNDRangeKernel");
    check(o, in_runtime(cl.EnqueueReadBuffer, l.queue, l.counter, CL_FALSE, 0, sizeof(cl_uint) * 2, found, 0, nullptr,
                        &l.counted),
          "clEnqueueReadBuffer");
    check(o, in_runtime(cl.Flush, l.queue), "clFlush");
}

void slot_wait(void* slot, bool lost) {
    opencl_slot& l = *static_cast<opencl_slot*>(slot);
    const opencl_state& o = *l.o;
    cl_int waited = in_runtime(o.cl.WaitForEvents, 1, &l.counted);
    if (lost) waited = CL_OUT_OF_RESOURCES;
    check(o, waited, "clWaitForEvents");
    in_runtime(o.cl.ReleaseEvent, l.counted);
    l.counted = nullptr;
}

void slot_read(void* slot, gpu_hit* out, uint32_t n) {
    opencl_slot& l = *static_cast<opencl_slot*>(slot);
    const opencl_state& o = *l.o;
    check(o, in_runtime(o.cl.EnqueueReadBuffer, l.queue, l.hits, CL_TRUE, 0, sizeof(gpu_hit) * n, out, 0, nullptr,
                        nullptr),
          "clEnqueueReadBuffer");
}

const gpu_driver opencl_driver = {"opencl", "OpenCL", open, build, slot_make, slot_write, slot_enqueue, slot_wait,
                                  slot_read};

// The walk's counter holds two 32-bit words, and a hit is two 64-bit ones.
static_assert(sizeof(cl_uint) == sizeof(uint32_t) && sizeof(gpu_hit) == 16);

}  // namespace

// The registry's entry (registry.h): SIEVE_KERNEL=opencl, the table's
// fallback kernels (x87) outside the device walk's nstep range.
extern const kernel_family opencl_family = {
    .name = "opencl",
    .select =
        [](kernel_plan& plan, const kernel_params& kp, const kernel_choice& choice) {
            use_six_prime(plan, *choice.table.fallback);
            gpu_select(plan, kp, choice, opencl_driver, new opencl_state);
        },
    .device = true,
};
