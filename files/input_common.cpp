// Helpers shared by the input-file passes of both search forms: term-line
// readers that work character by character (a formatted read per line
// would dominate the time of large files), numbers read whole so that one
// that does not fit its field is refused rather than taken for another,
// the candidate table store, the NewPGen term loops and the failure exits.
#include "files/input_common.h"

#include <cinttypes>

#include "files/codec.h"
#include "host/host.h"
#include "util/message.h"

namespace {

// Skips white space, counting the line ends in *line; returns the first
// other character (or EOF).
int skip_space(FILE* f, uint32_t* line) {
    int c;
    while (input_is_space(c = getc_unlocked(f)))
        if (c == '\n') ++*line;
    return c;
}

}  // namespace

bool input_read_number(FILE* f, int c, input_number* out) {
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = getc_unlocked(f);
    }
    // A sign without a digit stays consumed; just the character after it goes back, as one
    // pushed-back character is all that stdio guarantees.
    if (!input_is_digit(c)) {
        if (c != EOF) ungetc(c, f);
        return false;
    }
    uint64_t v = 0;
    bool too_large = false;
    do {
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, as v * 10 + d could wrap. For v = 1844674407370955161 the
        // digit 5 still fits (2^64 - 1), while 6 sets too_large. The flag then stays set, and the
        // remaining digits are consumed without changing v.
        if (v > (UINT64_MAX - d) / 10)
            too_large = true;
        else if (!too_large)
            v = v * 10 + d;
        c = getc_unlocked(f);
    } while (input_is_digit(c));
    if (c != EOF) ungetc(c, f);
    out->value = too_large ? UINT64_MAX : v;
    out->too_large = too_large;
    // "-0" counts as plain 0. The line member is not set here; the caller fills it in.
    out->negative = negative && (too_large || v != 0);
    return true;
}

uint64_t input_field(const char* path, const input_number& v, const char* name, uint64_t max) {
    // The sign is tested first because value holds the magnitude: -5 has the value 5 and would
    // pass the test against max.
    if (v.negative) input_fail_negative(path, v.line, name);
    if (v.too_large || v.value > max) input_fail_above(path, v.line, name, max);
    return v.value;
}

