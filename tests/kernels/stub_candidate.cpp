// Test stand-in for the candidate check: records every solution a kernel
// hands on, in order. Also holds the search parameters of the test.
#include "kernels/kernels.h"
#include "search/params.h"
#include "tests/kernels/record.h"

search_params params;
std::vector<solution> recorded;

void check_candidate(uint64_t p, uint64_t k, uint32_t n, int c) { recorded.push_back({p, k, n, c}); }
