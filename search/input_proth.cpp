// Input files of the Proth/Riesel form. ABCD: blocks of one k, a header
// "ABCD k*2^$a+1 [n]" (or -1) followed by lines holding the differences to
// the next n. NewPGen: a header "number:P:c:2:type" followed by "k n" lines.
// The scanning pass detects the format, takes the sign of the form from
// the file and finds its ranges; the reading pass marks its terms in the
// candidate table.
#include <cstdint>
#include <cstdio>

#include "search/input.h"
#include "search/input_common.h"
#include "search/params.h"

namespace {

// Scan of an ABCD file whose first header (k, n) has been read.
void abcd_scan(FILE* f, uint64_t k, uint32_t n, input_ranges* out) {
    printf("Scanning ABCD file...\n");
    fflush(stdout);
    input_skip_line(f);
    input_ranges r{k, k, n, n};
    for (;;) {
        int c;
        while (input_is_digit(c = getc_unlocked(f))) n = input_clamp32(input_add(n, input_term_value(f, c)));
        if (n > r.nmax) r.nmax = n;  // last n of the block
        // Anything but a digit ends the block, an empty line included; the
        // next header may follow after white space.
        if (c != EOF) ungetc(c, f);
        uint64_t n64;
        char sign;
        if (fscanf(f, " ABCD %lu*2^$a%c1 [%lu]", &k, &sign, &n64) != 3) break;
        input_skip_line(f);
        n = input_clamp32(n64);
        if (k < r.kmin) r.kmin = k;
        if (k > r.kmax) r.kmax = k;
        if (n < r.nmin) r.nmin = n;
        if (n > r.nmax) r.nmax = n;
        if (input_progress_due(k)) {
            printf("\rFound K=%lu\r", k);
            fflush(stdout);
        }
    }
    if (ferror(f)) input_fail_read();
    *out = r;
}

// Marks the term (k, n) when it lies in the ranges. The row bit of k is
// (k - kmin) / M; a k off the residue grid has no bit of its own (it would
// land on a neighbour's) and is skipped like any other term out of range.
void abcd_store(uint64_t k, uint32_t n) {
    if (k < params.kmin || k > params.kmax) return;
    const uint64_t offset = k - params.kmin;
    if (offset % params.modulus != 0) return;
    input_store(offset / params.modulus, n);
}

void abcd_read(FILE* f) {
    uint64_t k, n64;
    if (fscanf(f, "ABCD %lu*2^$a%*c1 [%lu]", &k, &n64) != 2) input_fail_header();
    printf("Reading ABCD file.\n");
    fflush(stdout);
    input_skip_line(f);
    uint32_t count = 0;
    for (;;) {
        uint32_t n = input_clamp32(n64);
        abcd_store(k, n);
        ++count;
        int c;
        for (;;) {
            c = getc_unlocked(f);
            if (c == '\n' || c == '\r') continue;  // empty lines
            if (!input_is_digit(c)) break;
            n = input_clamp32(input_add(n, input_term_value(f, c)));
            abcd_store(k, n);
            ++count;
        }
        if (c != EOF) ungetc(c, f);
        if (input_progress_due(k)) {
            printf("\rRead K=%lu\r", k);
            fflush(stdout);
        }
        // White space in front of a header is allowed here as in the scan,
        // so that both passes see the same blocks.
        if (fscanf(f, " ABCD %lu*2^$a%*c1 [%lu]", &k, &n64) != 2) break;
        input_skip_line(f);
    }
    input_abcd_done(f, count);
}

}  // namespace

void input_scan(FILE* f, input_ranges* out) {
    uint64_t k, n64;
    char sign;
    if (fscanf(f, "ABCD %lu*2^$a%c1 [%lu]", &k, &sign, &n64) == 3) {
        params.input_format = 2;
        params.search_sign = sign == '+' ? 1 : -1;
        abcd_scan(f, k, input_clamp32(n64), out);
        return;
    }
    // Not ABCD: the NewPGen attempt goes on where the first one stopped.
    uint64_t number;
    long type;
    if (fscanf(f, "%lu:P:%*c:2:%ld", &number, &type) != 2 ||
        (type != 1 && type != -1 && type != 255 && type != 257)) {
        // A header that could not be read (a folder, an I/O error) is a
        // read error, not a malformed header.
        if (ferror(f)) input_fail_read();
        input_fail_header();
    }
    params.input_format = 1;
    params.search_sign = static_cast<int8_t>(type & 0xff);  // 1, 257: +1; -1, 255: -1
    input_newpgen_scan(f, out);
}

void input_read(FILE* f) {
    if (params.input_format != 1) {
        abcd_read(f);
        return;
    }
    uint64_t number;
    long type;
    if (fscanf(f, " %lu:P:%*c:2:%ld", &number, &type) != 2) input_fail_header();
    input_newpgen_read(f);
}
