// The search's filter of the kernels' solutions: the candidate check and
// its small-prime table. candidate_sink is the sink the search hands the
// kernels; it passes every solution to check_candidate.
#pragma once
#include <cstdint>

#include "kernels/kernels.h"

struct factor_report;

// Filters a solution by grid, range and candidate table or small factors,
// and reports it to report when it passes.
void check_candidate(factor_report& report, uint64_t p, uint64_t k, uint32_t n, int c);
// The sink that hands every solution to check_candidate with report (its
// context).
solution_sink candidate_sink(factor_report& report);
// First prime q of the small prime table (q < 2^15) dividing k*2^n + c, or 0.
uint32_t small_factor_test(uint64_t k, uint32_t n, int c);
// Fills params.small_prime_table with the odd primes from start up to 32779.
void small_primes_init(int start);
