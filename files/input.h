// Input-file passes used by the search's set-up, and the walk over a
// file's terms that they share with the remaining-file writer. Each pass
// goes through the codec of the file's format (files/codec.h).
#pragma once
#include <cstdint>
#include <cstdio>

#include "files/form.h"
#include "files/params.h"

struct codec;

struct input_ranges { uint64_t kmin, kmax; uint32_t nmin, nmax; };  // nmax: largest n in the file

// One term of an input file, in file order.
struct input_entry {
    uint64_t k;
    uint32_t n;
    uint64_t value;    // ABCD: the running value of the block (Proth/Riesel: n, twin: a)
    bool block_start;  // ABCD: the term of a block's header
    uint32_t line;     // the line of the file it is on (from 1)
};
// Where a walk ended: at the end of the file, or early, at a malformed line
// (its number from 1, and the offset of its start, -1 when the stream
// cannot seek).
struct input_stop {
    bool early = false;
    uint32_t line = 0;
    long offset = -1;
};
using input_sink = void (*)(void* context, const input_entry& term);

// The codec of the input file: the one the scan detected, else (a file
// read without a scan) the form's first, ABCD.
const codec& input_codec(const search_params& params, const form_desc& form);
// True when the input's header records the sieve depth (NewPGen).
bool input_records_depth(const search_params& params, const form_desc& form);
// Scanning pass: detects the format among the form's codecs (sets
// params.input_codec, and in marlok params.search_sign), prints the scan's
// progress lines, returns the file's ranges. Ends the run on a bad file.
// Returns false for a file that holds a valid header and no terms (ranges
// all 0).
bool input_scan(FILE* f, search_params& params, const form_desc& form, input_ranges* out);
// Reading pass over the (rewound or freshly opened) file: sets the
// candidate_table bits of the listed terms, closes f and prints the
// "Read %u terms ..." line. Ends the run on a bad file; warns on standard
// error when a malformed line ends the file early.
void input_read(FILE* f, search_params& params, const form_desc& form);
// The sieve depth that the header at the start of f records: the first
// number of a NewPGen header of this form; 0 for anything else (an ABCD
// header records none).
uint64_t input_depth(FILE* f, const form_desc& form);
// Walks the terms of the input file from its start (headers included),
// handing each to sink. In marlok an ABCD walk sets params.search_sign
// from the first header. Ends the run on a bad header, a sign other than
// + or -, or mixed signs; leaves read errors to the caller (ferror).
input_stop input_walk(FILE* f, search_params& params, const form_desc& form, input_sink sink, void* context);
