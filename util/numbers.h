// Number parsers of the option values, shared by every option table.
#pragma once
#include <cstdint>

// An unsigned integer in decimal, octal (0...) or hexadecimal (0x...),
// optionally followed by one suffix: k, m, g, t, p (powers of 1024), K, M,
// G, T, P (powers of 1000), eN (times 10^N) or bN (times 2^N). Returns 0
// with the value stored, -1 for a malformed text, -2 for a value outside
// min .. max (out is left unchanged in both error cases).
int parse_ulong(uint64_t* out, const char* text, uint64_t min, uint64_t max);
// The same for a 32-bit value.
int parse_uint(uint32_t* out, const char* text, uint32_t min, uint32_t max);
// A positive decimal number (digits with an optional fraction and
// exponent) no greater than max, for --stop-spf, --stop-fps and
// --stop-window. 0 and the value stored; -1 for a text that is not such a
// number; -2 for zero, a negative number or one above max.
int parse_positive(double* out, const char* text, double max);
