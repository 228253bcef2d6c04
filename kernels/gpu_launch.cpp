// The workers' side of the device walk (gpu.h), whatever the GPU API: one
// submitter for the device, whatever the number of workers. Every worker
// hands its groups of primes to it; it gathers the primes of all workers
// into launches of info.launch primes (sized to fill the device,
// gpu_device.cpp) and keeps two launch slots, each with its own queue and
// walk in the driver:
// while the device walks one, the workers fill the other. A slot holds the
// primes alone (the device computes their start residues). The submitter
// is a lock, not a thread: the worker whose group fills a slot queues it,
// and a worker that finds no slot to fill takes the results of the oldest
// queued one, while the device walks the next. One thread at a time takes
// results, oldest launch first, so launches finish in the order they were
// queued.
//
// Results: after a round only its hit counter is read back, then the used
// part of the hit buffer. Every hit is checked and verified on the host
// with exact arithmetic (walk_hit_solutions, the test the vector walks'
// hits get, for each of the six-prime kernels' blocks a device block
// meets) before the sink of the worker whose prime it is sees it, so a
// faulty device can lose speed but never write a false factor. A launch
// whose hits overflow the hit buffer is walked again from the lowest block
// where a prime could not store its hits (each prime stores only the hits
// it has not stored before), until every hit is stored. Within one round
// the solutions go on in the six-prime kernels' order (by batch, then
// block, then prime) of the launch's primes.
//
// Checkpoints: the drain (search_flush, at every checkpoint rendezvous and
// at the worker's end) queues the slot that holds the worker's latest
// primes if it is still being filled, and waits until every launch up to
// that one has handed on its solutions (taking results itself when no
// other thread is), so every prime a worker has taken is reported before a
// checkpoint is written. Each prime is in exactly one launch, and each
// launch's hits are handed on once: nothing is lost or repeated.
//
// Every call of the driver into its runtime passes the runtime gate
// (gpu_gate.h), so that the thread that ends the process finds no other
// inside the runtime; and the lowest prime of the launches not yet handed
// on is published for the status line's position (gpu_pending_low).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/host.h"
#include "kernels/arith.h"
#include "kernels/group.h"
#include "kernels/gpu.h"
#include "kernels/kernels.h"
#include "kernels/plan.h"
#include "platform/ending.h"
#include "util/xalloc.h"

// The primes of a launch from index first on (up to the next owner's) came
// from a worker that hands its solutions to sink.
struct gpu_owner {
    uint32_t first;
    solution_sink sink;
};

enum class gpu_slot_state { free, filling, queued, finishing };

struct gpu_slot {
    void* device = nullptr;  // the driver's slot: queue, walk, buffers
    uint64_t* host_primes = nullptr;  // launch entries
    gpu_hit* host_hits = nullptr;  // after sorting, tag is the report order key
    uint32_t found[2] = {};  // the counter after a round: hits stored, lowest walk index not stored
    uint32_t first = 0;      // the walk index the last round started from
    uint32_t count = 0;          // primes in the slot
    uint64_t number = 0;         // the launch's place in the order of launches, from 1
    gpu_slot_state state = gpu_slot_state::free;
    std::vector<gpu_owner> owners;
    uint64_t low = UINT64_MAX;  // lowest prime in the slot
};

struct gpu_submitter {
    std::mutex lock;
    std::condition_variable changed;  // a slot became free, or a launch handed on its solutions
    bool ready = false;
    bool twin = false;
    uint32_t negate = 0;  // the start residue of the Riesel sign is negated
    kernel_params kp;
    gpu_slot slot[2];
    uint64_t next_number = 1;  // number of the next launch to fill
    uint64_t done = 0;         // every launch up to this one has handed on its solutions
    bool finishing = false;    // a thread is taking a launch's results
    // SIEVE_TEST_OPENCL_FAIL_LAUNCH=N: the wait for launch N fails as it
    // would on a lost device, for the tests of an error that ends the
    // process while other workers are inside the runtime (0: none).
    uint64_t fail_launch = 0;
    // The lowest prime of the launches not yet handed on, UINT64_MAX for
    // none: stored under the lock with release after every change of a
    // slot, so that a reader that sees it above a prime sees that prime's
    // solutions handed on (gpu_pending_low).
    std::atomic<uint64_t> held_low{UINT64_MAX};
};

