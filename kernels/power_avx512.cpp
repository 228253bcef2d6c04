// 2^-nstart modulo 48 primes at once with AVX-512: 64-bit Montgomery
// squaring in vector lanes. The low half of a 64x64-bit product comes from
// vpmullq, the high half is assembled from four 32x32-bit products.
//
// The value v is held as V = v*2^64 mod p. start_power = 2^(64-h) is then
// already the Montgomery form of 2^-h; without it the walk starts from
// 2^-1, whose form is 2^63 mod p. Each remaining bit of nstart squares and,
// when set, halves; one final reduction leaves the Montgomery form.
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

// High 64 bits of the 128-bit products a*b, lane by lane.
inline __m512i mulhi_epu64(__m512i a, __m512i b) {
    const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFFll);
    const __m512i a1 = _mm512_srli_epi64(a, 32), b1 = _mm512_srli_epi64(b, 32);
    const __m512i ll = _mm512_mul_epu32(a, b);
    const __m512i lh = _mm512_mul_epu32(a, b1);
    const __m512i hl = _mm512_mul_epu32(a1, b);
    const __m512i hh = _mm512_mul_epu32(a1, b1);
    const __m512i t = _mm512_add_epi64(lh, _mm512_srli_epi64(ll, 32));  // < 2^64
    const __m512i w = _mm512_add_epi64(hl, _mm512_and_si512(t, low32));  // < 2^64
    return _mm512_add_epi64(_mm512_add_epi64(hh, _mm512_srli_epi64(t, 32)), _mm512_srli_epi64(w, 32));
}

// x - p where x >= p, else x (x < 2p).
inline __m512i reduce_once(__m512i x, __m512i p) { return _mm512_min_epu64(x, _mm512_sub_epi64(x, p)); }

// V*V*2^-64 mod p for V < p < 2^62, result in [0, p). The high half of V*V
// is below p/4 and that of m*p below p, so one subtraction suffices.
inline __m512i mont_square(__m512i v, __m512i p, __m512i nq) {
    const __m512i lo = _mm512_mullo_epi64(v, v);
    const __m512i hi = mulhi_epu64(v, v);
    const __m512i m = _mm512_mullo_epi64(lo, nq);
    const __m512i mh = mulhi_epu64(m, p);
    // lo + low(m*p) is 0 mod 2^64 and carries out exactly when lo != 0.
    const __mmask8 carry = _mm512_test_epi64_mask(lo, lo);
    const __m512i s = _mm512_add_epi64(hi, mh);
    return reduce_once(_mm512_mask_add_epi64(s, carry, s, _mm512_set1_epi64(1)), p);
}

// V*2^-1 mod p for V < p < 2^62.
inline __m512i half(__m512i v, __m512i p) {
    const __mmask8 odd = _mm512_test_epi64_mask(v, _mm512_set1_epi64(1));
    return _mm512_srli_epi64(_mm512_mask_add_epi64(v, odd, v, p), 1);
}

// -p^-1 mod 2^64: four Newton steps from the 5-bit start 3p XOR 2.
inline __m512i neg_inverse(__m512i p) {
    const __m512i two = _mm512_set1_epi64(2);
    __m512i y = _mm512_xor_si512(_mm512_mullo_epi64(p, _mm512_set1_epi64(3)), two);
    for (int i = 0; i < 4; i++) y = _mm512_mullo_epi64(y, _mm512_sub_epi64(two, _mm512_mullo_epi64(p, y)));
    return _mm512_sub_epi64(_mm512_setzero_si512(), y);
}

}  // namespace

void avx512_inverse_power_of_two(const uint64_t* primes, uint32_t nstart, uint64_t start_power,
                                 int start_bits, uint64_t* x) {
    if (start_power == 0 && nstart == 0) {
        for (int i = 0; i < avx512_lanes; i++) x[i] = 1;
        return;
    }
    __m512i p[vectors], nq[vectors], v[vectors];
    int bit;
    for (int j = 0; j < vectors; j++) {
        p[j] = _mm512_loadu_si512(primes + 8 * j);
        nq[j] = neg_inverse(p[j]);
    }
    if (start_power != 0) {
        // start_power < pmin <= p: already a residue.
        for (int j = 0; j < vectors; j++) v[j] = _mm512_set1_epi64((long long)start_power);
        bit = start_bits;
    } else {
        alignas(64) uint64_t r[avx512_lanes];
        for (int i = 0; i < avx512_lanes; i++) r[i] = (1ull << 63) % primes[i];
        for (int j = 0; j < vectors; j++) v[j] = _mm512_load_si512(r + 8 * j);
        bit = 30 - __builtin_clz(nstart);
    }
    for (; bit >= 0; bit--) {
#pragma GCC unroll 6
        for (int j = 0; j < vectors; j++) v[j] = mont_square(v[j], p[j], nq[j]);
        if ((nstart >> bit) & 1) {
#pragma GCC unroll 6
            for (int j = 0; j < vectors; j++) v[j] = half(v[j], p[j]);
        }
    }
    // Out of Montgomery form: V*2^-64 = high(m*p) + (V != 0), m = V*nq.
    for (int j = 0; j < vectors; j++) {
        const __m512i m = _mm512_mullo_epi64(v[j], nq[j]);
        const __m512i h = mulhi_epu64(m, p[j]);
        const __mmask8 nz = _mm512_test_epi64_mask(v[j], v[j]);
        const __m512i t = _mm512_mask_add_epi64(h, nz, h, _mm512_set1_epi64(1));
        _mm512_storeu_si512(x + 8 * j, reduce_once(t, p[j]));
    }
}
