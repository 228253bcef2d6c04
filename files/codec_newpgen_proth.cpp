// NewPGen files of the Proth/Riesel form: a header "number:P:c:2:type"
// (type 1 or 257 for k*2^n+1, -1 or 255 for k*2^n-1, which sets the sign of
// the search) followed by "k n" lines. The header's number is the sieve
// depth the file records.
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "files/codec.h"
#include "files/input_header.h"
#include "files/term_lines.h"

namespace {

// "%lu:P:%*c:2:%ld": the sieve depth and the type. The type only has to be
// one of the four; one that does not fit 64 bits is none of them.
struct newpgen_fields {
    input_number depth;
    long type;
    uint32_t end;  // the header's last line
};

bool read_newpgen_header(FILE* f, newpgen_fields* h, uint32_t line = 1) {
    header_reader r{f, line};
    input_number type;
    char ignored;
    header_number(r, &h->depth);
    header_text(r, ":P:");
    header_char(r, &ignored);
    header_text(r, ":2:");
    if (!header_number(r, &type)) return false;
    h->type = type.too_large || type.value > LONG_MAX ? 0
              : type.negative                         ? -static_cast<long>(type.value)
                                                      : static_cast<long>(type.value);
    h->end = r.line;
    return true;
}

// The header, read again; the type was checked by the scan. Returns its
// last line.
uint32_t header_end(FILE* f, const char* path) {
    newpgen_fields h;
    if (!read_newpgen_header(f, &h)) input_fail_header(path);
    return h.end;
}

bool scan(FILE* f, search_params& params, uint32_t* line, input_scan_ranges& found) {
    newpgen_fields nh;
    if (!read_newpgen_header(f, &nh, *line) || !input_newpgen_proth_type(nh.type)) return false;
    input_field(params.input_path, nh.depth, "the sieve depth", UINT64_MAX);
    params.search_sign = static_cast<int8_t>(nh.type & 0xff);  // 1, 257: +1; -1, 255: -1
    input_newpgen_walk(params.input_path, f, found, nh.end);
    return true;
}

void read(FILE* f, search_params& params) { input_newpgen_read(f, params, header_end(f, params.input_path)); }

input_stop walk(FILE* f, search_params& params, input_sink sink, void* context) {
    input_pointer_sink to{sink, context};
    return input_newpgen_walk(params.input_path, f, to, header_end(f, params.input_path));
}

uint64_t depth(FILE* f) {
    newpgen_fields h;
    if (!read_newpgen_header(f, &h) || !input_newpgen_proth_type(h.type)) return 0;
    // A depth that does not fit records none here; the scan refuses the file.
    return h.depth.negative || h.depth.too_large ? 0 : h.depth.value;
}

// As the twin program tells this form's NewPGen header from a bad one.
bool looks_like(FILE* f) {
    uint64_t number;
    long type;
    return fscanf(f, "%" SCNu64 ":P:%*c:2:%ld", &number, &type) == 2 && input_newpgen_proth_type(type);
}

std::string depth_header(FILE* in) { return newpgen_header_text(in, false); }

bool sign_matches(const search_params& params, int c) { return c == params.search_sign; }

}  // namespace

extern const codec newpgen_proth_codec;
constinit const codec newpgen_proth_codec = {
    .name = "NewPGen",
    .twin = false,
    .form_name = "Proth/Riesel",
    .numbers = "k*2^n+1 or k*2^n-1",
    .program = "marlok",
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