namespace {

// Under the lock.
void publish_low(gpu_submitter& s) {
    uint64_t low = UINT64_MAX;
    for (const gpu_slot& l : s.slot) low = std::min(low, l.low);
    s.held_low.store(low, std::memory_order_release);
}

// The launch that holds this worker's latest primes; its drain waits for it.
thread_local uint64_t thread_launch = 0;

// Under the lock, at the first group: the slots' queues, walks and buffers.
void make_ready(const gpu_run& r, const kernel_params& kp, bool twin) {
    gpu_submitter& s = *r.submitter;
    if (s.ready) return;
    const gpu_device_info& d = r.info;
    s.kp = kp;
    s.twin = twin;
    s.negate = !twin && kp.search_sign == 1;
    const char* fail = getenv("SIEVE_TEST_OPENCL_FAIL_LAUNCH");
    if (fail && atoll(fail) > 0) s.fail_launch = (uint64_t)atoll(fail);
    for (gpu_slot& l : s.slot) {
        l.device = r.driver->slot_make(r.self, twin, d.launch, d.hit_capacity);
        l.host_primes = static_cast<uint64_t*>(xmalloc(sizeof(uint64_t) * d.launch));
        l.host_hits = static_cast<gpu_hit*>(xmalloc(sizeof(gpu_hit) * d.hit_capacity));
    }
    s.ready = true;
}

// Queues one round of the walk on slot l from walk index first (0 = the
// bottom block): the counter is reset, every prime walks from there to the
// top block and stores the hits it has not stored yet, and the counter
// comes back. Only the thread that owns the slot's state calls it (the
// lock's holder for a filling slot, the results' taker for its slot).
void queue_round(const gpu_run& r, gpu_slot& l, uint32_t first) {
    const gpu_device_info& d = r.info;
    gpu_round round{};
    round.count = l.count;
    round.first = first;
    round.last = d.dlast;
    // The exponent of the round's first block, dlast - first from the top.
    round.exponent = d.bottom + first * d.dstep;
    round.negate = r.submitter->negate;
    round.capacity = d.hit_capacity;
    // Every launch has the same size, the full one (items past count end
    // at once): runtimes that specialise a kernel for each launch size
    // then build and keep a single variant.
    const size_t items = ((size_t)d.launch + d.lanes - 1) / d.lanes;
    round.global = (items + d.local - 1) / d.local * d.local;
    round.local = d.local;
    l.first = first;
    r.driver->slot_enqueue(l.device, round, l.found);
}

// Under the lock: uploads the filling slot l and queues its first round,
// from the bottom block.
void queue_slot(const gpu_run& r, gpu_slot& l) {
    r.driver->slot_write(l.device, l.host_primes, l.count);
    queue_round(r, l, 0);
    l.state = gpu_slot_state::queued;
}

// The sink of the worker that handed over the launch's prime item.
const solution_sink& sink_of(const gpu_slot& l, uint32_t item) {
    auto after = std::upper_bound(l.owners.begin(), l.owners.end(), item,
                                  [](uint32_t i, const gpu_owner& o) { return i < o.first; });
    return (after - 1)->sink;
}

// Hands on the solutions of a device hit: prime p, device block dblock
// (0 the top one), x the residue at its start. Where device blocks are the
// six-prime kernels' blocks, the hit is theirs; otherwise each of their
// blocks that the device block meets (one or two) gets its start residue
// from x and their exact test, and the solutions that lie in the device
// block go on, so that every solution comes from exactly one device block.
void device_hit_solutions(const gpu_device_info& d, const kernel_params& kp, const solution_sink& sink, uint64_t p,
                          uint32_t dblock, uint64_t x, bool twin) {
    walk_solution sol[2];
    if (d.dstep == kp.nstep) {
        const int found = walk_hit_solutions(kp, p, dblock, x, twin, sol);
        for (int j = 0; j < found; j++) sink(p, sol[j].k, sol[j].n, sol[j].c);
        return;
    }
    if (x >= p) return;  // only from a faulty device
    const uint32_t nstart = kp.nstart, nstep = kp.nstep;
    const uint32_t from = d.bottom + (d.dlast - dblock) * d.dstep;
    const uint32_t to = std::min(from + d.dstep, nstart + nstep);  // one past the device block
    // Block b of the six-prime kernels starts at nstart - b*nstep; top
    // first, as they report.
    const uint32_t top_block = (nstart + nstep - to) / nstep, low_block = (nstart + nstep - 1 - from) / nstep;
    for (uint32_t b = top_block; b <= low_block; b++) {
        const uint32_t n = nstart - b * nstep;
        uint64_t xb = x;
        if (n <= from) {
            xb = (uint64_t)(((unsigned __int128)x << (from - n)) % p);
        } else {
            for (uint32_t j = from; j < n; j++) xb = half_mod(xb, p);
        }
        const int found = walk_hit_solutions(kp, p, b, xb, twin, sol);
        for (int j = 0; j < found; j++)
            if (sol[j].n >= from && sol[j].n < to) sink(p, sol[j].k, sol[j].n, sol[j].c);
    }
}

// Without the lock, by the one thread taking results: waits for slot l's
// rounds and hands on their solutions.
void finish_slot(const gpu_run& r, gpu_slot& l) {
    const gpu_device_info& d = r.info;
    const gpu_submitter& s = *r.submitter;
    const kernel_params& kp = s.kp;
    for (;;) {
        r.driver->slot_wait(l.device, l.number == s.fail_launch);
        const uint32_t n = l.found[0] < d.hit_capacity ? l.found[0] : d.hit_capacity;
        if (n) r.driver->slot_read(l.device, l.host_hits, n);
        // A hit naming a prime or block outside the launch can only come
        // from a faulty device: it is dropped, and the verification below
        // keeps any other fault from reaching the factors file.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t item = (uint32_t)(l.host_hits[i].tag >> 32), block = (uint32_t)l.host_hits[i].tag;
            if (item >= l.count || block > d.dlast) continue;
            l.host_hits[kept].tag = ((uint64_t)(item / 6) << 33) | ((uint64_t)block << 3) | (item % 6);
            l.host_hits[kept++].x = l.host_hits[i].x;
        }
        std::sort(l.host_hits, l.host_hits + kept, [](const gpu_hit& a, const gpu_hit& b) { return a.tag < b.tag; });
        for (uint32_t i = 0; i < kept; i++) {
            const uint64_t tag = l.host_hits[i].tag;
            const uint32_t item = (uint32_t)(tag >> 33) * 6 + (uint32_t)(tag & 7);
            const uint32_t block = (uint32_t)(tag >> 3) & 0x3FFFFFFF;
            device_hit_solutions(d, kp, sink_of(l, item), l.host_primes[item], block, l.host_hits[i].x, s.twin);
        }
        if (l.found[1] == ~0u) break;
        // A round stores at least one hit (the buffer holds a block's hits
        // of one item) and leaves nothing before its start: anything else
        // is a faulty device, on which walking again would not progress.
        if (n == 0 || l.found[1] < l.first) {
            char line[400];
            snprintf(line, sizeof line, "the device walk on %s reports a full hit buffer without progress", d.name);
            gpu_fail(r.driver->family, line);
        }
        // The buffer overflowed: the next round walks from the lowest
        // block whose hits were not stored.
        queue_round(r, l, l.found[1]);
    }
}

