// What the target's kernel choice (plan_x86.cpp or plan_generic.cpp)
// shares with the rest of the plan (plan.cpp): the six-prime kernel
// families as SIEVE_KERNEL and the start-up line name them, and the steps
// that put a choice into the plan. Internal to kernels/.
#pragma once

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
