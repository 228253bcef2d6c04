// Residue arithmetic of the OpenCL device walk, modulo odd p < 2^62: the
// block step, the start residue and the pre-test. The text is OpenCL C
// and C++ alike (ulong, uint, mul_hi and clz come from OpenCL C or from
// the tests' stand-ins), so that the kernel tests run this very code on
// the host against exact 128-bit arithmetic; the programs embed it in
// front of walk_opencl.cl.
//
// Step: the walk goes up the n range, from the bottom block to the top
// one, so one step is a division by 2^r (r = nstep) rather than a
// multiplication: Montgomery's reduction
//     redc(x, r) = (x + m*p) / 2^r,  m = -x/p mod 2^r,
// is x*2^-r mod p exactly, and for x < p it is already reduced:
// x + m*p <= (p - 1) + (2^r - 1)*p < 2^r*p, so the quotient is below p.
// No quotient estimate, no correction, no condition on 2^r against p.
// m needs only the low r bits of x and of -1/p, so a step of r <= 32 bits
// takes three 32x32-bit products: m = x_lo*ninv mod 2^r, then m*p_lo +
// x_lo and m*p_hi + the carries, each below 2^64; a step of 33 to 64 bits
// is two of them, 32 bits then the rest. (Under pocl this form also beat
// one reduction in 64-bit products, by about 10%.)
//
// Start: 2^-e mod p by Montgomery squaring (R = 2^64) of 2^-h, h < 64,
// itself one reduction redc(1, h): with f the exponent of the current
// 2^-f, a Montgomery square takes f to 2f + 64 and a halving to f + 1,
// so g = f + 64 follows the bits of e + 64 from its top seven bits down.
//
// Pre-test: a residue x = k*2^t with k < 2^KBITS (the bit length of
// kmax) has (x >> KBITS) < (x & -x), the lowest set bit. The device tests
// a weaker condition in 32-bit words that every such x passes: with lo
// the low word of x, (uint)(x >> (KBITS - 1)) <= (lo ^ (lo - 1)), twice
// the lowest set bit of lo less one (all ones when lo is 0). When lo is
// not 0, x >> (KBITS - 1) is 2*(x >> KBITS) or one more, so the exact
// test is x >> (KBITS - 1) < 2*(lowest set bit), which bounds it below
// 2^32: then the words hold it whole. The weaker test also lets through a
// residue with a wider x >> (KBITS - 1) whose low word is small, about
// 2^-27 of residues, which the host's exact test drops.

// -1/p mod 2^64 for odd p: (3p) xor 2 is 1/p to 5 bits, and each Newton
// step v*(2 - p*v) doubles the correct bits (5, 10, 20, 40, 80).
inline ulong neg_inverse(ulong p) {
    ulong v = (3 * p) ^ 2;
    v *= 2 - p * v;
    v *= 2 - p * v;
    v *= 2 - p * v;
    v *= 2 - p * v;
    return 0 - v;
}

// x*2^-r mod p for x < p < 2^62 and 1 <= r <= 32, in 32-bit products;
// ninv = -1/p mod 2^32. x + m*p = b*2^32 + (uint)a, whose low r bits are
// zero: a = m*p_lo + x_lo < 2^64, b = m*p_hi + (a >> 32) + x_hi < 2^63.
inline ulong redc32(ulong x, ulong p, uint ninv, uint r) {
    uint m = (uint)x * ninv;
    if (r < 32) m &= (1u << (r & 31)) - 1;
    const ulong a = (ulong)m * (uint)p + (uint)x;
    const ulong b = (ulong)m * (uint)(p >> 32) + (a >> 32) + (x >> 32);
    if (r == 32) return b;
    return (b << ((32 - r) & 63)) | ((uint)a >> (r & 31));
}

// x*2^-r mod p for x < p < 2^62 and 1 <= r <= 64, in 64-bit products
// (the start's 2^-h); nq = -1/p mod 2^64. x + m*p < 2^r*p is the 128-bit
// hi*2^64 + lo.
inline ulong redc64(ulong x, ulong p, ulong nq, uint r) {
    ulong m = x * nq;
    if (r < 64) m &= ((ulong)1 << (r & 63)) - 1;
    const ulong lo = m * p + x;
    const ulong hi = mul_hi(m, p) + (lo < x ? 1 : 0);
    if (r == 64) return hi;
    return (hi << ((64 - r) & 63)) | (lo >> (r & 63));
}

// a*b*2^-64 mod p for a, b < p < 2^62 (below 2p before the subtraction).
inline ulong mont_product(ulong a, ulong b, ulong p, ulong nq) {
    const ulong lo = a * b, m = lo * nq;
    ulong r = mul_hi(a, b) + mul_hi(m, p) + (lo != 0 ? 1 : 0);
    return r >= p ? r - p : r;
}

// x/2 mod p for x < p.
inline ulong half_residue(ulong x, ulong p) { return (x & 1) ? (x >> 1) + (p >> 1) + 1 : x >> 1; }

// 2^-e mod p in [0, p) for any 32-bit e; nq = neg_inverse(p).
inline ulong inverse_power_of_two(uint e, ulong p, ulong nq) {
    if (e < 64) return e == 0 ? 1 : redc64(1, p, nq, e);
    // g = e + 64 >= 128: its top seven bits give 64 + h, then one square
    // per lower bit and a halving where the bit is set.
    const ulong g = (ulong)e + 64;
    const int low = 63 - (int)clz(g) - 6;
    const uint h = (uint)(g >> low) - 64;
    ulong v = h == 0 ? 1 : redc64(1, p, nq, h);
    for (int bit = low - 1; bit >= 0; bit--) {
        v = mont_product(v, v, p, nq);
        if ((g >> bit) & 1) v = half_residue(v, p);
    }
    return v;
}

// The block step x*2^-r mod p, 1 <= r <= 64, in 32-bit products; the
// kernel passes r = NSTEP, a constant.
inline ulong block_step(ulong x, ulong p, ulong nq, uint r) {
    if (r <= 32) return redc32(x, p, (uint)nq, r);
    return redc32(redc32(x, p, (uint)nq, 32), p, (uint)nq, r - 32);
}

// The device pre-test for a kbits (1 to 62) above; the kernel passes
// KBITS, a constant.
inline int pretest(ulong x, uint kbits) {
    const uint lo = (uint)x;
    return (uint)(x >> (kbits - 1)) <= (lo ^ (lo - 1));
}