// Under the lock: takes the results of the oldest queued launch, unless
// another thread is taking results or none is queued; returns whether it
// did. The lock is released while the device is waited for.
bool finish_oldest(const gpu_run& r, std::unique_lock<std::mutex>& held) {
    gpu_submitter& s = *r.submitter;
    if (s.finishing) return false;
    gpu_slot* oldest = nullptr;
    for (gpu_slot& l : s.slot)
        if (l.state == gpu_slot_state::queued && (!oldest || l.number < oldest->number)) oldest = &l;
    if (!oldest) return false;
    s.finishing = true;
    oldest->state = gpu_slot_state::finishing;
    held.unlock();
    finish_slot(r, *oldest);
    held.lock();
    // Launches are queued in the order of their numbers and finished one at
    // a time, oldest first: every launch up to this one is done.
    s.done = oldest->number;
    oldest->state = gpu_slot_state::free;
    oldest->count = 0;
    oldest->owners.clear();
    oldest->low = UINT64_MAX;
    publish_low(s);
    s.finishing = false;
    s.changed.notify_all();
    return true;
}

// Under the lock: the slot being filled, or a free one made the filling
// slot of the next launch, or (none being free) after the results of the
// oldest launch were taken or another thread took them.
gpu_slot& filling_slot(const gpu_run& r, std::unique_lock<std::mutex>& held) {
    gpu_submitter& s = *r.submitter;
    for (;;) {
        for (gpu_slot& l : s.slot)
            if (l.state == gpu_slot_state::filling) return l;
        for (gpu_slot& l : s.slot)
            if (l.state == gpu_slot_state::free) {
                l.state = gpu_slot_state::filling;
                l.number = s.next_number++;
                return l;
            }
        if (!finish_oldest(r, held)) s.changed.wait(held);
    }
}

