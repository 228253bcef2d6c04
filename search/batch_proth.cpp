// Batch hooks of the Proth/Riesel form. With the six-prime kernels every
// batch goes straight to the plan's proth kernel; with a group runner the
// batches of a thread are grouped (group_buffer.h) and run eight at a time.
#include "search/batch.h"
#include "search/group_buffer.h"
#include "search/search.h"

void search_batch(const uint64_t* primes) {
    const search_kernels& k = kernels;
    if (k.plan.proth_group)
        group_add_batch(k, k.plan.proth_group, primes);
    else
        k.plan.proth_batch(k.params, k.sink, primes, 6);
}

void search_flush(const uint64_t* primes, int count) {
    const search_kernels& k = kernels;
    if (k.plan.proth_group) {
        group_flush(k, k.plan.proth_group, primes, count);
        if (k.plan.drain) k.plan.drain(k.plan, k.params, k.sink);
        return;
    }
    if (count <= 0) return;
    uint64_t batch[6];
    int live = batch_pad(primes, count, batch);
    k.plan.proth_batch(k.params, k.sink, batch, live);
}
