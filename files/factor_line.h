// The factor line "p | k*2^n+c" of the factors file, the screen, the
// UNSAVED report and the remaining file's notes: its one formatter and its
// one parser, so that the line's text is decided in one place.
#pragma once
#include <cstddef>
#include <cstdint>

struct factor_line {
    uint64_t p, k;
    uint32_t n;
    int c;  // +1 or -1
};

// Room for the longest line, "p | k*2^n+c" with 20-digit p and k and a
// 10-digit n, and its terminating NUL.
constexpr size_t factor_line_size = 64;

// Writes the line of the factor p of k*2^n + c (c = +1 or -1), without a
// line end, into buf (size bytes, at least factor_line_size for every
// line to fit); returns its length.
size_t format_factor_line(char* buf, size_t size, uint64_t p, uint64_t k, uint32_t n, int c);
// Parses a line as format_factor_line writes it (decimal numbers that fit
// their fields), allowing white space (a CR of a CRLF file, say) at its
// end. False for anything else.
bool factor_line_parse(const char* text, size_t length, factor_line* out);
