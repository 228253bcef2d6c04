// Which discrete-log kernels (dlog.h) run on a target without vector
// ones: the portable kernels, whatever the processor.
#include "kernels/dlog.h"

void dlog_pick(const cpu_features&, six_prime_kernel& proth, six_prime_kernel& twin) {
    proth = dlog_proth;
    twin = dlog_twin;
}
