// Batch hooks of the Proth/Riesel form: every batch goes to proth_kernel.
#include "kernels/kernels.h"
#include "search/batch.h"
#include "search/search.h"

void search_batch(int, const uint64_t* primes) { proth_kernel(primes, 6); }

void search_flush(int, const uint64_t* primes, int count) {
    if (count <= 0) return;
    uint64_t batch[6];
    int live = batch_pad(primes, count, batch);
    proth_kernel(batch, live);
}
