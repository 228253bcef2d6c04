// The primes the search holds whose results are not in yet: those of each
// worker's group being collected (group_buffer.h) and those the plan's
// device walk holds (the OpenCL launches). The driver reads the lowest of
// them for the point below which every result is in (driver/progress.h).
#pragma once
#include <atomic>
#include <cstdint>

constexpr int pending_workers = 128;

// The lowest prime of each worker's group, 0 while it holds none (as at
// the start), is kept in one slot per worker index (search_session's
// group_pending). It is stored by the worker with release after the primes
// it held went on (the group ran, or its primes are in a launch), so that
// a reader that sees a group emptied sees what became of its primes.
// p: the group's lowest prime, or 0 when it holds none; slot: the worker's,
// or null for a worker without one.
inline void pending_set(std::atomic<uint64_t>* slot, uint64_t p) {
    if (slot) slot->store(p, std::memory_order_release);
}
