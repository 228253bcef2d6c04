// The big-step walks of the Proth/Riesel and twin kernels with AVX2 and
// FMA: 48 primes (twelve vectors of four) advance in lockstep, one block of
// nstep exponents per step. A walk takes one of two methods, by its
// largest prime.
//
// Below 2^52 (double method) the residues are exact doubles. One step is
// X = x*2^s (exact: a change of exponent) and q = floor(x * inv) with inv
// the double 2^s/p biased down by 2^-46; the bias outweighs the roundings
// of inv and of the product (2^-53 each), so the estimate lies in
// (R - 1/2, R) for R = x*2^s/p < 2^44 (x < p, s <= 44, or x < 2p and
// s <= 31), and q is Q or Q - 1. The remainder
// y = fma(-q, p, X) is computed exactly, since the true value lies in
// [0, 2p) and 2p < 2^53, and one subtraction of p brings it into [0, p).
// The pre-test's integer view is the low 52 bits of x + 2^52.
//
// From 2^52 to 2^62 (integer method) the residues are 64-bit integers.
// The quotient estimate is the same, with x converted to double from its
// two 32-bit halves (a third rounding, also covered by the bias), and
// q*p is taken mod 2^64 from 32x32-bit products: two for a step of at most
// 31 bits (q < 2^32), three up to 44 bits. A step of at most 31 bits
// estimates from x >> 11 (see shift_lazy). The remainder (x << s) - q*p in
// wrapping lanes is the true value in [0, 2p); one subtraction follows.
//
// Either method splits a step of more than 44 bits into two halves of at
// most 31 bits; the first half skips the subtraction, since an input below
// 2p keeps the second half's quotient below 2^32.
//
// Pre-test: with B the bit length of kmax, a residue x = k*2^t with
// k <= kmax satisfies x < 2^(B+t), i.e. (x >> B) < (x & -x). Lanes that
// pass go to the scalar exact test through the candidate callback.
#pragma GCC target("avx2,fma")
#include <immintrin.h>

#include <cstdint>

#include "kernels/avx2.h"

namespace {

constexpr int vectors = avx2_lanes / 4;
constexpr uint32_t max_single_shift = 44;
constexpr uint32_t narrow_shift = 31;  // quotients below 2^32
constexpr uint64_t double_limit = 1ull << 52;

// The double 2^s/p * (1 - 2^-46) for each lane.
void make_inverses(const uint64_t* primes, uint32_t s, __m256d* inv) {
    const __m256d scale = _mm256_set1_pd((double)(1ull << s) * (1.0 - 0x1p-46));
    for (int j = 0; j < vectors; j++) {
        alignas(32) double pd[4];
        for (int i = 0; i < 4; i++) pd[i] = (double)primes[4 * j + i];
        inv[j] = _mm256_div_pd(scale, _mm256_load_pd(pd));
    }
}

// r - p where r >= p, else r; r < 2p. The sign bit of r - p chooses.
inline __m256d reduce(__m256d r, __m256d p) {
    const __m256d t = _mm256_sub_pd(r, p);
    return _mm256_blendv_pd(t, r, t);
}
inline __m256i reduce(__m256i r, __m256i p) {
    const __m256i t = _mm256_sub_epi64(r, p);
    return _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(t), _mm256_castsi256_pd(r),
                                                 _mm256_castsi256_pd(t)));
}

// Double method: a value congruent to x*2^s mod p in [0, 2p), for x < 2p,
// p < 2^52, s <= 44.
inline __m256d shift_lazy(__m256d x, __m256d p, __m256d inv, __m256d pow2) {
    const __m256d q = _mm256_round_pd(_mm256_mul_pd(x, inv), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return _mm256_fnmadd_pd(q, p, _mm256_mul_pd(x, pow2));
}

// Integer method: x as a double (one rounding), for x < 2^63.
inline __m256d to_double(__m256i x) {
    const __m256i lo = _mm256_blend_epi32(x, _mm256_set1_epi64x(0x4330000000000000ll), 0xAA);  // 2^52 + lo
    const __m256i hi = _mm256_or_si256(_mm256_srli_epi64(x, 32), _mm256_set1_epi64x(0x4530000000000000ll));
    const __m256d h = _mm256_sub_pd(_mm256_castsi256_pd(hi), _mm256_set1_pd(0x1p84 + 0x1p52));
    return _mm256_add_pd(h, _mm256_castsi256_pd(lo));
}

// Integer method: a value congruent to x*2^s mod p in [0, 2p), for
// x < 2p < 2^63, s <= 44; narrow: s <= 31 and the quotient below 2^32
// (x < p, or the second half of a split step). The narrow step estimates
// from x >> 11 instead (exact as a double: 2^52 + (x >> 11) has those
// bits), with inv scaled by 2^11: that lowers the estimate by at most
// 2^11 * 2^s/p <= 2^-9 for p >= 2^52, still within (R - 1, R).
// lowinv = inv * 2^52 removes the 2^52 inside the fused multiply-add.
template <bool narrow>
inline __m256i shift_lazy(__m256i x, __m256i p, __m256i phi, __m256d inv, __m256d lowinv, __m128i count) {
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000ll);
    __m256d e;
    if (narrow) {
        const __m256d top = _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(x, 11), magic));
        e = _mm256_fmsub_pd(top, inv, lowinv);
    } else {
        e = _mm256_mul_pd(to_double(x), inv);
    }
    const __m256d qd = _mm256_round_pd(e, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    // q < 2^45: the low bits of q + 2^52 are q. The products read only
    // the low 32 bits of each lane, so a narrow q needs no masking.
    __m256i q = _mm256_castpd_si256(_mm256_add_pd(qd, _mm256_set1_pd(0x1p52)));
    if (!narrow) q = _mm256_xor_si256(q, magic);
    __m256i cross = _mm256_mul_epu32(q, phi);
    if (!narrow) cross = _mm256_add_epi64(cross, _mm256_mul_epu32(_mm256_srli_epi64(q, 32), p));
    const __m256i qp = _mm256_add_epi64(_mm256_mul_epu32(q, p), _mm256_slli_epi64(cross, 32));
    return _mm256_sub_epi64(_mm256_sll_epi64(x, count), qp);
}

