// Input files of the twin form. ABCD: blocks of one n, a header
// "ABCD (6*$a+3)*2^n+1 & (6*$a+3)*2^n-1 [a]" followed by lines holding the
// differences to the next a, with k = M*a + s. NewPGen: a header
// "number:T:c:2:3" followed by "k n" lines. The scanning pass detects the
// format and finds the file's ranges; the reading pass marks its terms in
// the candidate table.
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

// Scan of an ABCD file whose first header (n, a) has been read.
void abcd_scan(FILE* f, uint32_t n, uint64_t a, input_ranges* out) {
    printf("Scanning ABCD file...\n");
    fflush(stdout);
    input_skip_line(f);
    uint64_t amin = a, amax = a;
    uint32_t nmin = n, nmax = n;
    for (;;) {
        int c;
        while (input_is_digit(c = getc_unlocked(f))) a = input_add(a, input_term_value(f, c));
        if (a > amax) amax = a;  // last a of the block
        // Anything but a digit ends the block, an empty line included; the
        // next header may follow after white space.
        if (c != EOF) ungetc(c, f);
        if (!abcd_header(f, true, &n, &a)) break;
        input_skip_line(f);
        if (a < amin) amin = a;
        if (a > amax) amax = a;
        if (n < nmin) nmin = n;
        if (n > nmax) nmax = n;
        if (input_progress_due(n)) {
            printf("\rFound N=%u\r", n);
            fflush(stdout);
        }
    }
    if (ferror(f)) input_fail_read();
    out->kmin = input_mul_add(params.modulus, amin, params.modshift);
    out->kmax = input_mul_add(params.modulus, amax, params.modshift);
    out->nmin = nmin;
    out->nmax = nmax;
}

void abcd_store(uint64_t a, uint32_t n) {
    if (a < params.kindex_base || a > params.kindex_top) return;
    input_store(a - params.kindex_base, n);
}

void abcd_read(FILE* f) {
    uint32_t n;
    uint64_t a;
    if (!abcd_header(f, false, &n, &a)) input_fail_header();
    printf("Reading ABCD file.\n");
    fflush(stdout);
    input_skip_line(f);
    uint32_t count = 0;
    for (;;) {
        abcd_store(a, n);
        ++count;
        int c;
        for (;;) {
            c = getc_unlocked(f);
            if (c == '\n' || c == '\r') continue;  // empty lines
            if (!input_is_digit(c)) break;
            a = input_add(a, input_term_value(f, c));
            abcd_store(a, n);
            ++count;
        }
        if (c != EOF) ungetc(c, f);
        if (input_progress_due(n)) {
            printf("\rRead N=%u\r", n);
            fflush(stdout);
        }
        if (!abcd_header(f, true, &n, &a)) break;
        input_skip_line(f);
    }
    input_abcd_done(f, count);
}

}  // namespace

void input_scan(FILE* f, input_ranges* out) {
    uint32_t n;
    uint64_t a;
    if (abcd_header(f, false, &n, &a)) {
        params.input_format = 2;
        abcd_scan(f, n, a, out);
        return;
    }
    // Not ABCD: the NewPGen attempt goes on where the first one stopped.
    uint64_t number;
    char type;
    if (fscanf(f, "%lu:T:%*c:2:%c", &number, &type) != 2 || type != '3') {
        // A header that could not be read (a folder, an I/O error) is a
        // read error, not a malformed header.
        if (ferror(f)) input_fail_read();
        input_fail_header();
    }
    params.input_format = 1;
    input_newpgen_scan(f, out);
}

void input_read(FILE* f) {
    if (params.input_format != 1) {
        abcd_read(f);
        return;
    }
    uint64_t number;
    char type;
    if (fscanf(f, " %lu:T:%*c:2:%c", &number, &type) != 2 || type != '3') {
        // Only a file that changed since the scan gets here. This failure
        // ends the process directly with status 1, in every build.
        fprintf(stderr, "Invalid header in input file `%s'\n", params.input_path);
        exit(1);
    }
    input_newpgen_read(f);
}
