// The big-step walks of the Proth/Riesel and twin kernels with AVX-512:
// 48 primes (six vectors of eight) advance in lockstep, one block of nstep
// exponents per step.
//
// One step is x*2^s mod p, exact: the quotient q of x*2^s by p (below
// 2^s) is estimated in double precision as x times a double 2^s/p that is
// biased down by 2^-46, so the estimate lies in (Q - 1/2, Q) for s <= 44
// and its truncation is Q or Q - 1. The remainder (x << s) - q*p, taken in
// wrapping 64-bit lanes, is then the true value in [0, 2p), and one
// unsigned minimum with r - p brings it into [0, p). A step of more than
// 44 bits is split into two halves of at most 31 bits; the first half
// skips that correction, since an input below 2p keeps the second half's
// quotient far below 2^44.
//
// Pre-test: with B the bit length of kmax, a residue x = k*2^t with
// k <= kmax satisfies x < 2^(B+t), i.e. (x >> B) < (x & -x). Lanes that
// pass go to the scalar exact test through the candidate callback; for
// large p that is rare.
#pragma GCC target("avx512f,avx512dq,avx512vl")
// GCC 12's intrinsics headers start unmasked operations from a deliberately
// undefined vector, which -Wuninitialized reports where they are inlined.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstdint>

#include "kernels/avx512.h"

namespace {

constexpr int vectors = avx512_lanes / 8;
constexpr uint32_t max_single_shift = 44;

struct shift_step {
    __m128i count;
    __m512d inv[vectors];  // 2^s/p * (1 - 2^-46)
};

void make_step(shift_step& st, const uint64_t* primes, uint32_t s) {
    st.count = _mm_cvtsi32_si128((int)s);
    const __m512d scale = _mm512_set1_pd((double)(1ull << s) * (1.0 - 0x1p-46));
    for (int j = 0; j < vectors; j++) {
        const __m512d pd = _mm512_cvtepi64_pd(_mm512_loadu_si512(primes + 8 * j));
        st.inv[j] = _mm512_div_pd(scale, pd);
    }
}

// A value congruent to x*2^s mod p in [0, 2p), for x < 2p < 2^63 and
// x*2^s/p < 2^44 (the bound the bias covers).
inline __m512i shift_lazy(__m512i x, __m512i p, __m512d inv, __m128i count) {
    const __m512i q = _mm512_cvttpd_epi64(_mm512_mul_pd(_mm512_cvtepi64_pd(x), inv));
    return _mm512_sub_epi64(_mm512_sll_epi64(x, count), _mm512_mullo_epi64(q, p));
}

// r - p where r >= p, else r (r < 2p).
inline __m512i reduce(__m512i r, __m512i p) { return _mm512_min_epu64(r, _mm512_sub_epi64(r, p)); }

// x*2^s mod p for x < p < 2^62, s <= 44, result in [0, p).
inline __m512i shift(__m512i x, __m512i p, __m512d inv, __m128i count) {
    return reduce(shift_lazy(x, p, inv, count), p);
}

// Lanes where x may be k*2^t with k < 2^B.
inline __mmask8 pretest(__m512i x, __m128i kbits) {
    const __m512i low = _mm512_and_si512(x, _mm512_sub_epi64(_mm512_setzero_si512(), x));
    return _mm512_cmplt_epu64_mask(_mm512_srl_epi64(x, kbits), low);
}

template <bool twin>
void walk(const walk_args& a) {
    alignas(64) uint64_t xs[avx512_lanes];
    avx512_inverse_power_of_two(a.primes, a.nstart, a.start_power, a.start_bits, xs);

    __m512i p[vectors], x[vectors];
    __mmask8 live[vectors];
    for (int j = 0; j < vectors; j++) {
        p[j] = _mm512_loadu_si512(a.primes + 8 * j);
        x[j] = _mm512_load_si512(xs + 8 * j);
        if (!twin && a.negate) x[j] = _mm512_sub_epi64(p[j], x[j]);
        live[j] = (__mmask8)(a.live_mask >> (8 * j));
    }
    const __m128i kbits = _mm_cvtsi32_si128(a.kbits);

    // The two halves of a step (the second one only when nstep > 44).
    const uint32_t s1 = a.nstep <= max_single_shift ? a.nstep : a.nstep / 2;
    const uint32_t s2 = a.nstep - s1;
    shift_step st1, st2;
    make_step(st1, a.primes, s1);
    if (s2) make_step(st2, a.primes, s2);

    for (uint32_t block = 0;; block++) {
        __mmask8 m[vectors];
        bool any = false;
#pragma GCC unroll 6
        for (int j = 0; j < vectors; j++) {
            m[j] = pretest(x[j], kbits);
            if (twin) m[j] |= pretest(_mm512_sub_epi64(p[j], x[j]), kbits);
            m[j] &= live[j];
            any |= m[j] != 0;
        }
        if (__builtin_expect(any, 0)) {
            for (int j = 0; j < vectors; j++) {
                if (!m[j]) continue;
                _mm512_store_si512(xs + 8 * j, x[j]);
                for (unsigned bits = m[j]; bits; bits &= bits - 1) {
                    const int lane = 8 * j + __builtin_ctz(bits);
                    a.candidate(a.ctx, lane, block, xs[lane]);
                }
            }
        }
        if (block == a.blocks) break;
        if (s2 == 0) {
#pragma GCC unroll 6
            for (int j = 0; j < vectors; j++) x[j] = shift(x[j], p[j], st1.inv[j], st1.count);
        } else {
#pragma GCC unroll 6
            for (int j = 0; j < vectors; j++) {
                // The halves have at most 31 bits, so the first may stay
                // below 2p: x*2^s2/p < 2^32.
                x[j] = shift_lazy(x[j], p[j], st1.inv[j], st1.count);
                x[j] = shift(x[j], p[j], st2.inv[j], st2.count);
            }
        }
    }
}

}  // namespace

void avx512_walk_proth(const walk_args& args) { walk<false>(args); }
void avx512_walk_twin(const walk_args& args) { walk<true>(args); }
const walk_kernel avx512_walk = {"AVX-512", avx512_walk_proth, avx512_walk_twin};
