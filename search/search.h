// The search hooks: the only interface between the run driver and the
// search part (options, initialisation, kernels, factor reporting).
#pragma once
#include <cstdint>
#include <cstdio>

// Codes of the search options that have a long name only.
constexpr int search_code_remaining = 257;   // --remaining=FILE
constexpr int search_code_apply_only = 258;  // --apply-only
constexpr int search_code_device = 259;      // --device=PLATFORM:DEVICE (OpenCL)
constexpr int search_code_launch = 260;      // --launch=N (OpenCL)

void search_banner();
void search_help();
// Same shape and result codes as driver_parse_option.
int search_parse_option(int code, const char* value, const char* source);
void search_init();
// Reads the search line of a checkpoint; non-zero when it is valid.
int search_read_checkpoint(FILE* f);
// Flushes the factors file, then writes the search line of a checkpoint.
void search_write_checkpoint(FILE* f);
// Undoes what search_read_checkpoint restored, for a checkpoint that the
// driver discards after the search line was read.
void search_discard_checkpoint();
// Number of factors that could not be written to the factors file so far.
uint64_t search_unsaved_factors();
void search_thread_init(int thread);
// Exactly 6 ascending primes.
void search_batch(int thread, const uint64_t* primes);
// 0 .. 5 (or 6) ascending primes; count 0 does nothing.
void search_flush(int thread, const uint64_t* primes, int count);
void search_thread_fini(int thread);
void search_fini(uint64_t p);
