// Kernel choice on targets other than x86-64: the portable kernels are the
// only ones, run as the default six-prime kernels (kernel_path stays null).
// SIEVE_KERNEL may be unset, auto or portable; a kernel of another
// processor (x87, avx512, ...) ends the process with status 1 rather than
// quietly running something else.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "kernels/dispatch.h"

cpu_vector_support cpu_vector_features() { return {}; }

void kernel_select() {
    const char* env = getenv("SIEVE_KERNEL");
    const char* want = env && *env ? env : "auto";
    if (strcmp(want, "auto") != 0 && strcmp(want, "portable") != 0) {
        char line[160];
        snprintf(line, sizeof line, "SIEVE_KERNEL=%.40s: not available on this processor (use auto or portable)\n",
                 want);
        host_error(line);
        host_exit(1);
    }
    kernel_path = kernel_choice{};
    host_error("Using portable kernel\n");
}
