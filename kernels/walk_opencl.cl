// Device walk of the big-step search, OpenCL C 1.2: one work item per
// prime (or per LANES primes) walks the n range block by block from the
// top, nstep exponents per step, and appends the blocks whose residue
// passes the pre-test to a hit buffer through one atomic counter.
// counter[0] counts the stored hits, which never pass the capacity;
// counter[1] is set when a work item stopped for lack of room. The host turns each hit into exact,
// verified solutions; the device never decides that a factor exists.
//
// Step: x*2^nstep mod p as a multiplication by the fixed w = 2^nstep mod p
// with its precomputed quotient wq = floor(w*2^64/p) (the host computes
// both, and the start residue). q = mul_hi(x, wq) is floor(x*w/p) or one
// less, for every x < 2^64: x*wq/2^64 <= x*w/p < x*wq/2^64 + x/2^64. So
// r = x*w - q*p lies in [0, 2p), its wrapping 64-bit value is exact for
// p < 2^63, and one selected subtraction of p brings it into [0, p). The
// walk is exact for every odd p < 2^62 (the search's bound) with integer
// arithmetic only: one mul_hi and two low 64-bit products per step.
//
// Pre-test: with B the bit length of kmax, a residue x = k*2^t with
// k <= kmax satisfies x < 2^(B+t), i.e. (x >> B) < (x & -x). The twin walk
// tests x and p - x. The only data-dependent branch of the loop is the
// append after a passed pre-test, which for large p is rare.
//
// A work item whose hits no longer fit the buffer stores the block and
// the residues it stopped at and ends; the host empties the buffer and runs the
// walk again, and every item resumes where it stopped, so no hit is lost.
// Finished items store blocks + 1.
//
// Buffers: lanes holds four arrays of stride entries (primes, w, wq, the
// residues), of which the first count are used; resume holds the next
// block of each work item (0 at the start). A hit is
// two words: (item << 32) | block, then the residue at the block start.

#ifdef TEST_BROKEN_SOURCE
#error source broken on purpose by the test hook
#endif

inline ulong big_step(ulong x, ulong p, ulong w, ulong wq) {
    const ulong q = mul_hi(x, wq);
    const ulong r = x * w - q * p;
    return r >= p ? r - p : r;
}

inline int pretest(ulong x, uint kbits) { return (x >> kbits) < (x & (0 - x)); }

// LANES primes per work item (a build option; 1 unless the host asks for
// more), walked in lockstep so that their independent chains overlap on
// devices that run one work item per core (CPUs); item i takes primes i,
// i + items, i + 2*items, ..., so neighbouring items load neighbouring
// words.
#ifndef LANES
#define LANES 1
#endif

inline void walk(__global ulong* lanes, __global uint* resume, uint count, uint stride, uint blocks, uint kbits,
                 uint capacity, volatile __global uint* counter, __global ulong* hits, int twin) {
    const uint i = get_global_id(0), items = (count + LANES - 1) / LANES;
    if (i >= items) return;
    uint b = resume[i];
    if (b > blocks) return;
    ulong p[LANES], w[LANES], wq[LANES], x[LANES];
    uint live = 0;
#pragma unroll
    for (int j = 0; j < LANES; j++) {
        live |= (uint)(i + j * items < count) << j;
        // Lanes past count repeat the item's first prime; their hits are
        // not stored.
        const uint k = i + j * items < count ? i + j * items : i;
        p[j] = lanes[k];
        w[j] = lanes[stride + k];
        wq[j] = lanes[2 * stride + k];
        x[j] = lanes[3 * stride + k];
    }
    for (;; b++) {
        uint pass = 0;
#pragma unroll
        for (int j = 0; j < LANES; j++)
            pass |= (uint)(pretest(x[j], kbits) | (twin & pretest(p[j] - x[j], kbits))) << j;
        pass &= live;
        if (pass) {
            // All of the block's hits of this item are stored, or none:
            // then the item stops here and the next round tests the block
            // again.
            const uint n = popcount(pass);
            uint slot = counter[0];
            for (;;) {
                if (slot + n > capacity) {
                    counter[1] = 1;
                    resume[i] = b;
#pragma unroll
                    for (int j = 0; j < LANES; j++)
                        if (live & (1u << j)) lanes[3 * stride + i + j * items] = x[j];
                    return;
                }
                const uint seen = atomic_cmpxchg(counter, slot, slot + n);
                if (seen == slot) break;
                slot = seen;
            }
            uint s = slot;
#pragma unroll
            for (int j = 0; j < LANES; j++)
                if (pass & (1u << j)) {
                    hits[2 * s] = ((ulong)(i + j * items) << 32) | b;
                    hits[2 * s + 1] = x[j];
                    s++;
                }
        }
        if (b == blocks) break;
#pragma unroll
        for (int j = 0; j < LANES; j++) x[j] = big_step(x[j], p[j], w[j], wq[j]);
    }
    resume[i] = blocks + 1;
}

__kernel void walk_proth(__global ulong* lanes, __global uint* resume, uint count, uint stride, uint blocks, uint kbits,
                         uint capacity, volatile __global uint* counter, __global ulong* hits) {
    walk(lanes, resume, count, stride, blocks, kbits, capacity, counter, hits, 0);
}

__kernel void walk_twin(__global ulong* lanes, __global uint* resume, uint count, uint stride, uint blocks, uint kbits,
                        uint capacity, volatile __global uint* counter, __global ulong* hits) {
    walk(lanes, resume, count, stride, blocks, kbits, capacity, counter, hits, 1);
}
