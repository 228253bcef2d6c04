// Batch hooks of the twin form. With the six-prime kernels every batch
// goes straight to the plan's twin kernel; with a group runner the
// batches of a worker are grouped (group_buffer.h) and run eight at a
// time. The twin kernels have no small-p walk: a range with nstep <= 2
// ends the run at its first batch, before any factor is written.
#include "search/batch.h"
#include "search/group_buffer.h"
#include "search/session.h"
#include "util/message.h"

namespace {

inline void require_big_step(const search_kernels& k) {
    if (k.params.nstep <= 2) search_fail(1, "Error: twin searching not implemented for such a small P.\n");
}

}  // namespace

void twin_batch(void* worker, const uint64_t* primes) {
    search_worker& w = *static_cast<search_worker*>(worker);
    const search_kernels& k = w.session->kernels;
    require_big_step(k);
    if (k.plan.twin_group)
        group_add_batch(w.group, w.pending, k, k.plan.twin_group, primes);
    else
        k.plan.twin_batch(k.params, k.sink, primes, 6);
}

void twin_flush(void* worker, const uint64_t* primes, int count) {
    search_worker& w = *static_cast<search_worker*>(worker);
    const search_kernels& k = w.session->kernels;
    if (count > 0) require_big_step(k);
    if (k.plan.twin_group) {
        group_flush(w.group, w.pending, k, k.plan.twin_group, primes, count);
        if (k.plan.drain) k.plan.drain(k.plan, k.params, k.sink);
        return;
    }
    if (count <= 0) return;
    uint64_t batch[6];
    int live = batch_pad(primes, count, batch);
    k.plan.twin_batch(k.params, k.sink, batch, live);
}
