// The kernels' option table (options.h): --device and --launch.
#include "kernels/options.h"

#include <cstring>

#include "util/numbers.h"

namespace {

constexpr int code_device = 259;
constexpr int code_launch = 260;

// --device=PLATFORM:DEVICE, two numbers of the device list.
int parse_device(device_options& o, const char* value) {
    const char* colon = value ? strchr(value, ':') : nullptr;
    // A null value and one without a colon both end here. The platform part may have at most 31
    // characters, which leaves the last of the 32 bytes for the terminator.
    if (!colon || colon - value >= 32) return -1;
    char platform[32];
    // For "1:0" this copies "1" and the next line ends it at index 1; the device part needs no
    // copy, as it runs to the end of value.
    memcpy(platform, value, colon - value);
    platform[colon - value] = 0;
    uint32_t p = 0, d = 0;
    int rc = parse_uint(&p, platform, 0, 255);
    if (rc == 0) rc = parse_uint(&d, colon + 1, 0, 255);
    // Stored only once both numbers parse, so a bad device number leaves the earlier pair and
    // device_given unchanged.
    if (rc == 0) {
        o.platform = p;
        o.device = d;
        o.device_given = true;
    }
    return rc;
}

// The range line of --launch names the bound.
static_assert(device_launch_max == 16777216u);

constexpr option_entry entries[] = {
    {.name = "device", .code = code_device, .arg = option_arg::required, .arg_name = "P:D", .block = help_block::device,
     .help = "With SIEVE_KERNEL=opencl: OpenCL platform P, device D (default 0:0)",
     .handler = [](void* values, const char* value, const char*) {
         return parse_device(*static_cast<device_options*>(values), value);
     },
     .range = "The OpenCL platform and device numbers must each be 0 to 255."},
    {.name = "launch", .code = code_launch, .arg = option_arg::required, .arg_name = "N", .block = help_block::device,
     .help = "With SIEVE_KERNEL=opencl: N primes per launch (default: by device)",
     .handler = [](void* values, const char* value, const char*) {
         device_options& o = *static_cast<device_options*>(values);
         // The minimum of 48 also keeps out 0, which in the record means chosen per device.
         const int rc = parse_uint(&o.launch, value, 48, device_launch_max);
         if (rc == 0) o.launch_given = true;
         return rc;
     },
     .range = "The primes per launch must be 48 to 16777216 (2^24)."},
};

}  // namespace

// The span refers to an array of static storage, so it stays valid for the whole run.
std::span<const option_entry> kernel_options() { return entries; }
