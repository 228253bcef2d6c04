// The kernel choice on targets other than x86-64 (plan.h's plan_kernels):
// the portable kernels and the discrete-log kernels (plan_dlog.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "kernels/plan.h"
#include "kernels/plan_choice.h"

// SIEVE_KERNEL may be unset, auto, portable or dlog; a kernel of another
// processor (x87, avx512, ...) ends the process with status 1 rather than
// quietly running something else.
void plan_kernels(kernel_plan& plan, const kernel_params& kp) {
    const char* env = getenv("SIEVE_KERNEL");
    const char* want = env && *env ? env : "auto";
    if (strcmp(want, "auto") != 0 && strcmp(want, portable_family.name) != 0 && strcmp(want, "dlog") != 0) {
        char line[160];
        snprintf(line, sizeof line, "SIEVE_KERNEL=%.40s: not available on this processor (use auto, portable or dlog)\n",
                 want);
        host_error(line);
        host_exit(1);
    }
    if (strcmp(want, "dlog") == 0) {
        plan_dlog_forced(plan, kp, portable_family);
    } else if (!plan_dlog_auto(plan, kp, walk_family::six_prime, portable_family.name)) {
        use_six_prime(plan, portable_family);
        say_using(portable_family.name);
    }
    warn_unused_device_options("this build has no OpenCL kernel");
}