// Lanes where x may be k*2^t with k < 2^B, as all-ones 64-bit lanes.
inline __m256i pretest(__m256i x, __m128i kbits) {
    const __m256i low = _mm256_and_si256(x, _mm256_sub_epi64(_mm256_setzero_si256(), x));
    return _mm256_cmpgt_epi64(low, _mm256_srl_epi64(x, kbits));
}

// Hands the lanes of mask bits (four per vector, as movemask_pd gives
// them) to the callback; get stores vector j's residues as integers.
template <class Get>
void report(const walk_args& a, const int* masks, uint32_t block, Get get) {
    alignas(32) uint64_t xs[4];
    for (int j = 0; j < vectors; j++) {
        if (!masks[j]) continue;
        get(j, xs);
        for (unsigned bits = (unsigned)masks[j]; bits; bits &= bits - 1) {
            const int i = __builtin_ctz(bits);
            a.candidate(a.ctx, 4 * j + i, block, xs[i]);
        }
    }
}

inline int live_bits(uint64_t live, int j) { return (int)((live >> (4 * j)) & 15); }

template <bool twin>
void walk_double(const walk_args& a, const uint64_t* start) {
    __m256d p[vectors], x[vectors], inv1[vectors], inv2[vectors];
    __m256i pbits[vectors];
    int live[vectors];
    const __m256d magic = _mm256_set1_pd(0x1p52);
    for (int j = 0; j < vectors; j++) {
        alignas(32) double pd[4], xd[4];
        for (int i = 0; i < 4; i++) {
            pd[i] = (double)a.primes[4 * j + i];
            xd[i] = (double)start[4 * j + i];
        }
        p[j] = _mm256_load_pd(pd);
        x[j] = _mm256_load_pd(xd);
        if (!twin && a.negate) x[j] = _mm256_sub_pd(p[j], x[j]);
        pbits[j] = _mm256_castpd_si256(_mm256_add_pd(p[j], magic));
        live[j] = live_bits(a.live_mask, j);
    }
    const __m128i kbits = _mm_cvtsi32_si128(a.kbits);
    // (x + 2^52) >> B = (x >> B) + (2^52's bits >> B), as B <= 52 here
    // (kmax < p), or both shifts give 0 (B >= 64).
    const __m256i offset = _mm256_srl_epi64(_mm256_castpd_si256(magic), kbits);

    const uint32_t s1 = a.nstep <= max_single_shift ? a.nstep : a.nstep / 2;
    const uint32_t s2 = a.nstep - s1;
    make_inverses(a.primes, s1, inv1);
    if (s2) make_inverses(a.primes, s2, inv2);
    const __m256d pow1 = _mm256_set1_pd((double)(1ull << s1)), pow2 = _mm256_set1_pd((double)(1ull << s2));

    for (uint32_t block = 0;; block++) {
        int m[vectors];
        int any = 0;
#pragma GCC unroll 12
        for (int j = 0; j < vectors; j++) {
            const __m256i xi = _mm256_castpd_si256(_mm256_add_pd(x[j], magic));
            const __m256i low = _mm256_and_si256(xi, _mm256_sub_epi64(_mm256_setzero_si256(), xi));
            __m256i hit = _mm256_cmpgt_epi64(_mm256_add_epi64(low, offset), _mm256_srl_epi64(xi, kbits));
            if (twin) hit = _mm256_or_si256(hit, pretest(_mm256_sub_epi64(pbits[j], xi), kbits));
            m[j] = _mm256_movemask_pd(_mm256_castsi256_pd(hit)) & live[j];
            any |= m[j];
        }
        if (__builtin_expect(any != 0, 0)) {
            report(a, m, block, [&](int j, uint64_t* xs) {
                alignas(32) double xd[4];
                _mm256_store_pd(xd, x[j]);
                for (int i = 0; i < 4; i++) xs[i] = (uint64_t)xd[i];
            });
        }
        if (block == a.blocks) break;
        if (s2 == 0) {
#pragma GCC unroll 12
            for (int j = 0; j < vectors; j++) x[j] = reduce(shift_lazy(x[j], p[j], inv1[j], pow1), p[j]);
        } else {
#pragma GCC unroll 12
            for (int j = 0; j < vectors; j++)
                x[j] = reduce(shift_lazy(shift_lazy(x[j], p[j], inv1[j], pow1), p[j], inv2[j], pow2), p[j]);
        }
    }
}

