// The kernels' options: the device walk's --device and --launch (also in
// the configuration file), one table whose handlers store into a
// device_options record, which the program passes to the kernel plan.
#pragma once
#include <cstdint>
#include <span>

#include "util/option_table.h"

struct device_options {
    uint32_t platform = 0, device = 0;  // --device=PLATFORM:DEVICE, numbered from 0
    uint32_t launch = 0;                // --launch=N primes per launch; 0 = chosen per device
    // Set when the option was given (command line or configuration file),
    // so that a run without the device walk can say it has no effect.
    bool device_given = false, launch_given = false;
};

// Largest accepted --launch (a launch's buffers grow with it).
constexpr uint32_t device_launch_max = 1u << 24;

// The table (help block "device"); each handler's values is a
// device_options*. Its codes are 259 and 260, among the search's long-only
// codes (257 .. 299), since the search lists it beside its own.
std::span<const option_entry> kernel_options();
