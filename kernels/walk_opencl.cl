// Device walk of the big-step search, OpenCL C 1.2 (after
// walk_opencl_arith.cl, the residue arithmetic and its bounds). One work
// item per prime (or per LANES primes) takes the prime alone from the
// host, computes its start residue, walks the n range block by block,
// NSTEP exponents per block, and appends the blocks whose residue passes
// the pre-test to a hit buffer through one atomic counter. The host turns
// each hit into exact, verified solutions; the device never decides that
// a factor exists.
//
// Build options (the host sets them for the run): NSTEP (1 to 64, the
// device's block: the search's nstep, or 32 where that is larger) and
// KBITS (the bit length of kmax), constants of the step and the
// pre-test; LANES (primes per work item, 1 unless the host asks for
// more).
//
// Walk order: block b (0 the top one, `last` the bottom one) starts at
// exponent n_b = bottom + (last - b)*NSTEP and has the residue of
// 2^-n_b, negated for the Riesel sign (`negate`) as the six-prime kernels
// have it; walk index j = last - b runs from the bottom up, each step a
// division by 2^NSTEP. Every item of a launch starts at the same index
// `first` (its residue computed from the prime for that block's exponent
// `exponent`) and runs to `last`: the loop's trip count is the same for
// all, and the only data-dependent branch in it is the append after a
// passed pre-test, which for large p is rare. (The host maps the blocks
// onto the six-prime kernels' blocks where NSTEP is not their nstep.)
//
// Rounds: counter[0] counts the stored hits, which never pass capacity;
// counter[1] (all ones at the start of a round) takes the lowest walk
// index whose hits some item could not store. resume[i] is the first walk
// index at which item i still has hits to store (0 at the start): a round
// stores the hits of item i at indices from resume[i] on until one does
// not fit, then the item walks on without storing and leaves that index
// in resume[i] (`last` + 1 when everything was stored). The host runs
// the next round from counter[1]: no hit is stored twice or lost. A
// block's hits of one item are stored all together or not at all.
//
// Buffers: primes holds count primes; a hit is two words, (prime << 32) |
// block, then the residue at the block.

#ifdef TEST_BROKEN_SOURCE
#error source broken on purpose by the test hook
#endif

#ifndef LANES
#define LANES 1
#endif
#if !defined(NSTEP) || !defined(KBITS)
#error NSTEP and KBITS are build options
#endif

// LANES primes per work item, walked in lockstep so that their
// independent chains overlap on devices that run one work item per core
// (CPUs); item i takes primes i, i + items, i + 2*items, ..., so
// neighbouring items load neighbouring words.
inline void walk(__global const ulong* primes, __global uint* resume, uint count, uint first, uint last,
                 uint exponent, uint negate, uint capacity, volatile __global uint* counter, __global ulong* hits,
                 int twin) {
    const uint i = get_global_id(0), items = (count + LANES - 1) / LANES;
    if (i >= items) return;
    uint from = resume[i];
    if (from > last) return;
    ulong p[LANES], nq[LANES], x[LANES];
    uint live = 0;
#pragma unroll
    for (int j = 0; j < LANES; j++) {
        live |= (uint)(i + j * items < count) << j;
        // Lanes past count repeat the item's first prime; their hits are
        // not stored.
        p[j] = primes[i + j * items < count ? i + j * items : i];
        nq[j] = neg_inverse(p[j]);
        x[j] = inverse_power_of_two(exponent, p[j], nq[j]);
        if (negate) x[j] = p[j] - x[j];
    }
    uint stop = last + 1;
    for (uint j = first; j <= last; j++) {
        uint pass = 0;
#pragma unroll
        for (int l = 0; l < LANES; l++)
            pass |= (uint)(pretest(x[l], KBITS) | (twin & pretest(p[l] - x[l], KBITS))) << l;
        pass &= live;
        if (pass && j >= from) {
            const uint n = popcount(pass);
            uint slot = counter[0];
            for (;;) {
                if (slot + n > capacity) {
                    // No more stores in this round.
                    stop = j;
                    from = UINT_MAX;
                    atomic_min(counter + 1, j);
                    break;
                }
                const uint seen = atomic_cmpxchg(counter, slot, slot + n);
                if (seen == slot) {
#pragma unroll
                    for (int l = 0; l < LANES; l++)
                        if (pass & (1u << l)) {
                            hits[2 * slot] = ((ulong)(i + l * items) << 32) | (last - j);
                            hits[2 * slot + 1] = x[l];
                            slot++;
                        }
                    break;
                }
                slot = seen;
            }
        }
        // The step after the last block is wasted work, which keeps the
        // loop's exit test at its end.
#pragma unroll
        for (int l = 0; l < LANES; l++) x[l] = block_step(x[l], p[l], nq[l], NSTEP);
    }
    resume[i] = stop;
}

__kernel void walk_proth(__global const ulong* primes, __global uint* resume, uint count, uint first, uint last,
                         uint exponent, uint negate, uint capacity, volatile __global uint* counter,
                         __global ulong* hits) {
    walk(primes, resume, count, first, last, exponent, negate, capacity, counter, hits, 0);
}

__kernel void walk_twin(__global const ulong* primes, __global uint* resume, uint count, uint first, uint last,
                        uint exponent, uint negate, uint capacity, volatile __global uint* counter,
                        __global ulong* hits) {
    walk(primes, resume, count, first, last, exponent, 0, capacity, counter, hits, 1);
}
