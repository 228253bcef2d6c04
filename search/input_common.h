// Pieces shared by the input-file passes of both search forms: the
// character-level readers of term lines, saturating arithmetic for the
// numbers of a file, the candidate table store, the NewPGen term loops and
// the failure exits.
#pragma once
#include <cstdint>
#include <cstdio>

#include "search/input.h"

inline bool input_is_digit(int c) { return c >= '0' && c <= '9'; }

// a + b, held at 2^64 - 1 instead of wrapping around.
inline uint64_t input_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }
// A number of a 32-bit field: values that do not fit are held at 2^32 - 1.
inline uint32_t input_clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }
// m * a + s, held at 2^64 - 1 instead of wrapping around.
uint64_t input_mul_add(uint64_t m, uint64_t a, uint64_t s);

// Reads the digits of an ABCD term line whose first digit c has already
// been taken, and then the rest of the line up to and including its line
// end (the end of the file also ends a line). Returns the value, held at
// 2^64 - 1.
uint64_t input_term_value(FILE* f, int c);
// Skips the rest of the current line, its line end included.
void input_skip_line(FILE* f);
// Reads one NewPGen term " %lu %u": white space (line ends included), an
// unsigned number k, white space, an unsigned number n (held at 2^32 - 1).
// False when the input does not hold such a pair.
bool input_pair(FILE* f, uint64_t* k, uint32_t* n);

// True when the progress line of a value is due (value mod 16 == 1, and only
// in the standalone programs).
bool input_progress_due(uint64_t value);

// Sets bit index of row n - nmin of the candidate table. A term outside
// the table (n out of range, index past the row) is skipped, never written.
void input_store(uint64_t index, uint32_t n);

// NewPGen passes after the header: the scan's term loop and ranges, and the
// reading loop that stores the terms, closes f and prints the term count.
void input_newpgen_scan(FILE* f, input_ranges* out);
void input_newpgen_read(FILE* f);

// Failure exits with status -140, on standard error.
[[noreturn]] void input_fail_header();
[[noreturn]] void input_fail_line(uint32_t line);
[[noreturn]] void input_fail_read();
// The reading pass's read error of an ABCD file (on standard output, after
// the progress lines).
[[noreturn]] void input_fail_abcd_read();
// The end of the ABCD reading pass: closes f and prints the term count.
void input_abcd_done(FILE* f, uint32_t count);
