// Factor lines "p | k*2^n+c" read back from a factors file: parsing and an
// exact check that p is a proper divisor of k*2^n + c, independent of the
// sieve's kernels.
#pragma once
#include <cstddef>
#include <cstdint>

struct factor_line {
    uint64_t p, k;
    uint32_t n;
    int c;  // +1 or -1
};

// Parses a line as the programs write it, "p | k*2^n+1" or "p | k*2^n-1"
// (decimal numbers that fit their fields), allowing white space (a CR of a
// CRLF file, say) at its end. False for anything else.
bool factor_line_parse(const char* text, size_t length, factor_line* out);
// True when p > 1 divides k*2^n + c and is smaller than it, so that the
// number is composite.
bool factor_line_true(const factor_line& f);
