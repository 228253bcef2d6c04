// The remaining file (--remaining): the candidates of the input file that
// no true line of the factors file eliminates, written in the input's own
// format and form; and --apply-only, which writes it without sieving.
#pragma once
#include <cstdint>
#include <cstdio>

#include "files/form.h"
#include "files/input.h"
#include "files/params.h"

// The remaining file's options.
struct remaining_options {
    const char* path = nullptr;  // --remaining, or null
    bool apply_only = false;     // --apply-only
};

// Called at the start of the search's set-up: checks that the options go
// together and that the remaining file is neither the factors file nor
// the input file (status 1 otherwise); with --apply-only writes the remaining
// file from the input and the factors file and ends the run. Otherwise,
// with --remaining, records the input file's contents before anything
// reads them.
void remaining_init(const remaining_options& options, search_params& params, const form_desc& form);
// Called at the end of the run once the factors file is closed (and in
// place), for a run that started at pmin:
// when the range is complete, or sieved up to the point reached when a
// stop rule ended the run, and --remaining was given, writes the file for
// the depth reached. An input file whose contents differ from those at the
// start is said so on standard error and written from its present
// contents under the depth it records (a NewPGen header's is not raised).
// Returns 0, or the status the run must end with once the driver has
// printed its count line and statistics (the file could not be written).
int remaining_finish(const remaining_options& options, search_params& params, const form_desc& form, uint64_t pmin,
                     bool complete, uint64_t reached);
