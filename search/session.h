// The search of one run as values: the session (its form, the search
// parameters, the factor report, the remaining file's options, what the
// kernels get, the pending groups, the option values' copies) that a
// program's main makes and hands to every search hook, and the worker
// record each worker thread gets from search_thread_init.
#pragma once
#include <atomic>
#include <cstdint>

#include "files/params.h"
#include "files/remaining.h"
#include "files/report.h"
#include "search/batch.h"
#include "search/candidate.h"
#include "search/dlog_targets.h"
#include "search/form.h"
#include "search/group_buffer.h"
#include "search/pending.h"
#include "util/option_table.h"

// The members the workers only read come first; the factor report (locked
// and written at each factor) and the pending slots (written by each
// worker at each group) start cache lines of their own, so that their
// writes do not evict what the kernels and the candidate check read.
struct search_session {
    const search_form* form = nullptr;
    search_params params;          // set by the options and search_init, then only read
    remaining_options remaining;   // --remaining, --apply-only
    candidate_check check;         // the kernels' sink filters by it (set by search_init)
    search_kernels kernels;
    dlog_target_store dlog;        // the discrete-log kernels' targets, once made
    alignas(64) factor_report report;  // opened by search_init
    // The lowest prime of each worker's group (search/pending.h).
    alignas(64) std::atomic<uint64_t> group_pending[pending_workers] = {};
    // Copies of path values that came from the configuration file, whose
    // line buffer is reused; a later copy replaces (and frees) the earlier
    // one.
    alignas(64) char* input_path_copy = nullptr;
    char* factors_path_copy = nullptr;
    char* remaining_path_copy = nullptr;
    // The search's option groups: its own table (with the session as its
    // values), the kernels' device options (with kernels.device, which
    // search_init hands to the plan) and the form's (the session).
    option_group option_groups[3];
};

// Aligned to cache lines, so that no two workers' records share one.
struct alignas(64) search_worker {
    search_session* session = nullptr;
    group_buffer group;
    std::atomic<uint64_t>* pending = nullptr;  // the worker's slot of group_pending, or null
};

// Starts the session of a run of form: the residue grid at the form's
// defaults (which the options may change) and the option groups.
void search_session_start(search_session& session, const search_form& form);
