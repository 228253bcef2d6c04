// Group runner of the vector walks (walk.h): sets up the lanes of up to eight
// batches, applies the exact test of the six-prime kernels to each lane
// the vector pre-test lets through, verifies every solution, and hands
// the solutions to the sink in the six-prime kernels' order:
// batch by batch, within a batch blocks from the top down and primes in
// batch order, for the twin form the even representative before the odd.
//
// The walk visits all lanes block by block, so only the solutions of the
// first batch still open can be handed on at once; those of later batches
// are kept in a bounded per-thread store and handed on batch by batch
// afterwards. If the store fills up (many solutions: p not much larger
// than kmax, long n range), the batches it could not hold are walked again.
#include "kernels/group.h"

#include <cstdlib>

#include "kernels/arith.h"
#include "kernels/kernels.h"
#include "kernels/plan.h"
#include "kernels/walk.h"
#include "util/xalloc.h"

namespace {

struct stored_solution {
    uint64_t p, k;
    uint32_t n;
    int8_t c;
    uint8_t batch;
};

// Allocated on a thread's first use: static thread-local storage this big
// would be carved out of every thread's stack, including threads of
// libraries that ask for small stacks.
struct solution_store {
    stored_solution* entries = nullptr;
    ~solution_store() { free(entries); }
};
thread_local solution_store thread_store;

struct group_run {
    const kernel_params* kp;
    const solution_sink* sink;
    const uint64_t* primes;  // the lanes
    bool twin;
    int first;               // the batch whose solutions go straight on
    int stop;                // batches from here on are left to a later walk
    int stored;
    int capacity;            // entries of the store this run may use
    stored_solution* store;
};

// k*2^n + c == 0 mod p, by Montgomery exponentiation independent of the
// walk's arithmetic. p odd, p < 2^62, k < p.
bool verify(uint64_t p, uint64_t k, uint32_t n, int c) {
    const uint64_t nq = neg_inverse64(p);
    auto mul = [p, nq](uint64_t a, uint64_t b) {
        const unsigned __int128 t = (unsigned __int128)a * b;
        const uint64_t lo = (uint64_t)t, m = lo * nq;
        uint64_t r = (uint64_t)(t >> 64) + (uint64_t)(((unsigned __int128)m * p) >> 64) + (lo != 0);
        return r >= p ? r - p : r;
    };
    uint64_t y = ((1ull << 63) % p) * 2;  // 2^64 mod p: 1 in Montgomery form
    if (y >= p) y -= p;
    for (int bit = n ? 31 - __builtin_clz(n) : -1; bit >= 0; bit--) {
        y = mul(y, y);
        if ((n >> bit) & 1) {
            y += y;
            if (y >= p) y -= p;
        }
    }
    // y = 2^n in Montgomery form; one product leaves it: k*2^n mod p.
    return mul(k, y) == (c > 0 ? p - 1 : 1);
}

void hand_on(group_run& g, int batch, uint64_t p, uint64_t k, uint32_t n, int c) {
    if (batch == g.first) {
        (*g.sink)(p, k, n, c);
        return;
    }
    if (g.stored == g.capacity) {
        // Keep only the batches before this one; it and the later ones
        // are walked again.
        g.stop = batch;
        int kept = 0;
        for (int i = 0; i < g.stored; i++)
            if (g.store[i].batch < batch) g.store[kept++] = g.store[i];
        g.stored = kept;
        if (g.stored == g.capacity) return;
    }
    g.store[g.stored++] = {p, k, n, (int8_t)c, (uint8_t)batch};
}

// The exact test of the six-prime kernels for one lane and block.
void candidate(void* ctx, int lane, uint32_t block, uint64_t x) {
    group_run& g = *static_cast<group_run*>(ctx);
    const int batch = lane / 6;
    if (batch >= g.stop) return;
    const uint64_t p = g.primes[lane];
    walk_solution s[2];
    const int found = walk_hit_solutions(*g.kp, p, block, x, g.twin, s);
    for (int i = 0; i < found; i++) hand_on(g, batch, p, s[i].k, s[i].n, s[i].c);
}

void run_group(const kernel_params& kp, const solution_sink& sink, const kernel_plan& plan, const uint64_t* primes,
               int nbatch, int live, bool twin) {
    const walk_kernel& w = *plan.walk;
    alignas(64) uint64_t lanes[walk_lanes];
    for (int i = 0; i < walk_lanes; i++) lanes[i] = i < 6 * nbatch ? primes[i] : primes[0];

    const uint32_t nmin = kp.nmin, nstart = kp.nstart, nstep = kp.nstep;
    solution_store& st = thread_store;
    if (!st.entries) st.entries = static_cast<stored_solution*>(xmalloc(group_store_max * sizeof(stored_solution), "a worker's solution store"));
    group_run g{};
    g.store = st.entries;
    g.capacity = plan.group_capacity < 1 ? 1 : plan.group_capacity < group_store_max ? plan.group_capacity : group_store_max;
    g.kp = &kp;
    g.sink = &sink;
    g.primes = lanes;
    g.twin = twin;

    walk_args a{};
    a.primes = lanes;
    a.nstart = nstart;
    a.nstep = nstep;
    a.start_power = kp.start_power;
    a.start_bits = kp.start_bits;
    a.kbits = kp.kmax ? 64 - __builtin_clzll(kp.kmax) : 0;
    a.negate = !twin && kp.search_sign == 1;
    a.candidate = candidate;
    a.ctx = &g;
    // The blocks the six-prime kernels test: nstart, then pairs of blocks
    // down to nmin; with an odd count m of blocks below nstart the last
    // pair adds one block below nmin, unless it would start below 0.
    if (nstart <= nmin) {
        a.blocks = 0;
    } else {
        const uint32_t m = (nstart - nmin) / nstep;
        a.blocks = m + ((m & 1) && nmin >= nstep ? 1 : 0);
    }

    // Live lanes: every slot of the batches, less the padding of the last.
    const uint64_t all = (1ull << (6 * (nbatch - 1) + live)) - 1;
    for (g.first = 0; g.first < nbatch;) {
        g.stop = nbatch;
        g.stored = 0;
        a.live_mask = all & ~((1ull << (6 * g.first)) - 1);
        if (twin)
            w.twin(a);
        else
            w.proth(a);
        for (int batch = g.first + 1; batch < g.stop; batch++)
            for (int i = 0; i < g.stored; i++)
                if (g.store[i].batch == batch)
                    sink(g.store[i].p, g.store[i].k, g.store[i].n, g.store[i].c);
        g.first = g.stop;
    }
}

}  // namespace

