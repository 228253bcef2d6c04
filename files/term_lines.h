// Writing the term lines of a remaining file: decimal numbers without a
// formatted write, the NewPGen header as the input has it, and the
// NewPGen "k n" term line that both forms write.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/codec.h"

// Writes v in decimal and then end.
void put_number(FILE* out, uint64_t v, char end);
// The NewPGen header as the file has it, from its first character (blank
// lines in front of it are dropped) up to the end of its type field (twin:
// one character; Proth/Riesel: a signed number), without a line end;
// anything after it on its line, terms, is left to the walk. The stream is
// rewound.
std::string newpgen_header_text(FILE* in, bool twin);
// The term line "k n" of a NewPGen file.
void newpgen_write_term(FILE* out, const search_params& params, const input_entry& t, term_writer& w);
