// The kernel choice of the BOINC GPU applications (plan.h's plan_kernels):
// they run the OpenCL device walk, on the device that opencl_choose_boinc.cpp
// takes, and the x87 kernels only outside the walk's nstep range.
// SIEVE_KERNEL may be unset, auto or opencl; a CPU kernel is refused,
// since a task of a GPU app version holds a GPU the client reserved for it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "kernels/kernels.h"
#include "kernels/opencl.h"
#include "kernels/plan.h"
#include "kernels/plan_choice.h"

namespace {

const six_prime_family x87_family = {"x87", proth_kernel, twin_kernel};

}  // namespace

void plan_kernels(kernel_plan& plan, const kernel_params& kp) {
    const char* env = getenv("SIEVE_KERNEL");
    if (env && *env && strcmp(env, "opencl") != 0 && strcmp(env, "auto") != 0) {
        char line[200];
        snprintf(line, sizeof line, "SIEVE_KERNEL=%.40s: the BOINC GPU applications run the OpenCL kernel only\n",
                 env);
        host_error(line);
        host_exit(1);
    }
    use_six_prime(plan, x87_family);
    opencl_select(plan, kp);
}
