// Batch hooks of the twin form. With the six-prime kernels every batch
// goes straight to the plan's twin kernel; with a group runner the
// batches of a thread are grouped (group_buffer.h) and run eight at a
// time. The twin kernels have no small-p walk: a range with nstep <= 2
// ends the run at its first batch, before any factor is written.
#include "search/batch.h"
#include "search/group_buffer.h"
#include "search/search.h"
#include "util/message.h"

namespace {

inline void require_big_step(const search_kernels& k) {
    if (k.params.nstep <= 2) search_fail(1, "Error: twin searching not implemented for such a small P.\n");
}

}  // namespace

void search_batch(const uint64_t* primes) {
    const search_kernels& k = kernels;
    require_big_step(k);
    if (k.plan.twin_group)
        group_add_batch(k, k.plan.twin_group, primes);
    else
        k.plan.twin_batch(k.params, k.sink, primes, 6);
}

void search_flush(const uint64_t* primes, int count) {
    const search_kernels& k = kernels;
    if (count > 0) require_big_step(k);
    if (k.plan.twin_group) {
        group_flush(k, k.plan.twin_group, primes, count);
        if (k.plan.drain) k.plan.drain(k.plan, k.params, k.sink);
        return;
    }
    if (count <= 0) return;
    uint64_t batch[6];
    int live = batch_pad(primes, count, batch);
    k.plan.twin_batch(k.params, k.sink, batch, live);
}
