// A sieve-file format of one search form (NewPGen or ABCD, Proth/Riesel or
// twin) as one codec: detecting and scanning a file, its reading pass,
// the walk over its terms, the sieve depth its header records, and
// writing it back as a remaining file. Every codec is listed once in
// codec_table (files/codecs.cpp); a form reads the codecs of its own kind,
// in the table's order.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "files/form.h"
#include "files/input.h"
#include "files/input_common.h"
#include "files/params.h"

// The state of the term lines written for one file: a block that has begun
// and has none of its terms written yet, and the value of the last term
// written in the block (the ABCD formats write differences).
struct term_writer {
    bool pending_header = false;
    uint64_t last = 0;
};

struct codec {
    const char* name;  // "NewPGen" or "ABCD"
    bool twin;         // a file of the twin form (gemlok), else of the Proth/Riesel form (marlok)
    // The form's description in the hint that a program of the other form
    // gives for such a file: the form, its numbers and the program that
    // reads it.
    const char* form_name;
    const char* numbers;
    const char* program;

    // Scanning pass. The stream is where the attempt of the codec before
    // it in the table stopped (at the start for the first), on *line:
    // false, with *line where this attempt stopped, when the header is not
    // this format's. Otherwise takes what the header says of the search
    // (the sign), prints the scan's progress lines and walks the terms into
    // found. Ends the run on a bad file.
    bool (*scan)(FILE* f, search_params& params, uint32_t* line, input_scan_ranges& found);
    // Reading pass over the file from its start: sets the candidate table
    // bits of the listed terms, closes f and prints the "Read %u terms ..."
    // line. Ends the run on a bad file.
    void (*read)(FILE* f, search_params& params);
    // Walks the terms from the file's start (headers included), handing
    // each to sink; ends the run on a bad header, leaves read errors to the
    // caller (ferror).
    input_stop (*walk)(FILE* f, search_params& params, input_sink sink, void* context);
    // The sieve depth the header at the start of f records, 0 for none
    // (or a header of another format); null for a format that records none.
    uint64_t (*depth)(FILE* f);
    // True when f, from its start, holds a header of this format as a
    // program of the other form recognizes it for its hint.
    bool (*looks_like)(FILE* f);

    // The remaining file. A header line of the file copied in front of the
    // terms, whose first number is the sieve depth (from its first
    // character up to the end of its type field, without a line end; the
    // stream is rewound); null: the format's headers are written with the
    // terms.
    std::string (*depth_header)(FILE* in);
    // Writes one surviving term; w.pending_header is set at each block's
    // first term, kept or not.
    void (*write_term)(FILE* out, const search_params& params, const input_entry& t, term_writer& w);
    // Writes what stands for a file whose every term was removed; null when
    // the header alone says so.
    void (*write_empty)(FILE* out, const search_params& params);
    // True when a factor line of sign c names a candidate of such a file
    // (twin: either member of the pair).
    bool (*sign_matches)(const search_params& params, int c);
};

// Every codec, in the order of detection.
extern const std::span<const codec* const> codec_table;

// True when a program of this form reads the codec's files.
inline bool codec_reads(const codec& c, const form_desc& form) { return c.twin == form.twin; }
