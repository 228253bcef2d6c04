// Candidate check: decides whether a solution (p, k, n, c) found by a
// kernel (handed on through candidate_sink) is reported. The candidate
// k*2^n + c must lie on the k grid and in range, not be p itself, and be
// listed in the input file's candidate table or, without an input file,
// have no odd prime factor below 2^15.
#include "search/candidate.h"

#include "files/report.h"
#include "search/params.h"

namespace {

// 1 where t mod 15 is divisible by neither 3 nor 5.
const uint8_t coprime15[15] = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1};

// (k << s) + c in wrapping arithmetic; exact while k << s fits in 64 bits
// (k < 2^(64 - s) - 1 with s the largest shift used).
inline uint64_t shifted(uint64_t k, uint32_t s, int c) { return (k << s) + (uint64_t)(int64_t)c; }

void found(void* report, uint64_t p, uint64_t k, uint32_t n, int c) {
    check_candidate(*static_cast<factor_report*>(report), p, k, n, c);
}

// First table prime q <= 32767 with q | k*2^n + c, by direct powers of two
// (n < 8: k mod q times 2^n stays below 2^22).
uint32_t small_factor_direct(uint64_t k, uint32_t n, int c) {
    const uint32_t* table = params.small_prime_table;
    for (uint32_t j = 0; j < params.small_prime_count && table[j] <= 32767; j++) {
        const uint32_t q = table[j];
        const uint64_t r = (((k % q) << n) + q + (uint64_t)(int64_t)c) % q;
        if (r == 0) return q;
    }
    return 0;
}

}  // namespace

solution_sink candidate_sink(factor_report& report) { return {found, &report}; }

uint32_t small_factor_test(uint64_t k, uint32_t n, int c) {
    if (n < 8) return small_factor_direct(k, n, c);
    // 2^-n mod q in 16-bit Montgomery form (R = 2^16): the top four bits h
    // of n give the start 2^-h * R = 2^(16-h); each further bit squares and,
    // when set, halves.
    const int b = 31 - __builtin_clz(n);
    const uint32_t h = n >> (b - 3);
    const uint32_t t0 = 1u << (16 - h);
    const uint32_t* table = params.small_prime_table;
    for (uint32_t j = 0; j < params.small_prime_count && table[j] <= 32767; j++) {
        const uint32_t q = table[j];
        uint32_t y = (3 * q) ^ 2;
        y = (2 * y - q * y * y) & 0xFFFF;
        y = (2 * y - q * y * y) & 0xFFFF;
        const uint32_t nq = (q * y * y - 2 * y) & 0xFFFF;  // -q^-1 mod 2^16
        uint32_t t = q <= t0 ? t0 % q : t0;
        for (int bit = b - 4; bit >= 0; bit--) {
            const uint32_t tt = t * t;
            const uint32_t m = (tt * nq) & 0xFFFF;
            t = (tt >> 16) + ((m * q) >> 16) + (m != 0);
            if (t > q) t -= q;
            if ((n >> bit) & 1) t = (t + ((t & 1) ? q : 0)) >> 1;
        }
        const uint32_t m = (t * nq) & 0xFFFF;
        uint32_t r = ((m * q) >> 16) + (m != 0);
        if (r > q) r -= q;
        if (c > 0) r = q - r;
        if (k % q == r) return q;
    }
    return 0;
}

void check_candidate(factor_report& report, uint64_t p, uint64_t k, uint32_t n, int c) {
    const uint64_t q = k / params.modulus;
    if (k != (uint64_t)params.modulus * q + params.modshift) return;
    if (n < params.nmin || n >= params.nmax) return;
    // k > kmax never comes from a kernel; the guard keeps the table probe
    // inside its row.
    if (k < params.kmin || k > params.kmax) return;
    // A candidate equal to p is that prime itself, not a factor of it (a
    // small -n lets k reach (p - c)/2^n). Unless n <= 62 and k < 2^(63-n),
    // k*2^n >= 2^63 is far above p + 1; within those bounds k << n fits in
    // 64 bits and the comparison is exact.
    if (n <= 62 && (k >> (63 - n)) == 0 && (k << n) + (uint64_t)(int64_t)c == p) return;

    if (params.candidate_table) {
        const uint64_t i = q - params.kindex_base;
        const uint8_t* row = params.candidate_table[n - params.nmin];
        if (!((row[i >> 3] >> (i & 7)) & 1)) return;
    } else {
        // 3 and 5 from k mod 15, exact for every k (2^4 = 1 mod 15).
        if (!coprime15[(((k % 15) << (n & 3)) + 15 + (uint64_t)(int64_t)c) % 15]) return;
        // k < kmax < 2^62, so k << 2 fits.
        if (shifted(k, n % 3, c) % 7 == 0) return;
        // The shifts below stay under 2^63 within each size limit; larger
        // k are left to the table loop.
        if (k < (1ull << 56) && shifted(k, n % 8, c) % 17 == 0) return;
        if (k < (1ull << 54) && shifted(k, n % 10, c) % 11 == 0) return;
        if (k < (1ull << 53) && shifted(k, n % 11, c) % 23 == 0) return;
        if (k < (1ull << 52) && shifted(k, n % 12, c) % 13 == 0) return;
        if (k < (1ull << 46) && shifted(k, n % 18, c) % 19 == 0) return;
        if (k < (1ull << 54) && shifted(k, n % 10, c) % 31 == 0) return;
        if (small_factor_test(k, n, c)) return;
    }
    report_factor(report, p, k, n, c);
}
