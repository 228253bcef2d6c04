// The primes the search holds whose results are not in yet: those of each
// worker's group being collected (group_buffer.h) and those the plan's
// device walk holds (the OpenCL launches). The driver reads the lowest of
// them for the point below which every result is in (driver/progress.h).
#pragma once
#include <atomic>
#include <cstdint>

constexpr int pending_workers = 128;

// Lowest prime of each worker's group, 0 while it holds none (as at the
// start). Stored by the worker with release after the primes it held went
// on (the group ran, or its primes are in a launch), so that a reader
// that sees a group emptied sees what became of its primes.
inline std::atomic<uint64_t> group_pending[pending_workers];

// The calling worker's index (search_thread_init), -1 in other threads.
inline thread_local int pending_worker = -1;

// p: the group's lowest prime, or 0 when it holds none.
inline void pending_set(uint64_t p) {
    if (pending_worker >= 0) group_pending[pending_worker].store(p, std::memory_order_release);
}
