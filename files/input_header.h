// The header lines of the input files, read piece by piece as the
// formatted read's patterns take them: text that must match (a blank
// matches any run of white space, none included), numbers and single
// characters. Each number is kept whole, with its sign and whether it fits
// in 64 bits, so that a reader can refuse a number that does not fit its
// field instead of taking it held at the top or wrapped around.
#pragma once
#include <cstdint>
#include <cstdio>

#include "files/input_common.h"

struct header_reader {
    FILE* f;
    uint32_t line;    // the line the stream is on (counted from the header's first line)
    bool ok = true;   // every piece so far matched; the pieces after a mismatch read nothing
};

// Matches text; on a mismatch the character read is put back.
bool header_text(header_reader& r, const char* text);
// A number as %lu reads it: white space, an optional sign, at least one
// decimal digit (the character after it is put back). v->line is the line
// it starts on.
bool header_number(header_reader& r, input_number* v);
// One character, white space included, as %c reads it (a line end too).
bool header_char(header_reader& r, char* c);
