// Per-worker collection of six-prime batches into groups for the plan's
// group runner (the vector walks, the OpenCL launches). A form's batch
// hook appends a batch and runs the group when it holds eight; its flush
// hook appends its partial batch (padded like any flushed batch, with its
// live count) and always runs what is collected, so that a checkpoint
// covers every prime handed over.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

#include "kernels/group.h"
#include "search/batch.h"
#include "search/pending.h"

struct group_buffer {
    uint64_t primes[group_primes];
    int batches = 0;
};

// The lowest prime a group holds is published in the worker's pending
// slot while it holds any (search/pending.h): the first of its first
// batch, the primes ascending.
inline void group_add_batch(group_buffer& g, std::atomic<uint64_t>* pending, const search_kernels& k,
                            group_runner run, const uint64_t* primes) {
    if (g.batches == 0) pending_set(pending, primes[0]);
    memcpy(g.primes + 6 * g.batches, primes, 6 * sizeof(uint64_t));
    if (++g.batches == group_batches) {
        g.batches = 0;
        run(k.params, k.sink, k.plan, g.primes, group_batches, 6);
        pending_set(pending, 0);
    }
}

inline void group_flush(group_buffer& g, std::atomic<uint64_t>* pending, const search_kernels& k, group_runner run,
                        const uint64_t* primes, int count) {
    int live = 6;
    if (count > 0) {
        if (g.batches == 0) pending_set(pending, primes[0]);
        live = batch_pad(primes, count, g.primes + 6 * g.batches++);
    }
    if (g.batches == 0) return;
    const int n = g.batches;
    g.batches = 0;
    run(k.params, k.sink, k.plan, g.primes, n, live);
    pending_set(pending, 0);
}
