// The remaining file (--remaining): the candidates of the input file that
// no true line of the factors file eliminates, written in the input's own
// format and form; and --apply-only, which writes it without sieving.
#pragma once
#include <cstdint>
#include <cstdio>

#include "files/input.h"

extern const char* remaining_path;  // --remaining, or null
extern bool remaining_apply_only;   // --apply-only

// Called at the start of search_init: checks that the options go
// together and that the remaining file is neither the factors file nor
// the input file (status 1 otherwise); with --apply-only writes the remaining
// file from the input and the factors file and ends the run. Otherwise,
// with --remaining, records the input file's contents before anything
// reads them.
void remaining_init();
// Called by search_fini once the factors file is closed (and in place):
// when the range is complete, or sieved up to the point reached when a
// stop rule ended the run, and --remaining was given, writes the file for
// the depth reached. An input file whose contents differ from those at the
// start is said so on standard error and written from its present
// contents under the depth it records (a NewPGen header's is not raised).
// Returns 0, or the status the run must end with once the driver has
// printed its count line and statistics (the file could not be written).
int remaining_finish(bool complete, uint64_t reached);

// Form-specific parts (remaining_proth.cpp, remaining_twin.cpp).
// True when a factor line of sign c names a candidate of this form's file
// (twin: either member of the pair).
bool remaining_sign_matches(int c);
// Writes the header line of an ABCD block whose first term is t.
void remaining_abcd_header(FILE* out, const input_entry& t);
// Writes what stands for an ABCD file whose every term was removed: an
// ABCD header always carries a term, so the form's NewPGen header (which
// records no sieve depth) with no term lines after it.
void remaining_abcd_empty(FILE* out);
