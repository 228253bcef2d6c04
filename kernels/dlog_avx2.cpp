// The discrete-log kernels' bulk products (dlog.h) in AVX2 lanes: four
// residues per vector in doubles, for primes below 2^50, and the _avx2
// kernels that use them. Compiled with -mavx2 -mfma; reached only when
// the processor has both (dlog_pick_x86.cpp).
//
// x*w mod p for x, w < p < 2^50 held exactly in doubles: h = x*w rounded
// and l = fma(x, w, -h) give x*w = h + l exactly; q = round(h/p) (by the
// rounded reciprocal) is within one of the true quotient, so r = (h - q*p)
// + l, each part an integer below 2^53 and so exact, lies in (-p, p), and
// one conditional addition of p brings it into [0, p). Residues go in and
// out as integers through the 2^52 bias: the double 2^52 + x has x as its
// low 52 bits, for any integer x < 2^52.
#include <immintrin.h>

#include "kernels/dlog.h"

namespace {

// No vector constant at namespace scope: its initialiser could run AVX
// instructions at start-up on a processor without them.
constexpr uint64_t p_limit = 1ull << 50;
constexpr double bias_value = 4503599627370496.0;  // 2^52
constexpr long long bias_bits_value = 0x4330000000000000ll;

struct lanes {
    __m256d p, pinv, w;
};

inline __m256d mulmod(__m256d x, const lanes& c) {
    const __m256d h = _mm256_mul_pd(x, c.w);
    const __m256d l = _mm256_fmsub_pd(x, c.w, h);
    const __m256d q = _mm256_round_pd(_mm256_mul_pd(h, c.pinv), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_add_pd(_mm256_fnmadd_pd(q, c.p, h), l);
    return _mm256_add_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ), c.p));
}

inline __m256d load(const uint64_t* z) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, _mm256_set1_epi64x(bias_bits_value))),
                         _mm256_set1_pd(bias_value));
}

inline void store(uint64_t* z, __m256d x) {
    const __m256i v = _mm256_castpd_si256(_mm256_add_pd(x, _mm256_set1_pd(bias_value)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(z), _mm256_xor_si256(v, _mm256_set1_epi64x(bias_bits_value)));
}

lanes constants(uint64_t p, uint64_t w) {
    return {_mm256_set1_pd(static_cast<double>(p)), _mm256_set1_pd(1.0 / static_cast<double>(p)),
            _mm256_set1_pd(static_cast<double>(w))};
}

// Sixteen chains: x*w^(16i + l) for lane l of vector l / 4.
void powers_avx2(uint64_t p, uint64_t x, uint64_t w, uint32_t count, uint64_t* out) {
    if (count < 16) {
        dlog_arith_portable.powers(p, x, w, count, out);
        return;
    }
    uint64_t first[17];
    dlog_arith_portable.powers(p, x, w, 16, first);
    // w^16 from the first powers of w itself.
    uint64_t wpow[17];
    dlog_arith_portable.powers(p, 1, w, 17, wpow);
    const lanes c = constants(p, wpow[16]);
    __m256d y0 = load(first), y1 = load(first + 4), y2 = load(first + 8), y3 = load(first + 12);
    uint32_t j = 0;
    for (; j + 16 <= count; j += 16) {
        store(out + j, y0);
        store(out + j + 4, y1);
        store(out + j + 8, y2);
        store(out + j + 12, y3);
        y0 = mulmod(y0, c);
        y1 = mulmod(y1, c);
        y2 = mulmod(y2, c);
        y3 = mulmod(y3, c);
    }
    if (j < count) {
        uint64_t rest[16];
        store(rest, y0);
        store(rest + 4, y1);
        store(rest + 8, y2);
        store(rest + 12, y3);
        for (uint32_t l = 0; j < count; j++, l++) out[j] = rest[l];
    }
}

void advance_avx2(uint64_t p, uint64_t w, uint64_t* z, size_t count) {
    const lanes c = constants(p, w);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256d a = mulmod(load(z + i), c), b = mulmod(load(z + i + 4), c);
        store(z + i, a);
        store(z + i + 4, b);
    }
    if (i < count) dlog_arith_portable.advance(p, w, z + i, count - i);
}

const dlog_arith arith_avx2 = {powers_avx2, advance_avx2, p_limit};

}  // namespace

void dlog_proth_avx2(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    dlog_run_batch(kp, sink, batch, live, false, arith_avx2);
}

void dlog_twin_avx2(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    dlog_run_batch(kp, sink, batch, live, true, arith_avx2);
}
