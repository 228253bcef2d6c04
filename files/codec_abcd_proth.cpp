// ABCD files of the Proth/Riesel form: blocks of one k, a header
// "ABCD k*2^$a+1 [n]" (or -1) followed by lines holding the differences to
// the next n. The first header sets the sign of the search. A remaining
// file left without terms is written as the NewPGen header "0:P:1:2:257"
// (or 255), which records no sieve depth.
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "files/codec.h"
#include "files/input_header.h"
#include "files/term_lines.h"

namespace {

struct abcd_header {
    input_number k, n;
    char sign;
    uint32_t line;  // where it starts
    uint32_t end;   // its last line (a blank in the pattern may span lines)
};

// "ABCD %lu*2^$a%c1 [%lu]", starting on line; h->end is set also when it
// does not match (where the stream stopped). The closing bracket is not
// needed: the rest of the line is skipped.
bool read_abcd_header(FILE* f, uint32_t line, abcd_header* h) {
    header_reader r{f, line};
    h->line = line;
    header_text(r, "ABCD ");
    header_number(r, &h->k);
    header_text(r, "*2^$a");
    header_char(r, &h->sign);
    header_text(r, "1 [");
    const bool got = header_number(r, &h->n);
    header_text(r, "]");
    h->end = r.line;
    return got;
}

// Every header's sign must be + or -, and the same in the whole file: the
// first header's sets the form.
void check_sign(search_params& params, uint32_t line, char sign, bool first) {
    if (sign != '+' && sign != '-') input_fail_sign(params.input_path, line, false);
    const int c = sign == '+' ? 1 : -1;
    if (first) params.search_sign = c;
    else if (c != params.search_sign) input_fail_sign(params.input_path, line, true);
}

// The terms of an ABCD file whose first header h has been read (the
// stream is on its last line). The walk counts lines as it goes, those
// within a header too, so that a malformed line can be named without
// asking the stream where it is.
template <class Sink>
input_stop abcd_walk(FILE* f, search_params& params, abcd_header h, Sink& sink, input_progress progress) {
    const char* path = params.input_path;
    check_sign(params, h.line, h.sign, true);
    if (progress == input_progress::scan) printf("Scanning ABCD file...\n");
    if (progress == input_progress::read) printf("Reading ABCD file.\n");
    fflush(stdout);
    input_skip_line(f);
    uint32_t line = h.end + 1;  // the line the stream is on
    for (;;) {
        // A k or n that does not fit its field is no term of this program:
        // held at the top, an n would ask for a table of 2^32 rows, and a
        // k would be written back to a remaining file as another k.
        const uint64_t k = input_field(path, h.k, "k", UINT64_MAX);
        uint32_t n = static_cast<uint32_t>(input_field(path, h.n, "n", UINT32_MAX));
        sink(input_entry{k, n, n, true, h.line});
        int c;
        for (;;) {
            c = getc_unlocked(f);
            if (c == '\n') ++line;
            if (c == '\n' || c == '\r') continue;  // empty lines, in both passes
            if (!input_is_digit(c)) break;
            const uint64_t next = input_add(n, input_term_value(f, c));
            if (next > UINT32_MAX) input_fail_n(path, line);
            n = static_cast<uint32_t>(next);
            sink(input_entry{k, n, n, false, line});
            ++line;
        }
        if (c != EOF) ungetc(c, f);
        if (progress == input_progress::read && input_progress_due(k)) {
            printf("\rRead K=%" PRIu64 "\r", k);
            fflush(stdout);
        }
        // White space in front of a header is allowed.
        c = input_skip_space(f, &line);
        if (c == EOF) return {};
        ungetc(c, f);
        if (!read_abcd_header(f, line, &h)) return ferror(f) ? input_stop{} : input_stop_line(f, line);
        check_sign(params, h.line, h.sign, false);
        input_skip_line(f);
        line = h.end + 1;
        if (progress == input_progress::scan && input_progress_due(h.k.value)) {
            printf("\rFound K=%" PRIu64 "\r", h.k.value);
            fflush(stdout);
        }
    }
}

// Marks the term (k, n) when it lies in the ranges. The row bit of k is
// (k - kmin) / M; a k off the residue grid has no bit of its own (it would
// land on a neighbour's) and is skipped like any other term out of range.
struct abcd_store {
    search_params& params;
    uint32_t count = 0;  // every term read counts
    void operator()(const input_entry& t) {
        ++count;
        if (t.k < params.kmin || t.k > params.kmax) return;
        const uint64_t offset = t.k - params.kmin;
        if (offset % params.modulus != 0) return;
        input_store(params, offset / params.modulus, t.n);
    }
};

bool scan(FILE* f, search_params& params, uint32_t* line, input_scan_ranges& found) {
    abcd_header h;
    const bool got = read_abcd_header(f, *line, &h);
    *line = h.end;
    if (!got) return false;
    abcd_walk(f, params, h, found, input_progress::scan);
    return true;
}

void read(FILE* f, search_params& params) {
    abcd_header h;
    if (!read_abcd_header(f, 1, &h)) input_fail_header_of(f, params.input_path, false);
    abcd_store store{params};
    const input_stop stop = abcd_walk(f, params, h, store, input_progress::read);
    input_abcd_done(f, params.input_path, store.count, stop);
}

input_stop walk(FILE* f, search_params& params, input_sink sink, void* context) {
    input_pointer_sink to{sink, context};
    abcd_header h;
    if (!read_abcd_header(f, 1, &h)) input_fail_header(params.input_path);
    return abcd_walk(f, params, h, to, input_progress::none);
}

// As the twin program tells this form's ABCD header from a bad one.
bool looks_like(FILE* f) {
    uint64_t k, n;
    char sign;
    return fscanf(f, "ABCD %" SCNu64 "*2^$a%c1 [%" SCNu64 "]", &k, &sign, &n) == 3;
}

void write_term(FILE* out, const search_params& params, const input_entry& t, term_writer& w) {
    if (w.pending_header) {
        // The first survivor of a block heads it: a removed header term
        // hands its place to the next one.
        fprintf(out, "ABCD %" PRIu64 "*2^$a%c1 [%" PRIu64 "]\n", t.k, params.search_sign > 0 ? '+' : '-', t.value);
        w.pending_header = false;
    } else {
        put_number(out, t.value - w.last, '\n');
    }
    w.last = t.value;
}

void write_empty(FILE* out, const search_params& params) {
    fprintf(out, "0:P:1:2:%d\n", params.search_sign > 0 ? 257 : 255);
}

bool sign_matches(const search_params& params, int c) { return c == params.search_sign; }

}  // namespace

extern const codec abcd_proth_codec;
constinit const codec abcd_proth_codec = {
    .name = "ABCD",
    .twin = false,
    .form_name = "Proth/Riesel",
    .numbers = "k*2^n+1 or k*2^n-1",
    .program = "marlok",
    .scan = scan,
    .read = read,
    .walk = walk,
    .depth = nullptr,
    .looks_like = looks_like,
    .depth_header = nullptr,
    .write_term = write_term,
    .write_empty = write_empty,
    .sign_matches = sign_matches,
};