int walk_hit_solutions(const kernel_params& kp, uint64_t p, uint32_t block, uint64_t x, bool twin,
                       walk_solution* out) {
    // Only a faulty walk gives a residue outside [1, p).
    if (x == 0 || x >= p) return 0;
    const uint64_t kmin = kp.kmin, krange = kp.kmax - kp.kmin;
    const uint32_t nstart = kp.nstart, nstep = kp.nstep;
    const uint32_t b = nstart - block * nstep;
    // The top block ends at nmax, the others after nstep exponents.
    const uint64_t t_limit = block == 0 ? (uint64_t)kp.nmax - nstart + 1 : nstep;
    int found = 0;
    auto take = [&](uint64_t k, uint32_t n, int c) {
        if (verify(p, k, n, c)) out[found++] = {k, n, c};
    };
    if (!twin) {
        uint32_t t;
        const uint64_t k = odd_part(x, t);
        if (k - kmin <= krange && t < t_limit) take(k, b + t, kp.search_sign);
        return found;
    }
    const bool x_even = (x & 1) == 0;
    const uint64_t e = x_even ? x : p - x;
    const int ce = x_even ? -1 : 1;
    uint32_t t;
    const uint64_t k = odd_part(e, t);
    if (k - kmin <= krange && t < t_limit) take(k, b + t, ce);
    const uint64_t o = p - e;
    if (o - kmin <= krange) take(o, b, -ce);
    return found;
}

void proth_group(const kernel_params& kp, const solution_sink& sink, const kernel_plan& plan, const uint64_t* primes,
                 int nbatch, int live) {
    run_group(kp, sink, plan, primes, nbatch, live, false);
}
void twin_group(const kernel_params& kp, const solution_sink& sink, const kernel_plan& plan, const uint64_t* primes,
                int nbatch, int live) {
    run_group(kp, sink, plan, primes, nbatch, live, true);
}
