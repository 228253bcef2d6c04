// The search as the run driver sees it: the search's record and the hooks
// the driver calls on it, filled by the program's main (the search of one
// form, search_binding.cpp) or by a test's probe search. The driver itself
// defines and calls no search function.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>

#include "search/run_args.h"
#include "util/option_table.h"

struct search_api {
    void* search = nullptr;      // the search's record, first argument of every hook but the worker ones
    const char* program = "";    // "marlok" or "gemlok": names in texts
    const char* prefix = "";     // file prefix: "mk" or "gk"
    // The search's option groups, joined after the driver's own: in each
    // help block and in the scanner's order the driver's entries come
    // first, then those of each group in turn.
    std::span<const option_group> options;

    void (*banner)(void* search) = nullptr;
    // A non-option argument: 0 accepted (and ignored), -1 malformed, -2
    // out of range, anything else refused without a message. Null: every
    // one is accepted.
    int (*operand)(void* search, const char* value) = nullptr;
    // False when the run sieves nothing (--apply-only): the driver then
    // neither checks nor mentions the prime range.
    bool (*sieves)(void* search) = nullptr;
    // For a run without -p: the sieve depth the input file records, or 0.
    uint64_t (*input_depth)(void* search) = nullptr;
    void (*init)(void* search, const search_run_args& args) = nullptr;

    // The search line of a checkpoint: read (non-zero when valid), write
    // (after flushing the factors file), and undo what a read restored.
    int (*read_checkpoint)(void* search, FILE* f) = nullptr;
    void (*write_checkpoint)(void* search, FILE* f) = nullptr;
    void (*discard_checkpoint)(void* search) = nullptr;
    // Factors that could not be written to the factors file so far.
    uint64_t (*unsaved_factors)(void* search) = nullptr;
    // Factors reported since the range was started.
    uint64_t (*factor_count)(void* search) = nullptr;
    // The driver's function for the point below which every prime's results
    // are in, with its context: given once, before the workers start.
    void (*set_results_position)(void* search, uint64_t (*position)(const void* context), const void* context) = nullptr;
    // With an input file: the results position and the candidates standing
    // at it, read together; false without one.
    bool (*candidates_left)(void* search, uint64_t* p, uint64_t* left) = nullptr;
    // The lowest prime the search holds whose results are not all in, or
    // UINT64_MAX; workers: how many workers the run has. Any thread.
    uint64_t (*pending_low)(void* search, int workers) = nullptr;
    // A stop rule ended the run at p (before fini).
    void (*stop_at)(void* search, uint64_t p) = nullptr;

    // Each worker thread's first call: returns the worker's own record,
    // handed to the three hooks that follow on that thread.
    void* (*thread_init)(void* search, int worker) = nullptr;
    // Exactly 6 ascending primes.
    void (*batch)(void* worker, const uint64_t* primes) = nullptr;
    // 0 .. 6 ascending primes; count 0 runs only what is collected.
    void (*flush)(void* worker, const uint64_t* primes, int count) = nullptr;
    void (*thread_fini)(void* worker) = nullptr;

    void (*fini)(void* search, uint64_t p) = nullptr;
    // After fini: 0, or the status the run ends with although its range is
    // done.
    int (*exit_status)(void* search) = nullptr;
};