// The live primes of nbatch batches of six, appended to the filling slot
// l for the worker whose sink is sink.
void pack_primes(gpu_submitter& s, gpu_slot& l, const solution_sink& sink, const uint64_t* primes, int nbatch,
                 int live) {
    const int n = 6 * (nbatch - 1) + live;
    if (l.owners.empty() || l.owners.back().sink.found != sink.found || l.owners.back().sink.ctx != sink.ctx)
        l.owners.push_back({l.count, sink});
    memcpy(l.host_primes + l.count, primes, sizeof(uint64_t) * n);
    l.count += n;
    if (primes[0] < l.low) {
        l.low = primes[0];
        publish_low(s);
    }
}

void add_group(const kernel_plan& plan, const kernel_params& kp, const solution_sink& sink, const uint64_t* primes,
               int nbatch, int live, bool twin) {
    const gpu_run& r = *static_cast<const gpu_run*>(plan.device);
    gpu_submitter& s = *r.submitter;
    std::unique_lock<std::mutex> held(s.lock);
    make_ready(r, kp, twin);
    gpu_slot& l = filling_slot(r, held);
    pack_primes(s, l, sink, primes, nbatch, live);
    thread_launch = l.number;
    if (l.count + group_primes > r.info.launch) queue_slot(r, l);
}

}  // namespace

gpu_submitter* gpu_submitter_make() { return new gpu_submitter; }

void gpu_proth_group(const kernel_params& kp, const solution_sink& sink, const kernel_plan& plan,
                     const uint64_t* primes, int nbatch, int live) {
    add_group(plan, kp, sink, primes, nbatch, live, false);
}
void gpu_twin_group(const kernel_params& kp, const solution_sink& sink, const kernel_plan& plan,
                    const uint64_t* primes, int nbatch, int live) {
    add_group(plan, kp, sink, primes, nbatch, live, true);
}

uint64_t gpu_pending_low(const kernel_plan& plan) {
    return static_cast<const gpu_run*>(plan.device)->submitter->held_low.load(std::memory_order_acquire);
}

void gpu_drain(const kernel_plan& plan, const kernel_params&, const solution_sink&) {
    const uint64_t mine = thread_launch;
    if (!mine) return;
    const gpu_run& r = *static_cast<const gpu_run*>(plan.device);
    gpu_submitter& s = *r.submitter;
    std::unique_lock<std::mutex> held(s.lock);
    for (gpu_slot& l : s.slot)
        if (l.state == gpu_slot_state::filling && l.number == mine) queue_slot(r, l);
    while (s.done < mine)
        if (!finish_oldest(r, held)) s.changed.wait(held);
}
