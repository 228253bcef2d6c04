// Factor reporting: appends a factor line under the factors mutex.
#pragma once
#include <cstdint>

void report_factor(uint64_t p, uint64_t k, uint32_t n, int c);
