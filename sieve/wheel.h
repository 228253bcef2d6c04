// The wheel of 30 over the odd multiples m*q of a sieving prime q, and a
// prime's first multiple on it. Internal to sieve/.
//
// The segment sieve's patterns clear every multiple of 3 and 5, so of the
// odd m only the 8 of every 30 that are prime to 15 need visiting: mod 30
// they are wheel_residue[0 .. 7], and from the m of wheel index w the next
// one is wheel_step[w] * q bits further (half the gap in m; a bit stands
// for an odd number, two apart from the next).
#pragma once
#include <cstdint>

constexpr uint32_t wheel_residue[8] = {1, 7, 11, 13, 17, 19, 23, 29};
constexpr uint32_t wheel_step[8] = {3, 2, 1, 2, 1, 2, 3, 1};

struct wheel_tables {
    uint8_t index[30];    // of m mod 30 on the wheel, for m prime to 30
    uint8_t advance[30];  // for odd m mod 30: half the gap to the next m prime to 15 (0 if m is)
};

constexpr wheel_tables make_wheel_tables() {
    wheel_tables t{};
    for (uint32_t w = 0; w < 8; ++w) t.index[wheel_residue[w]] = static_cast<uint8_t>(w);
    for (uint32_t r = 1; r < 30; r += 2) {
        uint32_t d = 0;
        while ((r + d) % 3 == 0 || (r + d) % 5 == 0) d += 2;
        t.advance[r] = static_cast<uint8_t>(d / 2);
    }
    return t;
}

inline constexpr wheel_tables wheel = make_wheel_tables();
static_assert(wheel.advance[25] == 2 && wheel.advance[27] == 1 && wheel.advance[3] == 2 && wheel.advance[29] == 0);

// The first multiple m*q at or after max(s, q^2), s odd, with m odd and
// prime to 15 (m = q from the square): its bit index relative to s and
// the wheel index of m. s < 2^63. (One 64-bit division: on the AMD Zen 3
// this was measured on, it starts the primes faster than a
// double-precision quotient estimate with a correction step.)
struct wheel_start {
    uint64_t bit;
    uint32_t wheel;
};

inline wheel_start wheel_first(uint32_t q, uint64_t s) {
    const uint64_t sq = static_cast<uint64_t>(q) * q;
    uint64_t m;
    if (sq >= s) {
        m = q;
    } else {
        m = (s + q - 1) / q;  // s < 2^63: no overflow
        m |= 1;  // the odd m: s is odd, so an even m*q lies past it, and m + 1 is the next odd one
    }
    const uint32_t m30 = static_cast<uint32_t>(m % 30);
    const uint32_t a = wheel.advance[m30];
    return {(m * q - s) / 2 + static_cast<uint64_t>(a) * q, wheel.index[m30 + 2 * a]};
}
