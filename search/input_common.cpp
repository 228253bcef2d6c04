// Helpers shared by the input-file passes of both search forms: term-line
// readers that work character by character (a formatted read per line
// would dominate the time of large files), saturating number handling so
// that oversized numbers in a file can never wrap into the table's range,
// the candidate table store, the NewPGen term loops and the failure exits.
#include "search/input_common.h"

#include "driver/clock.h"
#include "host/host.h"
#include "search/message.h"
#include "search/params.h"

namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int skip_space(FILE* f) {
    int c;
    do c = getc_unlocked(f);
    while (is_space(c));
    return c;
}

// One number as the formatted read's %lu takes it, starting at c: an
// optional sign and at least one decimal digit. Too many digits give
// 2^64 - 1; a minus sign negates modulo 2^64. The character after the
// number is put back.
bool read_number(FILE* f, int c, uint64_t* out) {
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = getc_unlocked(f);
    }
    if (!input_is_digit(c)) {
        if (c != EOF) ungetc(c, f);
        return false;
    }
    uint64_t v = 0;
    bool overflow = false;
    do {
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
        c = getc_unlocked(f);
    } while (input_is_digit(c));
    if (c != EOF) ungetc(c, f);
    *out = overflow ? UINT64_MAX : negative ? 0 - v : v;
    return true;
}

}  // namespace

uint64_t input_mul_add(uint64_t m, uint64_t a, uint64_t s) {
    if (m != 0 && a > (UINT64_MAX - s) / m) return UINT64_MAX;
    return m * a + s;
}

uint64_t input_term_value(FILE* f, int c) {
    uint64_t v = 0;
    for (; input_is_digit(c); c = getc_unlocked(f)) {
        const uint64_t d = static_cast<uint64_t>(c - '0');
        v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
    }
    // Anything after the digits is ignored up to the line end.
    while (c != '\n' && c != EOF) c = getc_unlocked(f);
    return v;
}

void input_skip_line(FILE* f) {
    int c;
    do c = getc_unlocked(f);
    while (c != '\n' && c != EOF);
}

bool input_pair(FILE* f, uint64_t* k, uint32_t* n) {
    uint64_t n64;
    if (!read_number(f, skip_space(f), k)) return false;
    if (!read_number(f, skip_space(f), &n64)) return false;
    *n = input_clamp32(n64);
    return true;
}

bool input_progress_due(uint64_t value) { return !host_boinc && value % 16 == 1; }

void input_store(uint64_t index, uint32_t n) {
    if (n < params.nmin || n > params.nmax || index > params.kindex_top - params.kindex_base) return;
    params.candidate_table[n - params.nmin][index >> 3] |= static_cast<uint8_t>(1u << (index & 7));
}

void input_newpgen_scan(FILE* f, input_ranges* out) {
    uint64_t k;
    uint32_t n;
    if (!input_pair(f, &k, &n)) input_fail_line(2);
    input_ranges r{k, k, n, n};
    while (input_pair(f, &k, &n)) {
        if (k < r.kmin) r.kmin = k;
        if (k > r.kmax) r.kmax = k;
        if (n < r.nmin) r.nmin = n;
        if (n > r.nmax) r.nmax = n;
    }
    if (ferror(f)) input_fail_read();
    *out = r;
}

void input_newpgen_read(FILE* f) {
    const uint64_t m = params.modulus, s = params.modshift;
    uint32_t line = 0, count = 0;  // term lines are numbered from 1
    uint64_t k;
    uint32_t n;
    while (input_pair(f, &k, &n)) {
        ++line;
        if (k % m != s) input_fail_line(line);
        if (k < params.kmin || k > params.kmax || n < params.nmin || n > params.nmax) continue;
        input_store(k / m - params.kindex_base, n);
        ++count;
    }
    if (ferror(f)) input_fail_read();
    fclose(f);
    printf("Read %u terms from NewPGen format input file `%s'\n", count, params.input_path);
    fflush(stdout);
}

void input_abcd_done(FILE* f, uint32_t count) {
    if (ferror(f)) input_fail_abcd_read();
    fclose(f);
    printf("Read %u terms from ABCD format input file `%s'\n", count, params.input_path);
    fflush(stdout);
}

void input_fail_header() {
    search_fail(-140, "%sInvalid header in input file `%s'\n", msg_prefix(), params.input_path);
}

void input_fail_line(uint32_t line) {
    search_fail(-140, "%sInvalid line %u in input file `%s'\n", msg_prefix(), line, params.input_path);
}

void input_fail_read() {
    search_fail(-140, "%sError reading input file `%s'\n", msg_prefix(), params.input_path);
}

void input_fail_abcd_read() {
    printf("\nError reading input file `%s'\n", params.input_path);
    fflush(stdout);
    host_exit(-140);
}
