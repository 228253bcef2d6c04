// The OpenCL device walk as seen by the rest of the programs: its options
// (--device, --launch, also in the configuration file) and its selection.
// opencl_select is defined by the OpenCL family (opencl_device.cpp) where
// the build has it, by opencl_absent.cpp otherwise; the plan calls it for
// SIEVE_KERNEL=opencl (plan_x86.cpp) and always in the BOINC GPU
// applications (plan_opencl.cpp).
#pragma once
#include <cstdint>

struct kernel_params;
struct kernel_plan;

struct opencl_options {
    uint32_t platform = 0, device = 0;  // --device=PLATFORM:DEVICE, numbered from 0
    uint32_t launch = 0;                // --launch=N primes per launch; 0 = chosen per device
    // Set when the option was given (command line or configuration file),
    // so that a run without the OpenCL kernel can say it has no effect.
    bool device_given = false, launch_given = false;
};
inline opencl_options opencl_settings;

// Largest accepted --launch (a launch's buffers grow with it).
constexpr uint32_t opencl_launch_max = 1u << 24;

// For SIEVE_KERNEL=opencl: loads the OpenCL library, opens the chosen
// device, builds the walk for it and puts the device group runners and
// their drain into plan, saying "Using OpenCL kernel on <device name>";
// for an nstep the device walk does not take, leaves plan's six-prime
// kernels (the x87 ones) and says so. Anything missing (library,
// platform, device, a kernel that does not build) is named on standard
// error and ends the process with status 1.
void opencl_select(kernel_plan& plan, const kernel_params& kp);
