// The state of one run, shared by the driver's main thread, its workers
// and the checkpoint file code: where the run started, the totals of
// earlier runs, the per-worker records and published primes, the
// stop/checkpoint flags and the rendezvous objects. driver_run makes one
// and hands it down with the settings and the search (run_context).
#pragma once
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "sieve/prime_table.h"

struct prime_sieve;
struct run_settings;
struct search_api;

constexpr int max_workers = 128;

// One per worker: written by the worker only at a rendezvous and at its
// end, read by the main thread only while the worker is parked or after it
// has ended. done is set under rendezvous_lock.
struct worker_record {
    uint64_t count = 0;
    uint64_t sum = 0;
    bool done = false;
};

struct run_state {
    uint64_t start_p = 0;          // first number of this run, odd
    uint64_t base_count = 0;       // primes of earlier runs (from the checkpoint)
    uint64_t base_sum = 0;         // their sum mod 2^64
    char* checkpoint_name = nullptr;
    prime_table primes{};          // the sieving primes of the sieve, from start-up to close
    prime_sieve* sieve = nullptr;
    worker_record records[max_workers];

    // Flags set by one side and polled by the other without a lock (on a
    // cache line of their own, apart from what the workers write). The
    // signal handlers set stop_requested (platform/signals.h).
    alignas(64) std::atomic<bool> stop_requested{false};
    std::atomic<bool> checkpoint_requested{false};
    std::atomic<bool> worker_finished{false};

    // The lowest prime each worker may still hand to the search, 0 when it
    // holds none, and the highest results position given so far
    // (driver/progress.h).
    alignas(64) std::atomic<uint64_t> held[max_workers] = {};
    std::atomic<uint64_t> reached{0};

    // Set after a checkpoint write that failed and was reported; cleared
    // by one that succeeds (driver/checkpoint.h).
    alignas(64) bool checkpoint_write_failed = false;

    pthread_mutex_t rendezvous_lock;
    pthread_cond_t worker_done_cond;
    sem_t arrived_sem;
    sem_t resume_sem;
};

// What the driver's parts read of the run: its settings, its state and
// the search it runs.
struct run_context {
    run_settings& settings;
    run_state& state;
    const search_api& search;
};

// sem_wait that repeats the wait when a signal interrupts it, so that a
// signal neither counts as a post nor lets a waiter through early.
void sem_wait_retry(sem_t* sem);
