// The worker loop: takes chunks from the prime sieve, extracts the primes
// of each chunk's bitmap, hands them to the search six at a time, keeps a
// private count and sum, and parks at a checkpoint rendezvous when the
// main thread asks for one.
#include "driver/worker.h"

#include <cstdint>
#include <cstdio>

#include "driver/progress.h"
#include "driver/run_state.h"
#include "driver/settings.h"
#include "platform/ending.h"
#include "search/search.h"
#include "sieve/sieve.h"

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

}  // namespace

void worker_main(int index) {
    // Not printed once another thread has begun to end the process: this
    // one then waits for the end instead.
    char starting[32];
    snprintf(starting, sizeof starting, "Thread %d starting\n", index);
    ending_print(starting);
    prime_sieve* const sieve = run.sieve;
    const uint32_t chunk_words = sieve_chunk_words(sieve);
    const uint64_t pmax = settings.pmax;
    worker_record& record = run.records[index];
    search_thread_init(index);

    uint64_t batch[6];
    int fill = 0;
    uint64_t count = 0, sum = 0;
    uint64_t last_start = 0;

    if (!run.stop_requested.load(relaxed)) {
        for (;;) {
            // Published before the chunk is asked for, so that the chunk
            // is never out of the sieve without being counted here.
            progress_hold(index, fill ? batch[0] : sieve_position(sieve));
            const uint64_t* chunk = nullptr;
            const uint64_t start = sieve_get_chunk(sieve, &chunk);
            last_start = start;
            if (start >= pmax) break;
            // Bit j of word w stands for start + 2 * (64 * w + j).
            for (uint32_t w = 0; w < chunk_words; w++) {
                uint64_t bits = chunk[w];
                const uint64_t base = start + 128 * static_cast<uint64_t>(w);
                while (bits) {
                    const uint64_t p = base + 2 * static_cast<uint64_t>(__builtin_ctzll(bits));
                    bits &= bits - 1;
                    count++;
                    sum += p;
                    batch[fill++] = p;
                    if (fill == 6) {
                        search_batch(batch);
                        fill = 0;
                    }
                }
            }
            sieve_release_chunk(sieve, start);
            if (run.checkpoint_requested.load(relaxed)) {
                // Every prime taken so far is tested before the checkpoint
                // is written; the records then hold exactly those primes.
                search_flush(batch, fill);
                fill = 0;
                record.count = count;
                record.sum = sum;
                sem_post(&run.arrived_sem);
                sem_wait_retry(&run.resume_sem);
            }
            if (run.stop_requested.load(relaxed)) break;
            // Another thread is ending the process on an error: this one
            // takes no more work and waits for the end.
            if (ending_started()) ending_wait();
        }
    }

    search_flush(batch, fill);
    progress_release(index);
    record.count = count;
    record.sum = sum;
    search_thread_fini();
    fprintf(stderr, last_start < pmax ? "\nThread %d interrupted" : "\nThread %d completed",
            index);
    run.worker_finished.store(true, relaxed);
    // Counts as this worker's arrival at a rendezvous that may be going on.
    sem_post(&run.arrived_sem);
    pthread_mutex_lock(&run.rendezvous_lock);
    record.done = true;
    pthread_cond_signal(&run.worker_done_cond);
    pthread_mutex_unlock(&run.rendezvous_lock);
}

void* worker_entry(void* arg) {
    worker_main(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
    return nullptr;
}