uint64_t input_term_value(FILE* f, int c) {
    uint64_t v = 0;
    for (; input_is_digit(c); c = getc_unlocked(f)) {
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Once held at 2^64 - 1, v exceeds the bound for every further digit and so stays there.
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

int input_pair(const char* path, FILE* f, uint64_t* k, uint32_t* n, uint32_t* line, uint32_t* start) {
    int c = skip_space(f, line);
    // Only an end of file before k is a regular end. One between k and n makes the second
    // input_read_number fail, which returns -1.
    if (c == EOF) return 0;
    *start = *line;
    input_number kv, nv;
    kv.line = *line;
    if (!input_read_number(f, c, &kv)) return -1;
    c = skip_space(f, line);
    // n may stand on a later line than k, so it gets its own line number for the failure messages,
    // while *start keeps the line of k.
    nv.line = *line;
    if (!input_read_number(f, c, &nv)) return -1;
    *k = input_field(path, kv, "k", UINT64_MAX);
    *n = static_cast<uint32_t>(input_field(path, nv, "n", UINT32_MAX));
    return 1;
}

int input_skip_space(FILE* f, uint32_t* line) { return skip_space(f, line); }

bool input_progress_due(uint64_t value) { return !host_boinc && value % 16 == 1; }

void input_store(search_params& params, uint64_t index, uint32_t n) {
    // The range test of n comes first, so n - nmin below cannot wrap. An index that wrapped around
    // in the caller's subtraction is huge and normally fails the last test.
    if (n < params.nmin || n > params.nmax || index > params.kindex_top - params.kindex_base) return;
    // Eight candidates share a byte: index 13 is bit 5 of byte 1.
    params.candidate_table[n - params.nmin][index >> 3] |= static_cast<uint8_t>(1u << (index & 7));
}

bool input_scan_done(const char* path, FILE* f, const input_scan_ranges& found, input_ranges* out) {
    if (ferror(f)) input_fail_read(path);
    *out = found.r;
    return found.any;
}

namespace {

// The walk takes its sink by reference, so count is still there for the caller afterwards.
struct newpgen_store {
    search_params& params;
    uint32_t count = 0;  // stored terms
    void operator()(const input_entry& t) {
        // The grid is checked before the ranges, so an off-grid k ends the run even when it lies
        // outside kmin to kmax. With modulus 6 and modshift 3, k = 9 passes and k = 11 does not.
        if (t.k % params.modulus != params.modshift) input_fail_line(params.input_path, t.line);
        if (t.k < params.kmin || t.k > params.kmax || t.n < params.nmin || t.n > params.nmax) return;
        // The division drops modshift: k = 9 with modulus 6 gives 1, from which the row's base is
        // taken.
        input_store(params, t.k / params.modulus - params.kindex_base, t.n);
        // A repeated term counts again, although it sets the same bit.
        ++count;
    }
};

}  // namespace

void input_newpgen_read(FILE* f, search_params& params, uint32_t line) {
    newpgen_store store{params};
    const input_stop stop = input_newpgen_walk(params.input_path, f, store, line);
    // The walk returns an ordinary stop on a read error, so the stream has to be asked, and before
    // fclose ends its use.
    if (ferror(f)) input_fail_read(params.input_path);
    fclose(f);
    input_warn_early(params.input_path, stop);
    printf("Read %u terms from NewPGen format input file `%s'\n", store.count, params.input_path);
    fflush(stdout);
}

input_stop input_stop_line(FILE* f, uint32_t line) {
    input_stop stop;
    stop.early = true;
    stop.line = line;
    if (fseek(f, 0, SEEK_SET) != 0) return stop;
    long offset = 0;
    for (uint32_t at = 1; at < line; ++offset) {
        const int c = getc_unlocked(f);
        if (c == EOF) return stop;
        if (c == '\n') ++at;
    }
    stop.offset = offset;
    return stop;
}

void input_warn_early(const char* path, const input_stop& stop) {
    if (!stop.early) return;
    // Reported without ending the run: the terms stored before this line remain in the candidate
    // table.
    search_error("Warning: malformed line %u in input file `%s': it and the lines after it are not read\n",
                 stop.line, path);
}

void input_abcd_done(FILE* f, const char* path, uint32_t count, const input_stop& stop) {
    if (ferror(f)) input_fail_abcd_read(path);
    fclose(f);
    input_warn_early(path, stop);
    printf("Read %u terms from ABCD format input file `%s'\n", count, path);
    fflush(stdout);
}

void input_fail_header(const char* path) {
    search_fail(-140, "Invalid header in input file `%s'\n", path);
}

void input_fail_other_form(const char* path, const char* form, const char* numbers, const char* program) {
    // This message has to come first, since search_fail does not return.
    search_error("Invalid header in input file `%s'\n", path);
    search_fail(-140, "Hint: `%s' is a sieve file of the %s form (%s): %s reads it\n",
                path, form, numbers, program);
}

void input_fail_header_of(FILE* f, const char* path, bool twin) {
    for (const codec* c : codec_table) {
        if (c->twin == twin) continue;
        // Every attempt consumes input, so each starts from the beginning again. rewind also
        // clears the stream's error flag, so a caller that wants to tell a read error from a bad
        // header must test ferror beforehand.
        rewind(f);
        if (c->looks_like(f)) input_fail_other_form(path, c->form_name, c->numbers, c->program);
    }
    input_fail_header(path);
}

void input_fail_line(const char* path, uint32_t line) {
    search_fail(-140, "Invalid line %u in input file `%s'\n", line, path);
}

void input_fail_read(const char* path) {
    search_fail(-140, "Error reading input file `%s'\n", path);
}

void input_fail_sign(const char* path, uint32_t line, bool mixed) {
    search_fail(-140, "Invalid line %u in input file `%s': %s\n", line, path,
                mixed ? "its sign differs from the first header's" : "the sign must be + or -");
}

void input_fail_n(const char* path, uint32_t line) { input_fail_above(path, line, "n", UINT32_MAX); }

void input_fail_above(const char* path, uint32_t line, const char* name, uint64_t max) {
    search_fail(-140, "Invalid line %u in input file `%s': %s is above %" PRIu64 "\n", line, path, name,
                max);
}

void input_fail_negative(const char* path, uint32_t line, const char* name) {
    search_fail(-140, "Invalid line %u in input file `%s': %s is negative\n", line, path, name);
}

void input_fail_abcd_read(const char* path) {
    printf("\nError reading input file `%s'\n", path);
    fflush(stdout);
    host_exit(-140);
}
