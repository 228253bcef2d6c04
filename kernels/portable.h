// The portable kernels: the six-prime Proth/Riesel and twin kernels with
// the arithmetic of arith_portable.h, exact for every odd p < 2^62 and
// handing check_candidate the same solutions in the same order as the
// x87 kernels (kernels.h). Off x86-64 they are the programs' only kernels
// (proth_kernel and twin_kernel forward to them); on x86-64 dispatch.cpp
// runs them through the group hooks when SIEVE_KERNEL=portable.
#pragma once
#include <cstdint>

void proth_kernel_portable(const uint64_t* batch, int live);
void twin_kernel_portable(const uint64_t* batch, int live);

// Group hooks (kernel_choice): nbatch six-prime batches in a row, the last
// with live live slots, each run by the portable kernel.
void proth_group_portable(const uint64_t* primes, int nbatch, int live);
void twin_group_portable(const uint64_t* primes, int nbatch, int live);
