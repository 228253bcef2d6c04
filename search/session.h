// The search of one run as values: the session (its form, what the kernels
// get, the pending groups, the option values' copies) that a program's
// main makes and hands to every search hook, and the worker record each
// worker thread gets from search_thread_init.
#pragma once
#include <atomic>
#include <cstdint>

#include "search/batch.h"
#include "search/form.h"
#include "search/group_buffer.h"
#include "search/params.h"
#include "search/pending.h"
#include "util/option_table.h"

struct search_session {
    const search_form* form = nullptr;
    search_kernels kernels;
    // The lowest prime of each worker's group (search/pending.h).
    std::atomic<uint64_t> group_pending[pending_workers] = {};
    // Copies of path values that came from the configuration file, whose
    // line buffer is reused; a later copy replaces (and frees) the earlier
    // one.
    char* input_path_copy = nullptr;
    char* factors_path_copy = nullptr;
    char* remaining_path_copy = nullptr;
    // The search's option groups: its own table and the form's, both with
    // the session as their values.
    option_group option_groups[2];
};

struct search_worker {
    search_session* session = nullptr;
    group_buffer group;
    std::atomic<uint64_t>* pending = nullptr;  // the worker's slot of group_pending, or null
};

// Starts the session of a run of form: the residue grid at the form's
// defaults (which the options may change) and the option groups.
void search_session_start(search_session& session, const search_form& form);

// The search parameters the session's options and set-up fill.
search_params& session_params(search_session& session);
