// The OpenCL device the run uses, opened once by opencl_select before the
// workers start and only read afterwards, and the group runners that hand
// the workers' primes to its submitter (opencl_launch.cpp).
#pragma once
#include <cstdint>

#include "kernels/kernels.h"
#include "kernels/opencl_api.h"

struct walk_kernel;

struct opencl_device {
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    cl_program program = nullptr;
    char name[256] = {};
    uint32_t launch = 0;      // primes per launch, a multiple of 48
    uint32_t units = 1;       // compute units
    uint32_t multiple = 1;    // preferred work-group size multiple of the walks
    uint32_t hit_capacity = 0;  // hits per launch round
    size_t local = 1;         // work-group size
    uint32_t lanes = 1;       // primes per work item
    uint32_t blocks = 0;      // index of the last block of the six-prime kernels' walk
    uint32_t bottom = 0;      // exponent of that block, nstart - blocks*nstep
    // The device walks blocks of dstep = min(nstep, 32) exponents (a build
    // option of the walk) from bottom up to nstart + nstep: one reduction
    // of 32 bits costs about half of one of 33 to 62. dlast is the index
    // of its last block (0 the top one, as for the six-prime kernels').
    uint32_t dstep = 0, dlast = 0;
    int kbits = 0;            // bit length of kmax (a build option of the walk)
};
inline opencl_device opencl_run;

// Ends the process with status 1 after a failed OpenCL call.
[[noreturn]] void opencl_fail(const char* what, cl_int err);

// The device of the run, as the variant linked into the program chooses
// it: opencl_choose_numbered.cpp (the standalone programs and the CPU
// BOINC applications) takes --device; opencl_choose_boinc.cpp (the BOINC
// GPU applications) takes the GPU the BOINC client assigned and --device
// where it assigned none. Called once, after opencl_load.
cl_device_id opencl_choose_device();
// Device d of platform p in the order clinfo -l lists them (--device=p:d).
// A platform or device that does not exist is named on standard error and
// ends the process with status 1.
cl_device_id opencl_numbered_device(uint32_t p, uint32_t d);

// Group runners of the plan (group.h's group_runner; they need no vector
// walk): they append the primes of up to eight batches to the calling
// thread's launch, and the drain hands on every result still on the
// device.
void opencl_proth_group(const kernel_params& kp, const solution_sink& sink, const walk_kernel* walk,
                        const uint64_t* primes, int nbatch, int live);
void opencl_twin_group(const kernel_params& kp, const solution_sink& sink, const walk_kernel* walk,
                       const uint64_t* primes, int nbatch, int live);
void opencl_drain(const kernel_params& kp, const solution_sink& sink);
// The lowest prime of the launches whose solutions have not all been
// handed on (UINT64_MAX for none): the plan's pending_low.
uint64_t opencl_pending_low();
