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

#include <cmath>

#include "kernels/dlog.h"
#include "kernels/dlog_table.h"

namespace {

// No vector constant at namespace scope: its initialiser could run AVX
// instructions at start-up on a processor without them.
constexpr uint64_t p_limit = 1ull << 50;
constexpr double bias_value = 4503599627370496.0;  // 2^52
constexpr long long bias_bits_value = 0x4330000000000000ll;

struct lanes {
    __m256d p, pinv, w;
};

// x*y mod p, lane by lane.
inline __m256d mulmod_v(__m256d x, __m256d y, __m256d p, __m256d pinv) {
    const __m256d h = _mm256_mul_pd(x, y);
    const __m256d l = _mm256_fmsub_pd(x, y, h);
    const __m256d q = _mm256_round_pd(_mm256_mul_pd(h, pinv), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_add_pd(_mm256_fnmadd_pd(q, p, h), l);
    return _mm256_add_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ), p));
}

// x*w mod p by the one factor of c.
inline __m256d mulmod(__m256d x, const lanes& c) { return mulmod_v(x, c.w, c.p, c.pinv); }

inline __m256d load(const uint64_t* z) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, _mm256_set1_epi64x(bias_bits_value))),
                         _mm256_set1_pd(bias_value));
}

inline void store(uint64_t* z, __m256d x) {
    const __m256i v = _mm256_castpd_si256(_mm256_add_pd(x, _mm256_set1_pd(bias_value)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(z), _mm256_xor_si256(v, _mm256_set1_epi64x(bias_bits_value)));
}

// The same product for one residue, in scalar doubles: the set-up of the
// lanes and the tails, with no 128-bit division for a Shoup quotient.
// (Signed conversions: the residues are below 2^50, and the unsigned
// ones cost a branch each without AVX-512.)
inline uint64_t mulmod1(uint64_t a, uint64_t b, double p, double pinv) {
    const double x = static_cast<double>(static_cast<int64_t>(a)), w = static_cast<double>(static_cast<int64_t>(b));
    const double h = x * w;
    const double l = std::fma(x, w, -h);
    const double q = std::nearbyint(h * pinv);
    // r in (-p, p): add p where it is negative, without a branch.
    const int64_t r = static_cast<int64_t>(std::fma(-q, p, h) + l);
    return static_cast<uint64_t>(r + ((r >> 63) & static_cast<int64_t>(p)));
}

lanes constants(uint64_t p, uint64_t w) {
    return {_mm256_set1_pd(static_cast<double>(p)), _mm256_set1_pd(1.0 / static_cast<double>(p)),
            _mm256_set1_pd(static_cast<double>(w))};
}

// Sixteen chains: x*w^(16i + l) for lane l of vector l / 4.
void powers_avx2(uint64_t p, uint64_t x, uint64_t w, uint32_t count, uint64_t* out) {
    const double pd = static_cast<double>(static_cast<int64_t>(p)), pinv = 1.0 / pd;
    uint64_t first[16];
    first[0] = x;
    for (int i = 1; i < 16; i++) first[i] = mulmod1(first[i - 1], w, pd, pinv);
    if (count < 16) {
        for (uint32_t j = 0; j < count; j++) out[j] = first[j];
        return;
    }
    // w^16 by four squarings.
    uint64_t w16 = w;
    for (int i = 0; i < 4; i++) w16 = mulmod1(w16, w16, pd, pinv);
    const lanes c = constants(p, w16);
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
    const double pd = static_cast<double>(static_cast<int64_t>(p)), pinv = 1.0 / pd;
    for (; i < count; i++) z[i] = mulmod1(z[i], w, pd, pinv);
}

// The table's keys (dlog_table_key) and lane values (dlog_table_lane) of
// four residues.
struct key_lanes {
    __m256i pv, factor, used;
    explicit key_lanes(uint64_t p)
        : pv(_mm256_set1_epi64x(static_cast<long long>(p))),
          factor(_mm256_set1_epi64x(dlog_lane_factor)),
          used(_mm256_set1_epi64x(0x8000)) {}
    __m256i key(__m256i x, bool twin) const {
        if (!twin) return x;
        // min(x, p - x): both below 2^62, so the signed comparison holds.
        const __m256i px = _mm256_sub_epi64(pv, x);
        return _mm256_blendv_epi8(x, px, _mm256_cmpgt_epi64(x, px));
    }
    __m256i lane(__m256i key) const {
        const __m256i folded = _mm256_xor_si256(key, _mm256_srli_epi64(key, 32));
        return _mm256_or_si256(_mm256_srli_epi64(_mm256_mul_epu32(folded, factor), 49), used);
    }
};

// Four lookups at once: the keys' buckets gathered, their lanes compared
// with the wanted lane value, and only a match or a full bucket (rare) is
// left to the scalar lookup, which also walks an overflow.
size_t lookups_avx2(uint64_t p, const uint64_t* z, size_t count, const dlog_table& table, bool twin,
                    uint32_t* out) {
    const key_lanes kl(p);
    const __m256i mask = _mm256_set1_epi64x(table.mask);
    const __m256i tops = _mm256_set1_epi64x(static_cast<long long>(dlog_lanes::tops));
    // Each 64-bit element's low 16 bits to its four lanes.
    const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9,  //
                                            0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9);
    const long long* tags = reinterpret_cast<const long long*>(table.tags);
    size_t n = 0, i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256i x = kl.key(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + i)), twin);
        const __m256i want = _mm256_shuffle_epi8(kl.lane(x), spread);
        const __m256i w = _mm256_i64gather_epi64(tags, _mm256_and_si256(x, mask), 8);
        const __m256i match = _mm256_cmpeq_epi16(w, want);
        const __m256i full = _mm256_cmpeq_epi64(_mm256_and_si256(w, tops), tops);
        const uint32_t flags = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(match, full)));
        if (__builtin_expect(flags != 0, 0))
            for (int l = 0; l < 4; l++)
                if ((flags >> (8 * l)) & 0xff) out[n++] = static_cast<uint32_t>(i + l);
    }
    for (; i < count; i++) {
        if (dlog_table_maybe(table, dlog_table_key(z[i], p, twin))) out[n++] = static_cast<uint32_t>(i);
    }
    return n;
}