template <bool twin>
void walk_integer(const walk_args& a, const uint64_t* start) {
    __m256i p[vectors], phi[vectors], x[vectors];
    __m256d inv1[vectors], inv2[vectors], low1[vectors], low2[vectors];
    int live[vectors];
    for (int j = 0; j < vectors; j++) {
        p[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.primes + 4 * j));
        phi[j] = _mm256_srli_epi64(p[j], 32);
        x[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + 4 * j));
        if (!twin && a.negate) x[j] = _mm256_sub_epi64(p[j], x[j]);
        live[j] = live_bits(a.live_mask, j);
    }
    const __m128i kbits = _mm_cvtsi32_si128(a.kbits);

    const uint32_t s1 = a.nstep <= max_single_shift ? a.nstep : a.nstep / 2;
    const uint32_t s2 = a.nstep - s1;
    make_inverses(a.primes, s1, inv1);
    if (s2) make_inverses(a.primes, s2, inv2);
    const __m128i c1 = _mm_cvtsi32_si128((int)s1), c2 = _mm_cvtsi32_si128((int)s2);
    // The narrow steps' inverses, scaled for the estimate from x >> 11.
    const bool narrow1 = s1 <= narrow_shift;
    for (int j = 0; j < vectors; j++) {
        if (narrow1) inv1[j] = _mm256_mul_pd(inv1[j], _mm256_set1_pd(0x1p11));
        low1[j] = _mm256_mul_pd(inv1[j], _mm256_set1_pd(0x1p52));
        if (s2) {
            inv2[j] = _mm256_mul_pd(inv2[j], _mm256_set1_pd(0x1p11));
            low2[j] = _mm256_mul_pd(inv2[j], _mm256_set1_pd(0x1p52));
        }
    }

    for (uint32_t block = 0;; block++) {
        int m[vectors];
        int any = 0;
#pragma GCC unroll 12
        for (int j = 0; j < vectors; j++) {
            __m256i hit = pretest(x[j], kbits);
            if (twin) hit = _mm256_or_si256(hit, pretest(_mm256_sub_epi64(p[j], x[j]), kbits));
            m[j] = _mm256_movemask_pd(_mm256_castsi256_pd(hit)) & live[j];
            any |= m[j];
        }
        if (__builtin_expect(any != 0, 0)) {
            report(a, m, block,
                   [&](int j, uint64_t* xs) { _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x[j]); });
        }
        if (block == a.blocks) break;
        if (s2 == 0 && narrow1) {
#pragma GCC unroll 12
            for (int j = 0; j < vectors; j++)
                x[j] = reduce(shift_lazy<true>(x[j], p[j], phi[j], inv1[j], low1[j], c1), p[j]);
        } else if (s2 == 0) {
#pragma GCC unroll 12
            for (int j = 0; j < vectors; j++)
                x[j] = reduce(shift_lazy<false>(x[j], p[j], phi[j], inv1[j], low1[j], c1), p[j]);
        } else {
#pragma GCC unroll 12
            for (int j = 0; j < vectors; j++) {
                const __m256i h = shift_lazy<true>(x[j], p[j], phi[j], inv1[j], low1[j], c1);
                x[j] = reduce(shift_lazy<true>(h, p[j], phi[j], inv2[j], low2[j], c2), p[j]);
            }
        }
    }
}

template <bool twin>
void walk(const walk_args& a) {
    alignas(32) uint64_t start[avx2_lanes];
    // The start residues by the scalar x87 routine, six primes at a time:
    // paid once per prime, against thousands of blocks.
    for (int b = 0; b < avx2_lanes / 6; b++)
        inverse_power_of_two(a.primes + 6 * b, a.nstart, a.start_power, a.start_bits, start + 6 * b);
    uint64_t pmax = 0;
    for (int i = 0; i < avx2_lanes; i++) pmax = a.primes[i] > pmax ? a.primes[i] : pmax;
    if (pmax < double_limit)
        walk_double<twin>(a, start);
    else
        walk_integer<twin>(a, start);
}

}  // namespace

void avx2_walk_proth(const walk_args& args) { walk<false>(args); }
void avx2_walk_twin(const walk_args& args) { walk<true>(args); }
const walk_kernel avx2_walk = {"AVX2", avx2_walk_proth, avx2_walk_twin};
