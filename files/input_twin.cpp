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
#include "search/params.h"
#include "util/message.h"

namespace {

// One ABCD header; the two exponents must be equal.
bool abcd_header(FILE* f, uint32_t* n, uint64_t* a) {
    uint64_t e1, e2;
    const int got = fscanf(f, "ABCD (6*$a+3)*2^%" SCNu64 "+1 & (6*$a+3)*2^%" SCNu64 "-1 [%" SCNu64 "]", &e1, &e2, a);
    if (got != 3 || e1 != e2) return false;
    *n = input_clamp32(e1);
    return true;
}

// The k of a term, by the header's own formula; the run's grid only
// selects among them.
uint64_t k_of(uint64_t a) { return input_mul_add(6, a, 3); }

// The terms of an ABCD file whose first header (n, a) has been read (the
// stream is on its line). The walk counts lines as it goes (a header is
// taken to fit on its line), so that a malformed line can be named
// without asking the stream where it is.
template <class Sink>
input_stop abcd_walk(FILE* f, uint32_t n, uint64_t a, Sink& sink, input_progress progress) {
    if (progress == input_progress::scan) printf("Scanning ABCD file...\n");
    if (progress == input_progress::read) printf("Reading ABCD file.\n");
    fflush(stdout);
    input_skip_line(f);
    uint32_t line = 2;  // the line the stream is on
    for (;;) {
        sink(input_entry{k_of(a), n, a, true});
        int c;
        for (;;) {
            c = getc_unlocked(f);
            if (c == '\n') ++line;
            if (c == '\n' || c == '\r') continue;  // empty lines, in both passes
            if (!input_is_digit(c)) break;
            a = input_add(a, input_term_value(f, c));
            ++line;
            sink(input_entry{k_of(a), n, a, false});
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
        if (!abcd_header(f, &n, &a)) return ferror(f) ? input_stop{} : input_stop_line(f, line);
        input_skip_line(f);
        ++line;
        if (progress == input_progress::scan && input_progress_due(n)) {
            printf("\rFound N=%u\r", n);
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

bool newpgen_header(FILE* f, bool leading_blank, uint64_t* number = nullptr) {
    uint64_t depth;
    char type;
    const int got = leading_blank ? fscanf(f, " %" SCNu64 ":T:%*c:2:%c", &depth, &type)
                                  : fscanf(f, "%" SCNu64 ":T:%*c:2:%c", &depth, &type);
    if (number) *number = depth;
    return got == 2 && type == '3';
}

}  // namespace

bool input_scan(FILE* f, input_ranges* out) {
    input_scan_ranges found;
    uint32_t n;
    uint64_t a;
    if (abcd_header(f, &n, &a)) {
        params.input_format = 2;
        abcd_walk(f, n, a, found, input_progress::scan);
        return input_scan_done(f, found, out);
    }
    // Not ABCD: the NewPGen attempt goes on where the first one stopped.
    if (!newpgen_header(f, false)) {
        // A header that could not be read (a folder, an I/O error) is a
        // read error, not a malformed header.
        if (ferror(f)) input_fail_read();
        fail_header(f);
    }
    params.input_format = 1;
    input_newpgen_walk(f, found);
    return input_scan_done(f, found, out);
}

void input_read(FILE* f) {
    if (params.input_format == 1) {
        if (!newpgen_header(f, true)) {
            // Only a file that changed since the scan gets here. This failure
            // ends the process directly with status 1, in every build.
            fprintf(stderr, "Invalid header in input file `%s'\n", params.input_path);
            exit(1);
        }
        input_newpgen_read(f);
        return;
    }
    uint32_t n;
    uint64_t a;
    if (!abcd_header(f, &n, &a)) fail_header(f);
    warn_grid_misses_file();
    abcd_store store;
    const input_stop stop = abcd_walk(f, n, a, store, input_progress::read);
    input_abcd_done(f, store.count, stop);
}

uint64_t input_depth(FILE* f) {
    uint64_t number = 0;
    return newpgen_header(f, false, &number) ? number : 0;
}

input_stop input_walk(FILE* f, input_sink sink, void* context) {
    input_pointer_sink to{sink, context};
    if (params.input_format == 1) {
        if (!newpgen_header(f, true)) input_fail_header();
        return input_newpgen_walk(f, to);
    }
    uint32_t n;
    uint64_t a;
    if (!abcd_header(f, &n, &a)) input_fail_header();
    return abcd_walk(f, n, a, to, input_progress::none);
}
