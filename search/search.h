// The search hooks: the only interface between the run driver and the
// search part (options, initialisation, kernels, factor reporting).
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>

#include "util/option_table.h"

void search_banner();
// The search's option table (with the form's own options), which the
// driver joins to its own for the scanner, the configuration file and the
// help.
std::span<const option_entry> search_options();
// Prints the help lines of the search's k, n and residue options (the
// help's second block).
void search_help();
// False when the run sieves nothing (--apply-only): the driver then neither
// checks nor mentions the prime range.
bool search_sieves();
// Runs the handler of the search option with this code (see option_entry)
// for a code the driver leaves to the search part and returns its result;
// 0 for a code without one (a non-option argument has code 0).
int search_parse_option(int code, const char* value, const char* source);
void search_init();
// For a run without -p (before the range is validated): the sieve depth
// that the input file records, the p it has been sieved to (a NewPGen
// header's first number), or 0 when there is no input file or it records
// none (an ABCD file, or one read as ABCD because all four range options
// are given), when it cannot be read here (search_init reports that), and
// with --apply-only.
uint64_t search_input_depth();
// Reads the search line of a checkpoint; non-zero when it is valid.
int search_read_checkpoint(FILE* f);
// Flushes the factors file, then writes the search line of a checkpoint.
void search_write_checkpoint(FILE* f);
// Undoes what search_read_checkpoint restored, for a checkpoint that the
// driver discards after the search line was read.
void search_discard_checkpoint();
// Number of factors that could not be written to the factors file so far.
uint64_t search_unsaved_factors();
// Factors reported since the range was started (a resumed run counts on
// from its checkpoint).
uint64_t search_factor_count();
// The driver's function for the point below which every prime's results
// are in (every factor of a smaller prime reported): given once, before
// the workers start. The search calls it under its own lock, so that the
// candidates still standing can be counted at that point exactly.
void search_set_results_position(uint64_t (*position)());
// With an input file: stores the results position (as the function given
// above returns it now) in *p and the candidates of the input that no
// factor of a prime from pmin below *p has eliminated in *left, both read
// together, and returns true; false without one (nothing stored).
bool search_candidates_left(uint64_t* p, uint64_t* left);
// The lowest prime the search holds that the workers handed over (a group
// being collected, the device's launches) whose results are not all in;
// UINT64_MAX for none. workers: how many workers the run has. Read from
// any thread.
uint64_t search_pending_low(int workers);
// A stop rule ended the run at p (called before search_fini): the range
// counts as sieved up to p, for the files written at the end.
void search_stop_at(uint64_t p);
// Called by each worker thread first, with the worker's index (the search
// needs none; the driver's test stand-in checks by it which worker calls
// the hooks that follow on this thread).
void search_thread_init(int worker);
// Exactly 6 ascending primes.
void search_batch(const uint64_t* primes);
// 0 .. 5 (or 6) ascending primes; count 0 does nothing.
void search_flush(const uint64_t* primes, int count);
void search_thread_fini();
void search_fini(uint64_t p);
// After search_fini: 0, or the status the run ends with although its range
// is done (the remaining file could not be written); the driver prints the
// count line and the statistics first.
int search_exit_status();
