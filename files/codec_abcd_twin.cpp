// ABCD files of the twin form: blocks of one n, a header
// "ABCD (6*$a+3)*2^n+1 & (6*$a+3)*2^n-1 [a]" followed by lines holding the
// differences to the next a, with k = 6a + 3 as the header states, whatever
// the run's grid (only the k on the grid are stored). A remaining file left
// without terms is written as the NewPGen header "0:T:0:2:3", which records
// no sieve depth.
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "files/codec.h"
#include "files/input_header.h"
#include "files/term_lines.h"
#include "util/message.h"

namespace {

// The largest a whose k = 6a + 3 fits in 64 bits.
constexpr uint64_t a_max = (UINT64_MAX - 3) / 6;

struct abcd_header {
    input_number e1, e2, a;
    uint32_t line;  // where it starts
    uint32_t end;   // its last line (a blank in the pattern may span lines); set also when it does not match
};

// "ABCD (6*$a+3)*2^%lu+1 & (6*$a+3)*2^%lu-1 [%lu]" starting on line, whose
// two exponents are equal (two that both pass 2^64 - 1 count as equal: the
// walk refuses them). The closing bracket is not needed: the rest of the
// line is skipped.
bool read_abcd_header(FILE* f, uint32_t line, abcd_header* h) {
    header_reader r{f, line};
    h->line = line;
    header_text(r, "ABCD (6*$a+3)*2^");
    header_number(r, &h->e1);
    header_text(r, "+1 & (6*$a+3)*2^");
    header_number(r, &h->e2);
    header_text(r, "-1 [");
    const bool got = header_number(r, &h->a);
    header_text(r, "]");
    h->end = r.line;
    return got && h->e1.value == h->e2.value && h->e1.negative == h->e2.negative;
}

// The terms of an ABCD file whose first header h has been read (the
// stream is on its last line). The walk counts lines as it goes, those
// within a header too, so that a malformed line can be named without
// asking the stream where it is. An n, a or k = 6a + 3 that does not fit
// its field ends the run, naming the line: held at the top it would be
// another term (in a remaining file too), or ask for a table of 2^32 rows.
template <class Sink>
input_stop abcd_walk(FILE* f, const char* path, abcd_header h, Sink& sink, input_progress progress) {
    if (progress == input_progress::scan) printf("Scanning ABCD file...\n");
    if (progress == input_progress::read) printf("Reading ABCD file.\n");
    fflush(stdout);
    input_skip_line(f);
    uint32_t line = h.end + 1;  // the line the stream is on
    for (;;) {
        const uint32_t n = static_cast<uint32_t>(input_field(path, h.e1, "n", UINT32_MAX));
        uint64_t a = input_field(path, h.a, "a", UINT64_MAX);
        if (a > a_max) input_fail_above(path, h.a.line, "k = 6a+3", UINT64_MAX);
        sink(input_entry{6 * a + 3, n, a, true, h.line});
        int c;
        for (;;) {
            c = getc_unlocked(f);
            if (c == '\n') ++line;
            if (c == '\n' || c == '\r') continue;  // empty lines, in both passes
            if (!input_is_digit(c)) break;
            a = input_add(a, input_term_value(f, c));
            if (a > a_max) input_fail_above(path, line, "k = 6a+3", UINT64_MAX);
            sink(input_entry{6 * a + 3, n, a, false, line});
            ++line;
        }
        if (c != EOF) ungetc(c, f);
        if (progress == input_progress::read && input_progress_due(n)) {
            printf("\rRead N=%u\r", n);
            fflush(stdout);
        }
        // White space in front of a header is allowed.
        c = input_skip_space(f, &line);
        if (c == EOF) return {};
        ungetc(c, f);
        if (!read_abcd_header(f, line, &h)) return ferror(f) ? input_stop{} : input_stop_line(f, line);
        input_skip_line(f);
        line = h.end + 1;
        if (progress == input_progress::scan && input_progress_due(h.e1.value)) {
            printf("\rFound N=%u\r", static_cast<uint32_t>(h.e1.value));
            fflush(stdout);
        }
    }
}

// Marks the term (k, n) when it lies in the ranges. The row bit of k is
// (k - kmin) / M; a k off the run's grid (-M 12 -s 9 keeps every other k
// of the file) has no bit of its own and is skipped like any other term
// out of range.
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

// A grid that no k = 6a + 3 lies on (-M 6 -s 1, -M 4 -s 2) can report
// nothing from an ABCD file: the run is kept, as any other run on a grid
// without candidates, but the user hears of it.
void warn_grid_misses_file(const search_params& params) {
    const uint32_t m = params.modulus, s = params.modshift;
    const uint32_t g = m % 6 == 0 ? 6 : m % 3 == 0 ? 3 : m % 2 == 0 ? 2 : 1;  // gcd(6, M)
    if (s >= m || s % g == 3 % g) return;
    search_error("Warning: the ABCD file `%s' holds only k = 6a+3, and none of them is %u mod %u: "
                 "no factor can be found; choose -M and -s to match the file\n", params.input_path, s, m);
}

bool scan(FILE* f, search_params& params, uint32_t* line, input_scan_ranges& found) {
    abcd_header h;
    const bool got = read_abcd_header(f, *line, &h);
    *line = h.end;
    if (!got) return false;
    abcd_walk(f, params.input_path, h, found, input_progress::scan);
    return true;
}

void read(FILE* f, search_params& params) {
    abcd_header h;
    if (!read_abcd_header(f, 1, &h)) input_fail_header_of(f, params.input_path, true);
    warn_grid_misses_file(params);
    abcd_store store{params};
    const input_stop stop = abcd_walk(f, params.input_path, h, store, input_progress::read);
    input_abcd_done(f, params.input_path, store.count, stop);
}

input_stop walk(FILE* f, search_params& params, input_sink sink, void* context) {
    input_pointer_sink to{sink, context};
    abcd_header h;
    if (!read_abcd_header(f, 1, &h)) input_fail_header(params.input_path);
    return abcd_walk(f, params.input_path, h, to, input_progress::none);
}

// As the Proth/Riesel program tells this form's ABCD header from a bad one.
bool looks_like(FILE* f) {
    uint64_t e1, e2, a;
    const int got = fscanf(f, "ABCD (6*$a+3)*2^%" SCNu64 "+1 & (6*$a+3)*2^%" SCNu64 "-1 [%" SCNu64 "]", &e1, &e2, &a);
    return got == 3 && e1 == e2;
}

void write_term(FILE* out, const search_params&, const input_entry& t, term_writer& w) {
    if (w.pending_header) {
        // The first survivor of a block heads it: a removed header term
        // hands its place to the next one.
        fprintf(out, "ABCD (6*$a+3)*2^%u+1 & (6*$a+3)*2^%u-1 [%" PRIu64 "]\n", t.n, t.n, t.value);
        w.pending_header = false;
    } else {
        put_number(out, t.value - w.last, '\n');
    }
    w.last = t.value;
}

void write_empty(FILE* out, const search_params&) { fputs("0:T:0:2:3\n", out); }

// A factor of either member removes the pair.
bool sign_matches(const search_params&, int) { return true; }

}  // namespace

extern const codec abcd_twin_codec;
constinit const codec abcd_twin_codec = {
    .name = "ABCD",
    .twin = true,
    .form_name = "twin",
    .numbers = "k*2^n-1 and k*2^n+1",
    .program = "gemlok",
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
