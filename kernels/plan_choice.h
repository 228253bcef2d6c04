// What the target's kernel choice (plan_x86.cpp or plan_generic.cpp)
// shares with the rest of the plan (plan.cpp): the six-prime kernel
// families as SIEVE_KERNEL and the start-up line name them, and the steps
// that put a choice into the plan. Internal to kernels/.
#pragma once

#include "kernels/dlog_cost.h"
#include "kernels/kernels.h"
#include "kernels/plan.h"

// A family of six-prime kernels, as SIEVE_KERNEL and the start-up line
// name it.
struct six_prime_family {
    const char* name;
    six_prime_kernel proth, twin;
};
// The portable kernels: on every target.
extern const six_prime_family portable_family;

// Makes the plan run every batch through the six-prime kernels of f, with
// no group runner, walk or drain.
void use_six_prime(kernel_plan& plan, const six_prime_family& f);
// "Using NAME kernel" on standard error.
void say_using(const char* name);
// For a plan without the OpenCL device walk: a warning on standard error
// that --device and --launch, where given, have no effect, with why in
// brackets (what would run the OpenCL kernel, or that nothing can).
void warn_unused_device_options(const char* why);

// The discrete-log kernels (dlog.h) for a run that forces them
// (SIEVE_KERNEL=dlog): sets the plan and says "Using dlog kernel", or, where
// they cannot run (nstep <= 2, or no targets), the six-prime kernels of
// fallback with the reason.
void plan_dlog_forced(kernel_plan& plan, const kernel_params& kp, const six_prime_family& fallback);
// For auto: when the cost model prefers the discrete-log kernels to the
// walk named walk_name (of family walk), sets the plan, says "Using dlog
// kernel (...)" with both estimates and returns true; otherwise leaves the
// plan as it is and returns false.
bool plan_dlog_auto(kernel_plan& plan, const kernel_params& kp, walk_family walk, const char* walk_name);
