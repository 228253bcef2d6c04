// Batch hooks of the twin form. With the x87 kernel every batch
// goes straight to twin_kernel; with the vector walk the batches of a
// thread are grouped (group_buffer.h) and run eight at a time.
#include "kernels/dispatch.h"
#include "kernels/kernels.h"
#include "search/batch.h"
#include "search/group_buffer.h"
#include "search/search.h"

void search_batch(int, const uint64_t* primes) {
    if (kernel_path.twin_group)
        group_add_batch(kernel_path.twin_group, primes);
    else
        twin_kernel(primes, 6);
}

void search_flush(int, const uint64_t* primes, int count) {
    if (kernel_path.twin_group) {
        group_flush(kernel_path.twin_group, primes, count);
        if (kernel_path.drain) kernel_path.drain();
        return;
    }
    if (count <= 0) return;
    uint64_t batch[6];
    int live = batch_pad(primes, count, batch);
    twin_kernel(batch, live);
}
