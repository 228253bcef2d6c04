// Input files of the twin form. ABCD: blocks of one n, a header
// "ABCD (6*$a+3)*2^n+1 & (6*$a+3)*2^n-1 [a]" followed by lines holding the
// differences to the next a, with k = M*a + s. NewPGen: a header
// "number:T:c:2:3" followed by "k n" lines. The scanning pass detects the
// format and finds the file's ranges; the reading pass marks its terms in
// the candidate table. Both walk the terms the same way (input_walk), so
// they agree on where a file ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "search/input.h"
#include "search/input_common.h"
#include "search/params.h"

namespace {

// One ABCD header; the two exponents must be equal. leading_blank lets
// white space (an empty line, say) come first.
bool abcd_header(FILE* f, bool leading_blank, uint32_t* n, uint64_t* a) {
    uint64_t e1, e2;
    const int got = leading_blank ? fscanf(f, " ABCD (6*$a+3)*2^%lu+1 & (6*$a+3)*2^%lu-1 [%lu]", &e1, &e2, a)
                                  : fscanf(f, "ABCD (6*$a+3)*2^%lu+1 & (6*$a+3)*2^%lu-1 [%lu]", &e1, &e2, a);
    if (got != 3 || e1 != e2) return false;
    *n = input_clamp32(e1);
    return true;
}

uint64_t k_of(uint64_t a) { return input_mul_add(params.modulus, a, params.modshift); }

// The terms of an ABCD file whose first header (n, a) has been read (the
// stream is on its line).
input_stop abcd_walk(FILE* f, uint32_t n, uint64_t a, input_sink sink, void* context, input_progress progress) {
    if (progress == input_progress::scan) printf("Scanning ABCD file...\n");
    if (progress == input_progress::read) printf("Reading ABCD file.\n");
    fflush(stdout);
    input_skip_line(f);
    for (;;) {
        sink(context, {k_of(a), n, a, true});
        int c;
        for (;;) {
            c = getc_unlocked(f);
            if (c == '\n' || c == '\r') continue;  // empty lines, in both passes
            if (!input_is_digit(c)) break;
            a = input_add(a, input_term_value(f, c));
            sink(context, {k_of(a), n, a, false});
        }
        if (c != EOF) ungetc(c, f);
        if (progress == input_progress::read && input_progress_due(n)) {
            printf("\rRead N=%u\r", n);
            fflush(stdout);
        }
        const long at = ftell(f);
        if (!abcd_header(f, true, &n, &a)) return input_stop_at(f, at);
        input_skip_line(f);
        if (progress == input_progress::scan && input_progress_due(n)) {
            printf("\rFound N=%u\r", n);
            fflush(stdout);
        }
    }
}

// The scan's ranges are those of a, mapped to k at the end (k_of holds a
// k that does not fit at 2^64 - 1, and a is ordered like k).
void scan_sink(void* context, const input_entry& t) { input_scan_sink(context, {t.value, t.n, 0, false}); }

void abcd_store(void* context, const input_entry& t) {
    ++*static_cast<uint32_t*>(context);  // every term read counts
    if (t.value < params.kindex_base || t.value > params.kindex_top) return;
    input_store(t.value - params.kindex_base, t.n);
}

bool newpgen_header(FILE* f, bool leading_blank) {
    uint64_t number;
    char type;
    const int got = leading_blank ? fscanf(f, " %lu:T:%*c:2:%c", &number, &type)
                                  : fscanf(f, "%lu:T:%*c:2:%c", &number, &type);
    return got == 2 && type == '3';
}

}  // namespace

void input_scan(FILE* f, input_ranges* out) {
    input_scan_ranges found;
    uint32_t n;
    uint64_t a;
    if (abcd_header(f, false, &n, &a)) {
        params.input_format = 2;
        abcd_walk(f, n, a, scan_sink, &found, input_progress::scan);
        input_scan_done(f, found, out);
        out->kmin = k_of(out->kmin);
        out->kmax = k_of(out->kmax);
        return;
    }
    // Not ABCD: the NewPGen attempt goes on where the first one stopped.
    if (!newpgen_header(f, false)) {
        // A header that could not be read (a folder, an I/O error) is a
        // read error, not a malformed header.
        if (ferror(f)) input_fail_read();
        input_fail_header();
    }
    params.input_format = 1;
    input_newpgen_walk(f, input_scan_sink, &found);
    input_scan_done(f, found, out);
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
    if (!abcd_header(f, false, &n, &a)) input_fail_header();
    uint32_t count = 0;
    const input_stop stop = abcd_walk(f, n, a, abcd_store, &count, input_progress::read);
    input_abcd_done(f, count, stop);
}

input_stop input_walk(FILE* f, input_sink sink, void* context) {
    if (params.input_format == 1) {
        if (!newpgen_header(f, true)) input_fail_header();
        return input_newpgen_walk(f, sink, context);
    }
    uint32_t n;
    uint64_t a;
    if (!abcd_header(f, false, &n, &a)) input_fail_header();
    return abcd_walk(f, n, a, sink, context, input_progress::none);
}
