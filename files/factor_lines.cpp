// The divisibility check of a factor line, in exact 128-bit arithmetic.
#include "files/factor_lines.h"

namespace {

using u128 = unsigned __int128;

uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t m) {
    return static_cast<uint64_t>(static_cast<u128>(a) * b % m);
}

uint64_t pow2_mod(uint32_t n, uint64_t m) {
    uint64_t result = 1 % m, base = 2 % m;
    for (; n; n >>= 1) {
        if (n & 1) result = mul_mod(result, base, m);
        base = mul_mod(base, base, m);
    }
    return result;
}

}  // namespace

bool factor_line_true(const factor_line& f) {
    if (f.p < 2) return false;
    // k*2^n + c mod p, with c = -1 taken as p - 1.
    const uint64_t r = mul_mod(f.k % f.p, pow2_mod(f.n, f.p), f.p);
    const uint64_t sum = static_cast<uint64_t>((static_cast<u128>(r) + (f.c > 0 ? 1 : f.p - 1)) % f.p);
    if (sum != 0) return false;
    // p must be a proper divisor: below 2^64 the number may be p itself
    // (or 1, or 0, which no p > 1 makes composite).
    if (f.k == 0) return false;
    if (f.n < 64) {
        const u128 v = static_cast<u128>(f.k) << f.n;  // < 2^128
        if ((v >> 64) == 0) {
            const u128 number = f.c > 0 ? v + 1 : v - 1;
            if (number <= f.p) return false;
        }
    }
    return true;
}
