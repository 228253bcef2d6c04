// Batch hooks of the Proth/Riesel form. With the six-prime kernels every
// batch goes straight to the plan's proth kernel; with a group runner the
// batches of a worker are grouped (group_buffer.h) and run eight at a time.
#include "search/batch.h"
#include "search/group_buffer.h"
#include "search/session.h"

void proth_batch(void* worker, const uint64_t* primes) {
    search_worker& w = *static_cast<search_worker*>(worker);
    const search_kernels& k = w.session->kernels;
    if (k.plan.proth_group)
        group_add_batch(w.group, w.pending, k, k.plan.proth_group, primes);
    else
        k.plan.proth_batch(k.params, k.sink, primes, 6);
}

void proth_flush(void* worker, const uint64_t* primes, int count) {
    search_worker& w = *static_cast<search_worker*>(worker);
    const search_kernels& k = w.session->kernels;
    if (k.plan.proth_group) {
        group_flush(w.group, w.pending, k, k.plan.proth_group, primes, count);
        if (k.plan.drain) k.plan.drain(k.plan, k.params, k.sink);
        return;
    }
    if (count <= 0) return;
    uint64_t batch[6];
    int live = batch_pad(primes, count, batch);
    k.plan.proth_batch(k.params, k.sink, batch, live);
}
