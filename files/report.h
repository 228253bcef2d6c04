// The factor report of a run: the factors file and its mutex, the count of
// factors reported and of those that could not be saved, the candidates
// still standing, the checkpoint's search line and the end of the run
// (closing the file, and in the BOINC applications moving the temporary
// file into place, then the remaining file).
#pragma once
#include <pthread.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "files/form.h"
#include "files/input_identity.h"
#include "files/params.h"
#include "files/remaining.h"
#include "files/standing.h"

// What the report reads of the run, given when it is opened: the
// parameters (the factors file's name, the echo, the candidate table,
// which the end of the run releases), the form, the remaining file's
// options and the prime range.
struct report_setup {
    search_params* params;
    const form_desc* form;
    const remaining_options* remaining;
    uint64_t pmin, pmax;
};

struct factor_report {
    report_setup run{};
    FILE* file = nullptr;  // open from report_open to report_fini
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;  // serialises report_factor
    uint32_t count = 0;     // factors reported since the range was started
    uint64_t unsaved = 0;   // factors that could not be written, under mutex
    // A failed write may leave part of a line at the end of a regular
    // factors file (a disk that fills up in the middle of a line). The next
    // line then starts on a fresh line, so that it is not glued to the
    // fragment.
    off_t whole_size = 0;    // file size after the last line that was saved
    bool line_open = false;  // the file ends in a fragment of an unsaved line
    char temp_name[32] = "";  // "<prefix>factors.txt.0"
    int fini_status = 0;     // set by report_fini: the remaining file could not be written
    // Where a stop rule ended the run (0: none): the range counts as
    // sieved up to there.
    uint64_t stop_point = 0;
    // The driver's point below which every result is in (none before it
    // is given).
    uint64_t (*results_position)() = nullptr;
    // Identity of the input file (contents and the earlier name-and-size
    // form), taken once when the factors file is opened; 0 without an input.
    input_identity input_id{0, 0};
    candidates_standing standing;
};

// The name of the file factors are written to: the factors file (setting
// params.factors_path to the form's default when none was given), or in
// the BOINC applications the temporary "<prefix>factors.txt.0".
const char* report_write_name(factor_report& r, search_params& params, const form_desc& form);
// Opens the factors file in append mode, sets the counts to 0 and counts
// the candidates of the table. Ends the run with status 1 when the file
// cannot be opened.
void report_open(factor_report& r, const report_setup& run);
// Appends the factor line of p | k*2^n + c, echoes it unless quiet (or
// says on standard error that it is UNSAVED) and marks its candidate.
void report_factor(factor_report& r, uint64_t p, uint64_t k, uint32_t n, int c);
// Factors reported since the range was started.
uint64_t report_count(factor_report& r);
// Factors that could not be written to the factors file so far.
uint64_t report_unsaved(factor_report& r);
// The driver's function for the point below which every prime's results
// are in, called under the report's mutex.
void report_set_results_position(factor_report& r, uint64_t (*position)());
// With an input file: the results position and the candidates that no
// factor of a prime below it has eliminated, read together; false without
// one.
bool report_candidates_left(factor_report& r, uint64_t* p, uint64_t* left);
// A stop rule ended the run at p.
void report_stop_at(factor_report& r, uint64_t p);
// Flushes the factors file, then writes the search line of a checkpoint.
void report_write_checkpoint(factor_report& r, FILE* f);
// Reads the search line of a checkpoint; non-zero when it is valid.
int report_read_checkpoint(factor_report& r, FILE* f);
// Undoes what report_read_checkpoint restored.
void report_discard_checkpoint(factor_report& r);
// The end of the run at p: closes the factors file (the BOINC
// applications move it into place when the range is complete), prints the
// count line, writes the remaining file and releases the candidate table.
void report_fini(factor_report& r, uint64_t p);
// After report_fini: 0, or the status the run ends with although its
// range is done (the remaining file could not be written).
int report_exit_status(const factor_report& r);
