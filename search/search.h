// The search hooks: what a program's main hands the run driver as its
// search (driver/search_binding.cpp binds them into a search_api). Every
// hook takes the session of the run (search/session.h), or the worker
// record of the calling thread.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>

#include "search/run_args.h"
#include "search/session.h"
#include "util/option_table.h"

void search_banner(const search_session& session);
// The search's option groups (its own table, the form's), which the
// driver joins after its own for the scanner, the configuration file and
// the help.
std::span<const option_group> search_options(search_session& session);
// Prints the help lines of the search's k, n and residue options (the
// help's second block).
void search_help(const search_session& session);
// False when the run sieves nothing (--apply-only): the driver then neither
// checks nor mentions the prime range.
bool search_sieves(const search_session& session);
void search_init(search_session& session, const search_run_args& args);
// For a run without -p (before the range is validated): the sieve depth
// that the input file records, the p it has been sieved to (a NewPGen
// header's first number), or 0 when there is no input file or it records
// none (an ABCD file, or one read as ABCD because all four range options
// are given), when it cannot be read here (search_init reports that), and
// with --apply-only.
uint64_t search_input_depth(search_session& session);
// Called by each worker thread first, with the worker's index: sets the
// floating-point mode the kernels depend on and returns the worker's
// record (its group and its pending slot), for the form's batch hooks.
search_worker* search_thread_init(search_session& session, int worker);
void search_thread_fini(search_worker* worker);
// The lowest prime the search holds that the workers handed over (a group
// being collected, the device's launches) whose results are not all in;
// UINT64_MAX for none. workers: how many workers the run has. Read from
// any thread.
uint64_t search_pending_low(const search_session& session, int workers);

// The factor report's hooks (report_hooks.cpp), on the session's report.
// Reads the search line of a checkpoint; non-zero when it is valid.
int search_read_checkpoint(search_session& session, FILE* f);
// Flushes the factors file, then writes the search line of a checkpoint.
void search_write_checkpoint(search_session& session, FILE* f);
// Undoes what search_read_checkpoint restored, for a checkpoint that the
// driver discards after the search line was read.
void search_discard_checkpoint(search_session& session);
// Number of factors that could not be written to the factors file so far.
uint64_t search_unsaved_factors(search_session& session);
// Factors reported since the range was started (a resumed run counts on
// from its checkpoint).
uint64_t search_factor_count(search_session& session);
// The driver's function for the point below which every prime's results
// are in (every factor of a smaller prime reported), with its context:
// given once, before the workers start. The search calls it under its own
// lock, so that the candidates still standing can be counted at that point
// exactly.
void search_set_results_position(search_session& session, uint64_t (*position)(const void* context),
                                 const void* context);
// With an input file: stores the results position (as the function given
// above returns it now) in *p and the candidates of the input that no
// factor of a prime from pmin below *p has eliminated in *left, both read
// together, and returns true; false without one (nothing stored).
bool search_candidates_left(search_session& session, uint64_t* p, uint64_t* left);
// A stop rule ended the run at p (called before search_fini): the range
// counts as sieved up to p, for the files written at the end.
void search_stop_at(search_session& session, uint64_t p);
void search_fini(search_session& session, uint64_t p);
// After search_fini: 0, or the status the run ends with although its range
// is done (the remaining file could not be written); the driver prints the
// count line and the statistics first.
int search_exit_status(const search_session& session);
