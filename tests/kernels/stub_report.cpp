// Test stand-in for the factor report: records every factor the search's
// candidate check passes on, in order.
#include "files/report.h"
#include "tests/kernels/record.h"

void report_factor(factor_report&, uint64_t p, uint64_t k, uint32_t n, int c) { recorded.push_back({p, k, n, c}); }
