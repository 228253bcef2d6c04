// Search kernels: for a batch of six primes, find every solution
// (p, k, n, c) with p | k*2^n + c in the search ranges and hand it to
// check_candidate. Kernels read the search parameters (search/params.h).
//
// live (1..6) is the number of distinct primes in the batch: slots at and
// after live are padding copies of the last prime; their solutions are not
// handed on, so every factor is reported once per prime.
#pragma once
#include <cstdint>

void proth_kernel(const uint64_t* batch, int live);
void twin_kernel(const uint64_t* batch, int live);
// The walks used when nstep <= 2; x holds the six start residues of
// -c*2^-nstart mod p (after the sign step).
void small_p_standard(const uint64_t* batch, const uint64_t* x, int live);
void small_p_alternate(const uint64_t* batch, const uint64_t* x, int live);

// Filters a solution by grid, range and candidate table or small factors,
// and reports it when it passes.
void check_candidate(uint64_t p, uint64_t k, uint32_t n, int c);
// First prime q of the small prime table (q < 2^15) dividing k*2^n + c, or 0.
uint32_t small_factor_test(uint64_t k, uint32_t n, int c);
// Fills params.small_prime_table with the odd primes from start up to 32779.
void small_primes_init(int start);
