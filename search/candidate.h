// The search's filter of the kernels' solutions: the candidate check and
// its small-prime table. candidate_sink is the sink the search hands the
// kernels; it passes every solution to check_candidate, which hands what
// passes to the check's own sink (report_sink in a run).
#pragma once
#include <cstdint>

#include "files/params.h"
#include "kernels/kernels.h"

struct factor_report;

// What the check filters by (the final search parameters) and where what
// passes goes (the factor report's sink in a run).
struct candidate_check {
    const search_params* params = nullptr;
    solution_sink passed{};
};

// Filters a solution by the grid, range and candidate table or small
// factors of the check's parameters, and hands it on when it passes.
void check_candidate(const candidate_check& check, uint64_t p, uint64_t k, uint32_t n, int c);
// The sink that hands every solution to check_candidate with check (its
// context, which must outlive the sink's use).
solution_sink candidate_sink(candidate_check& check);
// The sink that reports every solution to report (report_factor).
solution_sink report_sink(factor_report& report);
// First prime q of params' small prime table (q < 2^15) dividing
// k*2^n + c, or 0.
uint32_t small_factor_test(const search_params& params, uint64_t k, uint32_t n, int c);
// Fills params.small_prime_table with the odd primes from start up to 32779.
void small_primes_init(search_params& params, int start);
