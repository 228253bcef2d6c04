// NewPGen files of the twin form: a header "number:T:c:2:3" followed by
// "k n" lines. The header's number is the sieve depth the file records.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "files/codec.h"
#include "files/input_header.h"
#include "files/term_lines.h"

namespace {

// "%lu:T:%*c:2:%c" starting on line, with the type 3: the sieve depth and
// the header's last line. A blank in front (the reading pass's pattern)
// changes nothing, since %lu skips white space anyway.
bool newpgen_header(FILE* f, input_number* depth, uint32_t* end, uint32_t line = 1) {
    header_reader r{f, line};
    char ignored, type = 0;
    header_number(r, depth);
    header_text(r, ":T:");
    header_char(r, &ignored);
    header_text(r, ":2:");
    header_char(r, &type);
    *end = r.line;
    return r.ok && type == '3';
}

bool scan(FILE* f, search_params& params, uint32_t* line, input_scan_ranges& found) {
    input_number depth;
    uint32_t end;
    if (!newpgen_header(f, &depth, &end, *line)) return false;
    input_field(params.input_path, depth, "the sieve depth", UINT64_MAX);
    input_newpgen_walk(params.input_path, f, found, end);
    return true;
}

void read(FILE* f, search_params& params) {
    input_number depth;
    uint32_t end;
    if (!newpgen_header(f, &depth, &end)) {
        // Only a file that changed since the scan gets here. This failure
        // ends the process directly with status 1, in every build.
        fprintf(stderr, "Invalid header in input file `%s'\n", params.input_path);
        exit(1);
    }
    input_newpgen_read(f, params, end);
}

input_stop walk(FILE* f, search_params& params, input_sink sink, void* context) {
    input_pointer_sink to{sink, context};
    input_number depth;
    uint32_t end;
    if (!newpgen_header(f, &depth, &end)) input_fail_header(params.input_path);
    return input_newpgen_walk(params.input_path, f, to, end);
}

uint64_t depth(FILE* f) {
    input_number depth;
    uint32_t end;
    if (!newpgen_header(f, &depth, &end)) return 0;
    // A depth that does not fit records none here; the scan refuses the file.
    return depth.negative || depth.too_large ? 0 : depth.value;
}

// As the Proth/Riesel program tells this form's NewPGen header from a bad
// one.
bool looks_like(FILE* f) {
    uint64_t number;
    char type;
    return fscanf(f, "%" SCNu64 ":T:%*c:2:%c", &number, &type) == 2 && type == '3';
}

std::string depth_header(FILE* in) { return newpgen_header_text(in, true); }

// A factor of either member removes the pair.
bool sign_matches(const search_params&, int) { return true; }

}  // namespace

extern const codec newpgen_twin_codec;
constinit const codec newpgen_twin_codec = {
    .name = "NewPGen",
    .twin = true,
    .form_name = "twin",
    .numbers = "k*2^n-1 and k*2^n+1",
    .program = "gemlok",
    .scan = scan,
    .read = read,
    .walk = walk,
    .depth = depth,
    .looks_like = looks_like,
    .depth_header = depth_header,
    .write_term = newpgen_write_term,
    .write_empty = nullptr,
    .sign_matches = sign_matches,
};
