// The workers' side of the OpenCL device walk: one submitter for the
// device, whatever the number of workers. Every worker hands its groups of
// primes to it; it gathers the primes of all workers into launches of
// opencl_run.launch primes (sized to fill the device, opencl_device.cpp)
// and keeps two launch slots, each with its own command queue and kernel:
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
// Every OpenCL call passes the runtime gate (opencl_gate.h), so that the
// thread that ends the process finds no other inside the runtime; and the
// lowest prime of the launches not yet handed on is published for the
// status line's position (opencl_pending_low).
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
#include "kernels/kernels.h"
#include "kernels/opencl_device.h"
#include "kernels/opencl_gate.h"
#include "platform/ending.h"
#include "util/xalloc.h"

namespace {

struct device_hit {
    uint64_t tag;  // (item << 32) | block; after sorting, the report order key
    uint64_t x;    // the residue at the block start
};

// The primes of a launch from index first on (up to the next owner's) came
// from a worker that hands its solutions to sink.
struct owner {
    uint32_t first;
    solution_sink sink;
};

enum class slot_state { free, filling, queued, finishing };

struct launch_slot {
    cl_command_queue queue = nullptr;
    cl_kernel kernel = nullptr;
    cl_mem primes = nullptr, resume = nullptr, counter = nullptr, hits = nullptr;
    uint64_t* host_primes = nullptr;  // launch entries
    device_hit* host_hits = nullptr;
    cl_uint found[2] = {};  // the counter after a round: hits stored, lowest walk index not stored
    cl_uint first = 0;      // the walk index the last round started from
    cl_event counted = nullptr;  // the round's counter read
    uint32_t count = 0;          // primes in the slot
    uint64_t number = 0;         // the launch's place in the order of launches, from 1
    slot_state state = slot_state::free;
    std::vector<owner> owners;
    uint64_t low = UINT64_MAX;  // lowest prime in the slot
};

struct submitter {
    std::mutex lock;
    std::condition_variable changed;  // a slot became free, or a launch handed on its solutions
    bool ready = false;
    bool twin = false;
    cl_uint negate = 0;  // the start residue of the Riesel sign is negated
    kernel_params kp;
    launch_slot slot[2];
    uint64_t next_number = 1;  // number of the next launch to fill
    uint64_t done = 0;         // every launch up to this one has handed on its solutions
    bool finishing = false;    // a thread is taking a launch's results
    // SIEVE_TEST_OPENCL_FAIL_LAUNCH=N: the wait for launch N fails as it
    // would on a lost device, for the tests of an error that ends the
    // process while other workers are inside the runtime (0: none).
    uint64_t fail_launch = 0;
};

// Allocated once and never destroyed: a worker that ends the process after
// a failed OpenCL call may hold the lock while others wait on it.
submitter& device = *new submitter;

// The lowest prime of the launches not yet handed on, UINT64_MAX for none:
// stored under the lock with release after every change of a slot, so
// that a reader that sees it above a prime sees that prime's solutions
// handed on (opencl_pending_low).
std::atomic<uint64_t> held_low{UINT64_MAX};

void publish_low() {
    uint64_t low = UINT64_MAX;
    for (const launch_slot& l : device.slot) low = std::min(low, l.low);
    held_low.store(low, std::memory_order_release);
}

// The launch that holds this worker's latest primes; its drain waits for it.
thread_local uint64_t thread_launch = 0;

const cl_uint zero = 0;
// The counter at the start of a round: no hit stored, no walk index left.
const cl_uint round_start[2] = {0, ~0u};

void check(cl_int err, const char* what) {
    if (err != CL_SUCCESS) opencl_fail(what, err);
}

cl_mem make_buffer(size_t bytes) {
    cl_int err = CL_SUCCESS;
    cl_mem m = in_runtime(cl.CreateBuffer, opencl_run.context, CL_MEM_READ_WRITE, bytes, nullptr, &err);
    if (err != CL_SUCCESS) opencl_fail("clCreateBuffer", err);
    return m;
}

// Under the lock, at the first group: the slots' queues, kernels and buffers.
void make_ready(const kernel_params& kp, bool twin) {
    submitter& s = device;
    if (s.ready) return;
    const opencl_device& d = opencl_run;
    s.kp = kp;
    s.twin = twin;
    s.negate = !twin && kp.search_sign == 1;
    const char* fail = getenv("SIEVE_TEST_OPENCL_FAIL_LAUNCH");
    if (fail && atoll(fail) > 0) s.fail_launch = (uint64_t)atoll(fail);
    for (launch_slot& l : s.slot) {
        cl_int err = CL_SUCCESS;
        l.queue = in_runtime(cl.CreateCommandQueue, d.context, d.device, 0, &err);
        if (err != CL_SUCCESS) opencl_fail("clCreateCommandQueue", err);
        l.kernel = in_runtime(cl.CreateKernel, d.program, twin ? "walk_twin" : "walk_proth", &err);
        if (err != CL_SUCCESS) opencl_fail("clCreateKernel", err);
        l.primes = make_buffer(sizeof(uint64_t) * d.launch);
        l.resume = make_buffer(sizeof(cl_uint) * d.launch);
        l.counter = make_buffer(sizeof l.found);
        l.hits = make_buffer(sizeof(device_hit) * d.hit_capacity);
        l.host_primes = static_cast<uint64_t*>(xmalloc(sizeof(uint64_t) * d.launch));
        l.host_hits = static_cast<device_hit*>(xmalloc(sizeof(device_hit) * d.hit_capacity));
    }
    s.ready = true;
}

// Queues one round of the walk on slot l from walk index first (0 = the
// bottom block): the counter is reset, every prime walks from there to the
// top block and stores the hits it has not stored yet, and the counter
// comes back. Only the thread that owns the slot's state calls it (the
// lock's holder for a filling slot, the results' taker for its slot).
void queue_round(launch_slot& l, cl_uint first) {
    const opencl_device& d = opencl_run;
    const cl_uint count = l.count, last = d.dlast, capacity = d.hit_capacity;
    // The exponent of the round's first block, dlast - first from the top.
    const cl_uint exponent = d.bottom + first * d.dstep;
    l.first = first;
    check(in_runtime(cl.EnqueueWriteBuffer, l.queue, l.counter, CL_FALSE, 0, sizeof round_start, round_start, 0,
                     nullptr, nullptr),
          "clEnqueueWriteBuffer");
    cl_kernel k = l.kernel;
    check(in_runtime(cl.SetKernelArg, k, 0, sizeof(cl_mem), &l.primes), "clSetKernelArg");
    check(in_runtime(cl.SetKernelArg, k, 1, sizeof(cl_mem), &l.resume), "clSetKernelArg");
    check(in_runtime(cl.SetKernelArg, k, 2, sizeof count, &count), "clSetKernelArg");
    check(in_runtime(cl.SetKernelArg, k, 3, sizeof first, &first), "clSetKernelArg");
    check(in_runtime(cl.SetKernelArg, k, 4, sizeof last, &last), "clSetKernelArg");
    check(in_runtime(cl.SetKernelArg, k, 5, sizeof exponent, &exponent), "clSetKernelArg");
    check(in_runtime(cl.SetKernelArg, k, 6, sizeof device.negate, &device.negate), "clSetKernelArg");
    check(in_runtime(cl.SetKernelArg, k, 7, sizeof capacity, &capacity), "clSetKernelArg");
    check(in_runtime(cl.SetKernelArg, k, 8, sizeof(cl_mem), &l.counter), "clSetKernelArg");
    check(in_runtime(cl.SetKernelArg, k, 9, sizeof(cl_mem), &l.hits), "clSetKernelArg");
    // Every launch has the same size, the full one (items past count end
    // at once): runtimes that specialise a kernel for each launch size
    // then build and keep a single variant.
    const size_t items = ((size_t)d.launch + d.lanes - 1) / d.lanes;
    const size_t global = (items + d.local - 1) / d.local * d.local;
    check(in_runtime(cl.EnqueueNDRangeKernel, l.queue, k, 1, nullptr, &global, &d.local, 0, nullptr, nullptr),
          "clEnqueueNDRangeKernel");
    check(in_runtime(cl.EnqueueReadBuffer, l.queue, l.counter, CL_FALSE, 0, sizeof l.found, l.found, 0, nullptr,
                     &l.counted),
          "clEnqueueReadBuffer");
    check(in_runtime(cl.Flush, l.queue), "clFlush");
}

// Under the lock: uploads the filling slot l and queues its first round,
// from the bottom block.
void queue_slot(launch_slot& l) {
    check(in_runtime(cl.EnqueueWriteBuffer, l.queue, l.primes, CL_FALSE, 0, sizeof(uint64_t) * l.count,
                     l.host_primes, 0, nullptr, nullptr),
          "clEnqueueWriteBuffer");
    check(in_runtime(cl.EnqueueFillBuffer, l.queue, l.resume, &zero, sizeof zero, 0, sizeof(cl_uint) * l.count, 0,
                     nullptr, nullptr),
          "clEnqueueFillBuffer");
    queue_round(l, 0);
    l.state = slot_state::queued;
}

// The sink of the worker that handed over the launch's prime item.
const solution_sink& sink_of(const launch_slot& l, uint32_t item) {
    auto after = std::upper_bound(l.owners.begin(), l.owners.end(), item,
                                  [](uint32_t i, const owner& o) { return i < o.first; });
    return (after - 1)->sink;
}

// Hands on the solutions of a device hit: prime p, device block dblock
// (0 the top one), x the residue at its start. Where device blocks are the
// six-prime kernels' blocks, the hit is theirs; otherwise each of their
// blocks that the device block meets (one or two) gets its start residue
// from x and their exact test, and the solutions that lie in the device
// block go on, so that every solution comes from exactly one device block.
void device_hit_solutions(const kernel_params& kp, const solution_sink& sink, uint64_t p, uint32_t dblock,
                          uint64_t x, bool twin) {
    const opencl_device& d = opencl_run;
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
void finish_slot(launch_slot& l) {
    const opencl_device& d = opencl_run;
    const kernel_params& kp = device.kp;
    for (;;) {
        cl_int waited = in_runtime(cl.WaitForEvents, 1, &l.counted);
        if (l.number == device.fail_launch) waited = CL_OUT_OF_RESOURCES;
        check(waited, "clWaitForEvents");
        in_runtime(cl.ReleaseEvent, l.counted);
        l.counted = nullptr;
        const uint32_t n = l.found[0] < d.hit_capacity ? l.found[0] : d.hit_capacity;
        if (n)
            check(in_runtime(cl.EnqueueReadBuffer, l.queue, l.hits, CL_TRUE, 0, sizeof(device_hit) * n, l.host_hits, 0, nullptr,
                                       nullptr),
                  "clEnqueueReadBuffer");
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
        std::sort(l.host_hits, l.host_hits + kept,
                  [](const device_hit& a, const device_hit& b) { return a.tag < b.tag; });
        for (uint32_t i = 0; i < kept; i++) {
            const uint64_t tag = l.host_hits[i].tag;
            const uint32_t item = (uint32_t)(tag >> 33) * 6 + (uint32_t)(tag & 7);
            const uint32_t block = (uint32_t)(tag >> 3) & 0x3FFFFFFF;
            device_hit_solutions(kp, sink_of(l, item), l.host_primes[item], block, l.host_hits[i].x, device.twin);
        }
        if (l.found[1] == ~0u) break;
        // A round stores at least one hit (the buffer holds a block's hits
        // of one item) and leaves nothing before its start: anything else
        // is a faulty device, on which walking again would not progress.
        if (n == 0 || l.found[1] < l.first) {
            ending_begin();  // another thread's error that ends the process first wins
            char line[400];
            snprintf(line, sizeof line,
                     "SIEVE_KERNEL=opencl: the device walk on %s reports a full hit buffer without progress\n",
                     d.name);
            host_error(line);
            host_exit(1);
        }
        // The buffer overflowed: the next round walks from the lowest
        // block whose hits were not stored.
        queue_round(l, l.found[1]);
    }
}

// Under the lock: takes the results of the oldest queued launch, unless
// another thread is taking results or none is queued; returns whether it
// did. The lock is released while the device is waited for.
bool finish_oldest(std::unique_lock<std::mutex>& held) {
    submitter& s = device;
    if (s.finishing) return false;
    launch_slot* oldest = nullptr;
    for (launch_slot& l : s.slot)
        if (l.state == slot_state::queued && (!oldest || l.number < oldest->number)) oldest = &l;
    if (!oldest) return false;
    s.finishing = true;
    oldest->state = slot_state::finishing;
    held.unlock();
    finish_slot(*oldest);
    held.lock();
    // Launches are queued in the order of their numbers and finished one at
    // a time, oldest first: every launch up to this one is done.
    s.done = oldest->number;
    oldest->state = slot_state::free;
    oldest->count = 0;
    oldest->owners.clear();
    oldest->low = UINT64_MAX;
    publish_low();
    s.finishing = false;
    s.changed.notify_all();
    return true;
}

// Under the lock: the slot being filled, or a free one made the filling
// slot of the next launch, or (none being free) after the results of the
// oldest launch were taken or another thread took them.
launch_slot& filling_slot(std::unique_lock<std::mutex>& held) {
    submitter& s = device;
    for (;;) {
        for (launch_slot& l : s.slot)
            if (l.state == slot_state::filling) return l;
        for (launch_slot& l : s.slot)
            if (l.state == slot_state::free) {
                l.state = slot_state::filling;
                l.number = s.next_number++;
                return l;
            }
        if (!finish_oldest(held)) s.changed.wait(held);
    }
}

// The live primes of nbatch batches of six, appended to the filling slot
// l for the worker whose sink is sink.
void pack_primes(launch_slot& l, const solution_sink& sink, const uint64_t* primes, int nbatch, int live) {
    const int n = 6 * (nbatch - 1) + live;
    if (l.owners.empty() || l.owners.back().sink.found != sink.found || l.owners.back().sink.ctx != sink.ctx)
        l.owners.push_back({l.count, sink});
    memcpy(l.host_primes + l.count, primes, sizeof(uint64_t) * n);
    l.count += n;
    if (primes[0] < l.low) {
        l.low = primes[0];
        publish_low();
    }
}

void add_group(const kernel_params& kp, const solution_sink& sink, const uint64_t* primes, int nbatch, int live,
               bool twin) {
    std::unique_lock<std::mutex> held(device.lock);
    make_ready(kp, twin);
    launch_slot& l = filling_slot(held);
    pack_primes(l, sink, primes, nbatch, live);
    thread_launch = l.number;
    if (l.count + group_primes > opencl_run.launch) queue_slot(l);
}

}  // namespace

void opencl_proth_group(const kernel_params& kp, const solution_sink& sink, const walk_kernel*,
                        const uint64_t* primes, int nbatch, int live) {
    add_group(kp, sink, primes, nbatch, live, false);
}
void opencl_twin_group(const kernel_params& kp, const solution_sink& sink, const walk_kernel*,
                       const uint64_t* primes, int nbatch, int live) {
    add_group(kp, sink, primes, nbatch, live, true);
}

uint64_t opencl_pending_low() { return held_low.load(std::memory_order_acquire); }

void opencl_drain(const kernel_params&, const solution_sink&) {
    const uint64_t mine = thread_launch;
    if (!mine) return;
    submitter& s = device;
    std::unique_lock<std::mutex> held(s.lock);
    for (launch_slot& l : s.slot)
        if (l.state == slot_state::filling && l.number == mine) queue_slot(l);
    while (s.done < mine)
        if (!finish_oldest(held)) s.changed.wait(held);
}
