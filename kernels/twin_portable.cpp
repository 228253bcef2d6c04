// Portable twin kernel: the walk of the x87 kernel (six_prime_walk.h: both
// signs tested at once, the same order of solutions) with each big step a
// Shoup multiplication by 2^nstep mod p.
#include "kernels/arith_portable.h"
#include "kernels/kernels.h"
#include "kernels/portable.h"
#include "kernels/six_prime_walk.h"
#include "search/params.h"

void twin_kernel_portable(const uint64_t* batch, int live) {
    twin_require_big_step();
    uint64_t x[6];
    inverse_power_of_two_portable(batch, params.nstart, params.start_power, params.start_bits, x);
    twin_walk(batch, x, live, [&] { return shoup_step(batch, params.nstep); });
}

void twin_group_portable(const uint64_t* primes, int nbatch, int live) {
    for (int b = 0; b < nbatch; b++) twin_kernel_portable(primes + 6 * b, b + 1 == nbatch ? live : 6);
}
