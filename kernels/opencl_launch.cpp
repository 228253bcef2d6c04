// The workers' side of the OpenCL device walk. Each worker thread has its
// own command queue and two launch slots: while the device walks the
// primes of one slot, the worker sieves the next. A slot holds the primes
// alone (the device computes their start residues). A full slot is
// queued, and then the worker takes the results of the slot queued before
// it.
//
// Results: every hit is checked and verified on the host with exact
// arithmetic (walk_hit_solutions, the test the vector walks' hits get)
// before the sink sees it, so a faulty device can lose speed but
// never write a false factor. A launch whose hits overflow the hit buffer
// is walked again from the lowest block where a prime could not store its
// hits (each prime stores only the hits it has not stored before), until
// every hit is stored. Within one round the solutions go on in the
// six-prime kernels' order (by batch, then block, then prime).
//
// Checkpoints: the drain (search_flush, at every checkpoint rendezvous and
// at the worker's end) queues the partial slot and waits for both slots,
// so every prime a worker has taken is reported before a checkpoint is
// written.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "kernels/arith.h"
#include "kernels/group.h"
#include "kernels/kernels.h"
#include "kernels/opencl_device.h"
#include "util/xalloc.h"

namespace {

struct device_hit {
    uint64_t tag;  // (item << 32) | block; after sorting, the report order key
    uint64_t x;    // the residue at the block start
};

struct launch_slot {
    cl_mem primes = nullptr, resume = nullptr, counter = nullptr, hits = nullptr;
    uint64_t* host_primes = nullptr;  // launch entries
    device_hit* host_hits = nullptr;
    cl_uint found[2] = {};            // the counter after a round: hits stored, lowest walk index not stored
    uint32_t count = 0;              // primes in the slot
    cl_uint first = 0;               // the walk index the last round started from
    cl_event done = nullptr;         // the round's last read
};

struct device_queue {
    cl_command_queue queue = nullptr;
    cl_kernel kernel = nullptr;
    bool twin = false;
    cl_uint negate = 0;  // the start residue of the Riesel sign is negated
    launch_slot slot[2];
    int filling = 0;  // the slot being filled; the other one may be on the device
};

// Every worker's queue stays reachable from here until the process ends.
constexpr int max_queues = 256;
device_queue* queues[max_queues];
std::atomic<int> queue_count{0};
thread_local device_queue* thread_queue = nullptr;

const cl_uint zero = 0;
// The counter at the start of a round: no hit stored, no walk index left.
const cl_uint round_start[2] = {0, ~0u};

cl_mem make_buffer(size_t bytes) {
    cl_int err = CL_SUCCESS;
    cl_mem m = cl.CreateBuffer(opencl_run.context, CL_MEM_READ_WRITE, bytes, nullptr, &err);
    if (err != CL_SUCCESS) opencl_fail("clCreateBuffer", err);
    return m;
}

device_queue& my_queue(const kernel_params& kp, bool twin) {
    if (thread_queue) return *thread_queue;
    const opencl_device& d = opencl_run;
    auto* q = new device_queue;
    const int index = queue_count.fetch_add(1);
    if (index < max_queues) queues[index] = q;
    cl_int err = CL_SUCCESS;
    q->queue = cl.CreateCommandQueue(d.context, d.device, 0, &err);
    if (err != CL_SUCCESS) opencl_fail("clCreateCommandQueue", err);
    q->twin = twin;
    q->negate = !twin && kp.search_sign == 1;
    q->kernel = cl.CreateKernel(d.program, twin ? "walk_twin" : "walk_proth", &err);
    if (err != CL_SUCCESS) opencl_fail("clCreateKernel", err);
    for (launch_slot& s : q->slot) {
        s.primes = make_buffer(sizeof(uint64_t) * d.launch);
        s.resume = make_buffer(sizeof(cl_uint) * d.launch);
        s.counter = make_buffer(sizeof s.found);
        s.hits = make_buffer(sizeof(device_hit) * d.hit_capacity);
        s.host_primes = static_cast<uint64_t*>(xmalloc(sizeof(uint64_t) * d.launch));
        s.host_hits = static_cast<device_hit*>(xmalloc(sizeof(device_hit) * d.hit_capacity));
    }
    thread_queue = q;
    return *q;
}

void check(cl_int err, const char* what) {
    if (err != CL_SUCCESS) opencl_fail(what, err);
}

// Queues one round of the walk on slot s from walk index first (0 = the
// bottom block): the counter is reset, every prime walks from there to the
// top block and stores the hits it has not stored yet, and the counter and
// hits come back.
void queue_round(device_queue& q, launch_slot& s, cl_uint first) {
    const opencl_device& d = opencl_run;
    const cl_uint count = s.count, last = d.dlast, capacity = d.hit_capacity;
    // The exponent of the round's first block, dlast - first from the top.
    const cl_uint exponent = d.bottom + first * d.dstep;
    s.first = first;
    check(cl.EnqueueWriteBuffer(q.queue, s.counter, CL_FALSE, 0, sizeof round_start, round_start, 0, nullptr,
                                nullptr),
          "clEnqueueWriteBuffer");
    cl_kernel k = q.kernel;
    check(cl.SetKernelArg(k, 0, sizeof(cl_mem), &s.primes), "clSetKernelArg");
    check(cl.SetKernelArg(k, 1, sizeof(cl_mem), &s.resume), "clSetKernelArg");
    check(cl.SetKernelArg(k, 2, sizeof count, &count), "clSetKernelArg");
    check(cl.SetKernelArg(k, 3, sizeof first, &first), "clSetKernelArg");
    check(cl.SetKernelArg(k, 4, sizeof last, &last), "clSetKernelArg");
    check(cl.SetKernelArg(k, 5, sizeof exponent, &exponent), "clSetKernelArg");
    check(cl.SetKernelArg(k, 6, sizeof q.negate, &q.negate), "clSetKernelArg");
    check(cl.SetKernelArg(k, 7, sizeof capacity, &capacity), "clSetKernelArg");
    check(cl.SetKernelArg(k, 8, sizeof(cl_mem), &s.counter), "clSetKernelArg");
    check(cl.SetKernelArg(k, 9, sizeof(cl_mem), &s.hits), "clSetKernelArg");
    // Every launch has the same size, the full one (items past count end
    // at once): runtimes that specialise a kernel for each launch size
    // then build and keep a single variant.
    const size_t items = ((size_t)d.launch + d.lanes - 1) / d.lanes;
    const size_t global = (items + d.local - 1) / d.local * d.local;
    check(cl.EnqueueNDRangeKernel(q.queue, k, 1, nullptr, &global, &d.local, 0, nullptr, nullptr),
          "clEnqueueNDRangeKernel");
    check(cl.EnqueueReadBuffer(q.queue, s.counter, CL_FALSE, 0, sizeof s.found, s.found, 0, nullptr, nullptr),
          "clEnqueueReadBuffer");
    check(cl.EnqueueReadBuffer(q.queue, s.hits, CL_FALSE, 0, sizeof(device_hit) * d.hit_capacity, s.host_hits, 0,
                               nullptr, &s.done),
          "clEnqueueReadBuffer");
    check(cl.Flush(q.queue), "clFlush");
}

// Uploads slot s and queues its first round, from the bottom block.
void queue_slot(device_queue& q, launch_slot& s) {
    check(cl.EnqueueWriteBuffer(q.queue, s.primes, CL_FALSE, 0, sizeof(uint64_t) * s.count, s.host_primes, 0,
                                nullptr, nullptr),
          "clEnqueueWriteBuffer");
    check(cl.EnqueueFillBuffer(q.queue, s.resume, &zero, sizeof zero, 0, sizeof(cl_uint) * s.count, 0, nullptr,
                               nullptr),
          "clEnqueueFillBuffer");
    queue_round(q, s, 0);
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

void wait_round(launch_slot& s) {
    check(cl.WaitForEvents(1, &s.done), "clWaitForEvents");
    cl.ReleaseEvent(s.done);
    s.done = nullptr;
}

// Waits for slot s, hands on its solutions round by round and empties it.
void finish_slot(const kernel_params& kp, const solution_sink& sink, device_queue& q, launch_slot& s, bool twin) {
    const opencl_device& d = opencl_run;
    for (;;) {
        wait_round(s);
        const uint32_t n = s.found[0] < d.hit_capacity ? s.found[0] : d.hit_capacity;
        // A hit naming a prime or block outside the launch can only come
        // from a faulty device: it is dropped, and the verification below
        // keeps any other fault from reaching the factors file.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t item = (uint32_t)(s.host_hits[i].tag >> 32), block = (uint32_t)s.host_hits[i].tag;
            if (item >= s.count || block > d.dlast) continue;
            s.host_hits[kept].tag = ((uint64_t)(item / 6) << 33) | ((uint64_t)block << 3) | (item % 6);
            s.host_hits[kept++].x = s.host_hits[i].x;
        }
        std::sort(s.host_hits, s.host_hits + kept,
                  [](const device_hit& a, const device_hit& b) { return a.tag < b.tag; });
        for (uint32_t i = 0; i < kept; i++) {
            const uint64_t tag = s.host_hits[i].tag;
            const uint32_t item = (uint32_t)(tag >> 33) * 6 + (uint32_t)(tag & 7);
            const uint32_t block = (uint32_t)(tag >> 3) & 0x3FFFFFFF;
            device_hit_solutions(kp, sink, s.host_primes[item], block, s.host_hits[i].x, twin);
        }
        if (s.found[1] == ~0u) break;
        // A round stores at least one hit (the buffer holds a block's hits
        // of one item) and leaves nothing before its start: anything else
        // is a faulty device, on which walking again would not progress.
        if (n == 0 || s.found[1] < s.first) {
            char line[400];
            snprintf(line, sizeof line,
                     "SIEVE_KERNEL=opencl: the device walk on %s reports a full hit buffer without progress\n",
                     d.name);
            host_error(line);
            host_exit(1);
        }
        // The buffer overflowed: the next round walks from the lowest
        // block whose hits were not stored.
        queue_round(q, s, s.found[1]);
    }
    s.count = 0;
}

// Starts the filling slot on the device and takes the results of the
// other one, which then becomes the slot to fill.
void rotate(const kernel_params& kp, const solution_sink& sink, device_queue& q, bool twin) {
    launch_slot& full = q.slot[q.filling];
    queue_slot(q, full);
    q.filling ^= 1;
    launch_slot& older = q.slot[q.filling];
    if (older.done) finish_slot(kp, sink, q, older, twin);
}

// What the device takes of a group's primes: the primes themselves, the
// live ones of nbatch batches of six, appended to slot s.
void pack_primes(launch_slot& s, const uint64_t* primes, int nbatch, int live) {
    const int n = 6 * (nbatch - 1) + live;
    memcpy(s.host_primes + s.count, primes, sizeof(uint64_t) * n);
    s.count += n;
}

void add_group(const kernel_params& kp, const solution_sink& sink, const uint64_t* primes, int nbatch, int live,
               bool twin) {
    device_queue& q = my_queue(kp, twin);
    launch_slot& s = q.slot[q.filling];
    pack_primes(s, primes, nbatch, live);
    if (s.count + group_primes > opencl_run.launch) rotate(kp, sink, q, twin);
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

void opencl_drain(const kernel_params& kp, const solution_sink& sink) {
    if (!thread_queue) return;
    device_queue& q = *thread_queue;
    const bool twin = q.twin;
    launch_slot& current = q.slot[q.filling];
    launch_slot& older = q.slot[q.filling ^ 1];
    if (current.count) queue_slot(q, current);
    if (older.done) finish_slot(kp, sink, q, older, twin);
    if (current.done) finish_slot(kp, sink, q, current, twin);
}