// The keys' buckets and lane values four at a time in AVX2; the insertions
// themselves one by one (two keys may share a bucket).
size_t insert_avx2(uint64_t p, const uint64_t* x, size_t count, dlog_table& table, bool twin) {
    const key_lanes kl(p);
    const __m256i mask = _mm256_set1_epi64x(table.mask);
    const __m256i one = _mm256_set1_epi64x(1);
    dlog_table_insert(table, x[0]);
    size_t j = 1;
    for (; j + 4 <= count; j += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j));
        const __m256i is_one = _mm256_cmpeq_epi64(v, one);
        if (__builtin_expect(!_mm256_testz_si256(is_one, is_one), 0)) break;
        const __m256i key = kl.key(v, twin);
        // (Unaligned stores: not every target's compiler keeps the stack
        // 32-byte aligned.)
        uint64_t lane[4], bucket[4];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lane), kl.lane(key));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bucket), _mm256_and_si256(key, mask));
        for (int l = 0; l < 4; l++) dlog_table_put(table, static_cast<uint32_t>(bucket[l]), lane[l]);
    }
    for (; j < count; j++) {
        if (x[j] == 1) return j;
        dlog_table_insert(table, dlog_table_key(x[j], p, twin));
    }
    return count;
}

// Sixteen powers at a time: four vectors, whose chains overlap.
void power_avx2(uint64_t p, const uint64_t* x, uint64_t e, uint64_t* out, size_t count) {
    const __m256d pv = _mm256_set1_pd(static_cast<double>(static_cast<int64_t>(p)));
    const __m256d pinv = _mm256_set1_pd(1.0 / static_cast<double>(static_cast<int64_t>(p)));
    const int top = e ? 63 - __builtin_clzll(e) : -1;
    for (size_t at = 0; at < count; at += 16) {
        uint64_t in[16], res[16];
        const size_t n = count - at < 16 ? count - at : 16;
        for (size_t i = 0; i < 16; i++) in[i] = i < n ? x[at + i] : 1;
        __m256d b[4], y[4];
        for (int v = 0; v < 4; v++) {
            b[v] = load(in + 4 * v);
            y[v] = _mm256_set1_pd(1.0);
        }
        for (int bit = top; bit >= 0; bit--) {
            for (int v = 0; v < 4; v++) y[v] = mulmod_v(y[v], y[v], pv, pinv);
            if ((e >> bit) & 1)
                for (int v = 0; v < 4; v++) y[v] = mulmod_v(y[v], b[v], pv, pinv);
        }
        for (int v = 0; v < 4; v++) store(res + 4 * v, y[v]);
        for (size_t i = 0; i < n; i++) out[at + i] = res[i];
    }
}

// Each lane its own prime and exponent: every lane squares at every bit of
// the longest exponent and keeps the product by its base where its own
// exponent has the bit (two products a bit, but all lanes in step).
void power_lanes_avx2(const uint64_t* p, const uint64_t* x, const uint64_t* e, uint64_t* out, size_t count) {
    for (size_t at = 0; at < count; at += 16) {
        const size_t n = count - at < 16 ? count - at : 16;
        uint64_t lp[16], lx[16], le[16], res[16];
        uint64_t top = 0;
        for (size_t i = 0; i < 16; i++) {
            // Padding lanes: 1^0 modulo 3.
            lp[i] = i < n ? p[at + i] : 3;
            lx[i] = i < n ? x[at + i] : 1;
            le[i] = i < n ? e[at + i] : 0;
            top |= le[i];
        }
        __m256d pv[4], pinv[4], b[4], y[4];
        __m256i ev[4];
        for (int v = 0; v < 4; v++) {
            pv[v] = load(lp + 4 * v);
            pinv[v] = _mm256_div_pd(_mm256_set1_pd(1.0), pv[v]);
            b[v] = load(lx + 4 * v);
            y[v] = _mm256_set1_pd(1.0);
            ev[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(le + 4 * v));
        }
        const __m256i one = _mm256_set1_epi64x(1);
        for (int bit = top ? 63 - __builtin_clzll(top) : -1; bit >= 0; bit--) {
            const __m128i shift = _mm_cvtsi32_si128(bit);
            for (int v = 0; v < 4; v++) {
                const __m256d sq = mulmod_v(y[v], y[v], pv[v], pinv[v]);
                const __m256d with = mulmod_v(sq, b[v], pv[v], pinv[v]);
                const __m256i set = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_srl_epi64(ev[v], shift), one), one);
                y[v] = _mm256_blendv_pd(sq, with, _mm256_castsi256_pd(set));
            }
        }
        for (int v = 0; v < 4; v++) store(res + 4 * v, y[v]);
        for (size_t i = 0; i < n; i++) out[at + i] = res[i];
    }
}

const dlog_arith arith_avx2 = {powers_avx2, advance_avx2, power_avx2, power_lanes_avx2, insert_avx2, lookups_avx2,
                               p_limit};

}  // namespace

void dlog_proth_avx2(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    dlog_run_batch(kp, sink, batch, live, false, arith_avx2);
}

void dlog_twin_avx2(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    dlog_run_batch(kp, sink, batch, live, true, arith_avx2);
}
