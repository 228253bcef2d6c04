// Which discrete-log kernels (dlog.h) run on an x86-64 processor: the AVX2
// ones where AVX2 and FMA run, else the portable ones.
#include "kernels/cpu.h"
#include "kernels/dlog.h"

void dlog_pick(const cpu_features& cpu, six_prime_kernel& proth, six_prime_kernel& twin) {
    proth = cpu.avx2 ? dlog_proth_avx2 : dlog_proth;
    twin = cpu.avx2 ? dlog_twin_avx2 : dlog_twin;
}
