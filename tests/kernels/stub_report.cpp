// Test stand-in for the factor report: records every factor the search's
// candidate check passes on, in order. Also holds the search parameters of
// the test.
#include "files/report.h"
#include "search/params.h"
#include "tests/kernels/record.h"

search_params params;

void report_factor(uint64_t p, uint64_t k, uint32_t n, int c) { recorded.push_back({p, k, n, c}); }
