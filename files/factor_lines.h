// Factor lines read back from a factors file (files/factor_line.h): an
// exact check that p is a proper divisor of k*2^n + c, independent of the
// sieve's kernels.
#pragma once
#include "files/factor_line.h"

// True when p > 1 divides k*2^n + c and is smaller than it, so that the
// number is composite.
bool factor_line_true(const factor_line& f);
