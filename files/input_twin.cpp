// Input files of the twin form. ABCD: blocks of one n, a header
// "ABCD (6*$a+3)*2^n+1 & (6*$a+3)*2^n-1 [a]" followed by lines holding the
// differences to the next a, with k = 6a + 3 as the header states, whatever
// the run's grid (only the k on the grid are stored). NewPGen: a header
// "number:T:c:2:3" followed by "k n" lines. The scanning pass detects the
// format and finds the file's ranges; the reading pass marks its terms in
// the candidate table. Both walk the terms the same way (input_walk), so
// they agree on where a file ends.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "files/input.h"
#include "files/input_common.h"
#include "files/input_header.h"
#include "search/params.h"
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
input_stop abcd_walk(FILE* f, abcd_header h, Sink& sink, input_progress progress) {
    if (progress == input_progress::scan) printf("Scanning ABCD file...\n");
    if (progress == input_progress::read) printf("Reading ABCD file.\n");
    fflush(stdout);
    input_skip_line(f);
    uint32_t line = h.end + 1;  // the line the stream is on
    for (;;) {
        const uint32_t n = static_cast<uint32_t>(input_field(h.e1, "n", UINT32_MAX));
        uint64_t a = input_field(h.a, "a", UINT64_MAX);
        if (a > a_max) input_fail_above(h.a.line, "k = 6a+3", UINT64_MAX);
        sink(input_entry{6 * a + 3, n, a, true, h.line});
        int c;
        for (;;) {
            c = getc_unlocked(f);
            if (c == '\n') ++line;
            if (c == '\n' || c == '\r') continue;  // empty lines, in both passes
            if (!input_is_digit(c)) break;
            a = input_add(a, input_term_value(f, c));
            if (a > a_max) input_fail_above(line, "k = 6a+3", UINT64_MAX);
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
    uint32_t count = 0;  // every term read counts
    void operator()(const input_entry& t) {
        ++count;
        if (t.k < params.kmin || t.k > params.kmax) return;
        const uint64_t offset = t.k - params.kmin;
        if (offset % params.modulus != 0) return;
        input_store(offset / params.modulus, t.n);
    }
};

// A grid that no k = 6a + 3 lies on (-M 6 -s 1, -M 4 -s 2) can report
// nothing from an ABCD file: the run is kept, as any other run on a grid
// without candidates, but the user hears of it.
void warn_grid_misses_file() {
    const uint32_t m = params.modulus, s = params.modshift;
    const uint32_t g = m % 6 == 0 ? 6 : m % 3 == 0 ? 3 : m % 2 == 0 ? 2 : 1;  // gcd(6, M)
    if (s >= m || s % g == 3 % g) return;
    search_error("Warning: the ABCD file `%s' holds only k = 6a+3, and none of them is %u mod %u: "
                 "no factor can be found; choose -M and -s to match the file\n", params.input_path, s, m);
}

// A bad header: when the file is of the Proth/Riesel form (its ABCD header,
// or its NewPGen header of type 1, -1, 255 or 257), the failure says which
// program reads it.
[[noreturn]] void fail_header(FILE* f) {
    rewind(f);
    uint64_t k, n;
    char sign;
    bool proth = fscanf(f, "ABCD %" SCNu64 "*2^$a%c1 [%" SCNu64 "]", &k, &sign, &n) == 3;
    if (!proth) {
        rewind(f);
        uint64_t number;
        long type;
        proth = fscanf(f, "%" SCNu64 ":P:%*c:2:%ld", &number, &type) == 2 &&
                input_newpgen_proth_type(type);
    }
    if (proth) input_fail_other_form("Proth/Riesel", "k*2^n+1 or k*2^n-1", "marlok");
    input_fail_header();
}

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

}  // namespace

bool input_scan(FILE* f, input_ranges* out) {
    input_scan_ranges found;
    abcd_header h;
    if (read_abcd_header(f, 1, &h)) {
        params.input_format = 2;
        abcd_walk(f, h, found, input_progress::scan);
        return input_scan_done(f, found, out);
    }
    // Not ABCD: the NewPGen attempt goes on where the first one stopped.
    input_number depth;
    uint32_t end;
    if (!newpgen_header(f, &depth, &end, h.end)) {
        // A header that could not be read (a folder, an I/O error) is a
        // read error, not a malformed header.
        if (ferror(f)) input_fail_read();
        fail_header(f);
    }
    input_field(depth, "the sieve depth", UINT64_MAX);
    params.input_format = 1;
    input_newpgen_walk(f, found, end);
    return input_scan_done(f, found, out);
}

void input_read(FILE* f) {
    if (params.input_format == 1) {
        input_number depth;
        uint32_t end;
        if (!newpgen_header(f, &depth, &end)) {
            // Only a file that changed since the scan gets here. This failure
            // ends the process directly with status 1, in every build.
            fprintf(stderr, "Invalid header in input file `%s'\n", params.input_path);
            exit(1);
        }
        input_newpgen_read(f, end);
        return;
    }
    abcd_header h;
    if (!read_abcd_header(f, 1, &h)) fail_header(f);
    warn_grid_misses_file();
    abcd_store store;
    const input_stop stop = abcd_walk(f, h, store, input_progress::read);
    input_abcd_done(f, store.count, stop);
}

uint64_t input_depth(FILE* f) {
    input_number depth;
    uint32_t end;
    if (!newpgen_header(f, &depth, &end)) return 0;
    // A depth that does not fit records none here; the scan refuses the file.
    return depth.negative || depth.too_large ? 0 : depth.value;
}

input_stop input_walk(FILE* f, input_sink sink, void* context) {
    input_pointer_sink to{sink, context};
    if (params.input_format == 1) {
        input_number depth;
        uint32_t end;
        if (!newpgen_header(f, &depth, &end)) input_fail_header();
        return input_newpgen_walk(f, to, end);
    }
    abcd_header h;
    if (!read_abcd_header(f, 1, &h)) input_fail_header();
    return abcd_walk(f, h, to, input_progress::none);
}
