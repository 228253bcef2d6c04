// What the discrete-log kernels (kernels/dlog.h) get from the search: the
// number of distinct k it can report, and the targets (those k and the
// classes of n that can hold a reportable candidate), made on the kernel
// plan's request.
#pragma once
#include <cstdint>
#include <vector>

#include "kernels/dlog.h"

struct search_session;

// The targets and the tables they point into, made once per run.
struct dlog_target_store {
    std::vector<dlog_k> ks;
    std::vector<dlog_class> classes;
    dlog_index index;
    dlog_targets t{};
    bool made = false;
};

// Distinct odd k of the grid (range search) or of the input file's terms
// the candidate check can pass. For an input file whose k grid spans more
// than dlog_counted_span indices this is the count of odd grid k instead
// (an upper bound), and for one with more than dlog_k_count_cap distinct k
// some count above the cap, so that no large table is scanned for a search
// the discrete-log kernels cannot win.
constexpr uint64_t dlog_counted_span = 1u << 16;
constexpr uint64_t dlog_k_count_cap = 4096;
uint64_t search_dlog_k_count(const search_session& session);

// The targets from the final search parameters of the session (the
// context, a search_session): made once, kept in the session for the run.
const dlog_targets* search_dlog_targets(void* session);
