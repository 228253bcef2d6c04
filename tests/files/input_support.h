// Test support for the input-file passes: a generator of realistic sieve
// files (every (k, n) of a box on the residue grid whose candidate has no
// small prime factor), writers for the four file forms, the set-up that
// search_init performs between the two passes (range merge, grid rounding,
// candidate table), and helpers that run the passes on a file's text.
#pragma once
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "files/codec.h"
#include "files/input.h"

struct input_term {
    uint64_t k;
    uint32_t n;
    bool operator<(const input_term& o) const { return k != o.k ? k < o.k : n < o.n; }
    bool operator==(const input_term& o) const { return k == o.k && n == o.n; }
};
using term_set = std::set<input_term>;

// The path every test file is reported under.
extern const char* const test_input_path;
// The parameters the passes run with, and the form of the test's program
// (each test file defines it).
extern search_params test_params;
extern const form_desc test_form;
// The form's codec of that name ("ABCD" or "NewPGen"), and the name of the
// input's codec.
const codec* test_codec(const char* name);
const char* test_format();

// Every k = M*i + s in [kmin, kmax] and n in [nmin, nmax] whose candidate
// k*2^n + sign (sign 0: twin, both k*2^n - 1 and k*2^n + 1) has no odd
// prime factor below bound.
term_set gen_terms(uint64_t kmin, uint64_t kmax, uint32_t nmin, uint32_t nmax, uint32_t m, uint32_t s,
                   int sign, uint32_t bound);

// ABCD of the Proth/Riesel form: one block per k, n ascending.
std::string write_proth_abcd(const term_set& terms, char sign);
// ABCD of the twin form: one block per n, a = (k - 3) / 6 ascending (every
// k must be 3 mod 6).
std::string write_twin_abcd(const term_set& terms);
// NewPGen: "1000000007:<letter>:1:2:<type>" and one "k n" line per term,
// ordered by n, then k.
std::string write_newpgen(const term_set& terms, char letter, const std::string& type);

// Range options as search_init gets them (0: not given).
struct input_options {
    uint64_t kmin = 0, kmax = 0;
    uint32_t nmin = 0, nmax = 0;
};

// Fresh parameters for a test: the grid and the input path.
void input_reset(uint32_t m, uint32_t s);
// What search_init does between the passes: merges the file's ranges into
// the options, rounds the k range onto the grid and allocates a cleared
// candidate table.
void input_prepare(const input_ranges& file, const input_options& o);
// The terms whose bits are set in the candidate table.
term_set table_terms();
// The terms of a set that lie in the final (rounded) ranges of params and
// on its grid.
term_set in_ranges(const term_set& terms);

// A stream that reads text (a temporary file, rewound).
FILE* text_file(const std::string& text);
// A stream that delivers text and then reports a read error.
FILE* failing_file(const std::string& text);

struct pass_output {
    input_ranges ranges{};
    std::string scan_out, read_out;  // standard output of each pass
    term_set stored;
};
// Both passes as search_init runs them: scan, rewind, set-up, read.
pass_output run_passes(const std::string& text, const input_options& o = {});
// Both passes as run_passes runs them, their output not captured: for a
// death test's child, which ends inside them (a capture still open there
// would leave its temporary file behind).
void scan_and_read(const std::string& text, const input_options& o = {});
// The scan alone, for death tests.
void scan_text(const std::string& text);
// The reading pass alone on text (as when the scan was skipped), with the
// given ranges for the table; for death tests and the skipped-scan case.
void read_text(const std::string& text, const input_ranges& table_ranges);

// In a death test's child: standard output goes where the test reads
// standard error, and standard error is dropped, so that the regex sees
// exactly what went to standard output.
void stdout_to_capture();
// In a death test's child: standard output is dropped, so that the regex
// sees only standard error.
void drop_stdout();

// Exit code of a process that ended with host_exit(status).
constexpr int exit_code(int status) { return status & 0xff; }

// The smallest and largest k and n of a set of terms.
input_ranges ranges_of(const term_set& terms);
// Test expectations that two ranges are equal, field by field.
void expect_ranges(const input_ranges& got, const input_ranges& want);
// The reading pass's closing line for count terms.
std::string read_line(const char* format_name, size_t count);
