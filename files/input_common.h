// Pieces shared by the input-file passes of both search forms: the
// character-level readers of term lines and numbers, the candidate table
// store, the NewPGen term walk, the sinks of the two passes, the location
// of a malformed line and the failure exits.
#pragma once
#include <cstdint>
#include <cstdio>

#include "files/input.h"
#include "files/params.h"

inline bool input_is_digit(int c) { return c >= '0' && c <= '9'; }
// White space as the formatted read's blank and %lu skip it.
inline bool input_is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The NewPGen header types of the Proth/Riesel form: 1 and 257 for
// k*2^n+1, -1 and 255 for k*2^n-1.
inline bool input_newpgen_proth_type(long type) { return type == 1 || type == -1 || type == 255 || type == 257; }

// a + b, held at 2^64 - 1 instead of wrapping around (a sum that reaches
// the top is refused by the field that takes it).
inline uint64_t input_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// One number of a file, as read: a value that is negative or does not fit
// in 64 bits is marked, never taken for another number.
struct input_number {
    uint64_t value = 0;      // 2^64 - 1 when too_large
    bool negative = false;   // a minus sign in front of a number other than 0
    bool too_large = false;  // above 2^64 - 1
    uint32_t line = 0;       // the line of the file it starts on
};
// Reads a number whose first character c (white space already skipped)
// has been taken: an optional sign and at least one decimal digit; the
// character after it is put back. False when there is no digit.
bool input_read_number(FILE* f, int c, input_number* out);
// The value of a number of a field that holds 0 to max; a number that is
// negative or above max makes its line malformed, and the run ends naming
// the field (name) and the line.
uint64_t input_field(const char* path, const input_number& v, const char* name, uint64_t max);

// Reads the digits of an ABCD term line whose first digit c has already
// been taken, and then the rest of the line up to and including its line
// end (the end of the file also ends a line). Returns the value, held at
// 2^64 - 1.
uint64_t input_term_value(FILE* f, int c);
// Skips the rest of the current line, its line end included.
void input_skip_line(FILE* f);
// Reads one NewPGen term " %lu %u": white space (line ends included), an
// unsigned number k, white space, an unsigned number n. *line counts the
// line ends read (start it at the line the stream is on); *start gets the
// line on which the term begins. Returns 1 for a term, 0 when only white
// space is left, -1 when the input holds no such pair there. A k or n that
// does not fit its field (negative, or above 2^64 - 1 and 2^32 - 1) ends
// the run as a malformed line.
int input_pair(const char* path, FILE* f, uint64_t* k, uint32_t* n, uint32_t* line, uint32_t* start);

// True when the progress line of a value is due (value mod 16 == 1, and only
// in the standalone programs).
bool input_progress_due(uint64_t value);

// Sets bit index of row n - nmin of the candidate table. A term outside
// the table (n out of range, index past the row) is skipped, never written.
void input_store(search_params& params, uint64_t index, uint32_t n);

// The stop of a NewPGen walk at line (from 1): finds its offset.
input_stop input_stop_line(FILE* f, uint32_t line);

// Failure exits with status -140, on standard error; path is the input
// file's name as given (-i).
[[noreturn]] void input_fail_header(const char* path);
// The bad header of a file of the other search form: the same failure,
// with a line naming the form (its numbers) and the program that reads it.
[[noreturn]] void input_fail_other_form(const char* path, const char* form, const char* numbers, const char* program);
// The bad header of a file that no codec of the reader's form reads (twin:
// the twin form's): when a codec of the other form recognizes it, the
// failure names the program that reads it.
[[noreturn]] void input_fail_header_of(FILE* f, const char* path, bool twin);
[[noreturn]] void input_fail_line(const char* path, uint32_t line);
// A number of line that does not fit its field: above max, or negative.
[[noreturn]] void input_fail_above(const char* path, uint32_t line, const char* name, uint64_t max);
[[noreturn]] void input_fail_negative(const char* path, uint32_t line, const char* name);

// Which progress lines an ABCD walk prints: none, the scan's ("Found")
// or the reading pass's ("Read").
enum class input_progress { none, scan, read };

// The NewPGen term lines after the header (the stream is on line, the
// header's last line, before its line end), each handed to
// sink(const input_entry&): the first term must be there, else the run
// ends naming the line where it should begin, unless only white space
// follows the header (a file without terms); the walk ends at the first
// line that is not a term. A template, so that the passes' sinks inline.
template <class Sink>
input_stop input_newpgen_walk(const char* path, FILE* f, Sink& sink, uint32_t line) {
    uint32_t start = line;
    uint64_t k;
    uint32_t n;
    if (const int first = input_pair(path, f, &k, &n, &line, &start); first != 1) {
        if (ferror(f) || first == 0) return {};
        input_fail_line(path, start);
    }
    int got;
    do sink(input_entry{k, n, 0, false, start});
    while ((got = input_pair(path, f, &k, &n, &line, &start)) == 1);
    if (got == 0 || ferror(f)) return {};
    return input_stop_line(f, start);
}

// A sink of input_walk's kind, for the walks above.
struct input_pointer_sink {
    input_sink sink;
    void* context;
    void operator()(const input_entry& t) const { sink(context, t); }
};

// The scan's sink: the smallest and largest k and n of the terms.
struct input_scan_ranges {
    input_ranges r{};
    bool any = false;
    void operator()(const input_entry& t) {
        if (!any) {
            r = {t.k, t.k, t.n, t.n};
            any = true;
            return;
        }
        if (t.k < r.kmin) r.kmin = t.k;
        if (t.k > r.kmax) r.kmax = t.k;
        if (t.n < r.nmin) r.nmin = t.n;
        if (t.n > r.nmax) r.nmax = t.n;
    }
};
// The scan's result, once the walk is done: ends the run on a read error;
// false when the file held no term.
bool input_scan_done(const char* path, FILE* f, const input_scan_ranges& found, input_ranges* out);
// The NewPGen reading pass after the header, which ends on line: stores
// the terms, closes f and prints the term count (only stored terms count).
// A term whose k is off the grid ends the run, naming its line.
void input_newpgen_read(FILE* f, search_params& params, uint32_t line);

// Skips white space, counting the line ends in *line; returns the first
// other character (or EOF), not put back.
int input_skip_space(FILE* f, uint32_t* line);
// The warning of the reading pass when a malformed line ended the file.
void input_warn_early(const char* path, const input_stop& stop);

[[noreturn]] void input_fail_read(const char* path);
// A term at line whose n is above 2^32 - 1.
[[noreturn]] void input_fail_n(const char* path, uint32_t line);
// An ABCD header at line whose sign is neither + nor -, or differs from
// the first header's (mixed).
[[noreturn]] void input_fail_sign(const char* path, uint32_t line, bool mixed);
// The reading pass's read error of an ABCD file (on standard output, after
// the progress lines).
[[noreturn]] void input_fail_abcd_read(const char* path);
// The end of the ABCD reading pass: closes f, warns when the walk ended
// early and prints the term count.
void input_abcd_done(FILE* f, const char* path, uint32_t count, const input_stop& stop);
