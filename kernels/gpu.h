// The device walk, the part every GPU API shares: a driver (one file per
// API, e.g. opencl_driver.cpp) opens a device, builds the walk for it and
// runs launch rounds on its launch slots through the small interface
// below; the device-neutral code sizes the launches (gpu_device.cpp) and
// runs the workers' side (gpu_launch.cpp): launch slots, rounds that
// resume items after a full hit buffer, hit sorting, host verification of
// every hit and the lowest prime still pending. Every call a driver makes
// into its runtime while the workers run passes the gate (gpu_gate.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernels/kernels.h"

struct device_options;
struct kernel_plan;
struct kernel_choice;

// A hit as the device walk stores it: (item << 32) | block, then the
// residue at the block's start.
struct gpu_hit {
    uint64_t tag;
    uint64_t x;
};

// The device's facts and the launch sizes of the run.
struct gpu_device_info {
    char name[256] = {};
    bool cpu = false;          // a processor device, which runs a work item on one core
    uint32_t launch = 0;       // primes per launch, a multiple of 48
    uint32_t units = 1;        // compute units
    uint32_t multiple = 1;     // preferred work-group size multiple of the walks
    uint32_t hit_capacity = 0;  // hits per launch round
    size_t local = 1;          // work-group size
    uint32_t lanes = 1;        // primes per work item
    uint32_t blocks = 0;       // index of the last block of the six-prime kernels' walk
    uint32_t bottom = 0;       // exponent of that block, nstart - blocks*nstep
    // The device walks blocks of dstep = min(nstep, 32) exponents (a build
    // option of the walk) from bottom up to nstart + nstep: one reduction
    // of 32 bits costs about half of one of 33 to 62. dlast is the index
    // of its last block (0 the top one, as for the six-prime kernels').
    uint32_t dstep = 0, dlast = 0;
    int kbits = 0;             // bit length of kmax (a build option of the walk)
};

// The arguments of one launch round: count primes walk from walk index
// first (0 = the bottom block, at exponent exponent) to last, the Riesel
// start negated when negate is 1, storing at most capacity hits.
struct gpu_round {
    uint32_t count, first, last, exponent, negate, capacity;
    size_t global, local;  // work items of the launch and of a work-group
};

// One GPU API. self is the driver's own state, made by its registry entry.
// Start-up calls (open, build) run before the workers start; a failure
// names what failed and ends the process with status 1 (gpu_fail).
struct gpu_driver {
    const char* family;  // the SIEVE_KERNEL value, at the start of its error lines
    const char* title;   // "Using <title> kernel on <device>"
    // Loads the API, opens the device the options (or the host) name, and
    // fills info's name and cpu.
    void (*open)(void* self, const device_options& options, gpu_device_info& info);
    // Builds the walk for info's lanes, dstep and kbits; lowers info.local
    // to what both walks allow and fills info.multiple and info.units.
    void (*build)(void* self, gpu_device_info& info);
    // A launch slot: its queue, walk (twin or Proth/Riesel) and buffers for
    // launch primes and hit_capacity hits.
    void* (*slot_make)(void* self, bool twin, uint32_t launch, uint32_t hit_capacity);
    // Writes count primes into the slot and sets every item's resume index
    // to 0.
    void (*slot_write)(void* slot, const uint64_t* primes, uint32_t count);
    // Queues one round: the counter reset, the walk, then the counter's
    // read into found (hits stored, lowest walk index not stored), which
    // slot_wait waits for.
    void (*slot_enqueue)(void* slot, const gpu_round& round, uint32_t* found);
    // Waits for the round's counter (lost: fail as on a lost device, for
    // the tests) and releases what the round held.
    void (*slot_wait)(void* slot, bool lost);
    // Reads the first n hits of the last round.
    void (*slot_read)(void* slot, gpu_hit* out, uint32_t n);
};

struct gpu_submitter;

// The device walk of a run, which the plan holds (kernel_plan.device):
// made once by gpu_select before the workers start and never destroyed
// (a worker that ends the process may still be inside it).
struct gpu_run {
    const gpu_driver* driver;
    void* self;
    gpu_device_info info;
    gpu_submitter* submitter;  // the workers' side (gpu_launch.cpp)
};

// Names text on standard error as "SIEVE_KERNEL=<family>: <text>" and ends
// the process with status 1 (another thread's error that ends it first
// wins).
[[noreturn]] void gpu_fail(const char* family, const char* text);

// The device walk for the final parameters kp with driver (its state
// self): opens the device, builds the walk, sizes the launches and, for an
// nstep the walk takes, puts the device group runners, their drain and
// pending_low into plan, saying "Using <title> kernel on <device name>";
// otherwise leaves plan's six-prime kernels (choice's fallback family) and
// says so.
void gpu_select(kernel_plan& plan, const kernel_params& kp, const kernel_choice& choice, const gpu_driver& driver,
                void* self);

// The workers' side (gpu_launch.cpp): its state for run, and the plan's
// group runners (group.h's group_runner), drain and pending_low.
gpu_submitter* gpu_submitter_make();
void gpu_proth_group(const kernel_params& kp, const solution_sink& sink, const kernel_plan& plan,
                     const uint64_t* primes, int nbatch, int live);
void gpu_twin_group(const kernel_params& kp, const solution_sink& sink, const kernel_plan& plan,
                    const uint64_t* primes, int nbatch, int live);
void gpu_drain(const kernel_plan& plan, const kernel_params& kp, const solution_sink& sink);
uint64_t gpu_pending_low(const kernel_plan& plan);
