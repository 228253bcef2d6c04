// The discrete-log kernels (dlog.h) in portable C++: 64-bit Montgomery and
// Shoup products, one prime at a time.
//
// For a prime p, write n = n_r + M*s for each class r (mod M = the targets'
// modulus) of a k, n_r the first n >= nmin of the class. Then
// p | k*2^n + c  <=>  k*2^n_r * g^s == -c  with g = 2^M. With s = i*m + j
// (0 <= j < m) this is Z_i == -c*g^-j for Z_i = k*2^n_r*g^(m*i): the baby
// steps g^-j, shared by every k and class of the prime, fill a hash table
// (dlog_table.h), and each class walks its giant steps Z_i, looking each up.
//
// Before that, power-residue characters strike out classes: for q^e the
// 2-, 3- or 5-part of gcd(p - 1, M) and h = (p - 1)/q^e, a = 2^h has order
// d | q^e and (k*2^n)^h == (-c)^h, so n mod d is fixed by k^h (no n at all
// when k^h is not in a's group: then k has no solution at p). For q = 2 and
// e = 1 this is the quadratic character. Giant-step counts follow the
// surviving classes, and the baby steps are balanced against them.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "kernels/arith_portable.h"
#include "kernels/dlog.h"
#include "kernels/dlog_table.h"

namespace {

using u128 = unsigned __int128;

// Residue arithmetic modulo one prime: "M-form" is x*2^64 mod p.
struct modulus {
    uint64_t p, nq;
    uint64_t one;  // 2^64 mod p: 1 in M-form
    uint64_t r2;   // 2^128 mod p: M-form of 2^64
    explicit modulus(uint64_t prime) : p(prime), nq(neg_inverse64(prime)) {
        one = ((1ull << 63) % p) * 2;
        if (one >= p) one -= p;
        r2 = static_cast<uint64_t>((static_cast<u128>(one) * one) % p);
    }
    // a*b*2^-64 mod p: with one factor in M-form the product of the plain values.
    uint64_t mul(uint64_t a, uint64_t b) const { return mont_mul(a, b, p, nq); }
    uint64_t to_m(uint64_t x) const { return mul(x, r2); }
    uint64_t from_m(uint64_t x) const { return mul(x, 1); }
    uint64_t dbl(uint64_t x) const {
        x += x;
        return x >= p ? x - p : x;
    }
    // M-form of 2^e.
    uint64_t pow2(uint64_t e) const {
        uint64_t y = one;
        for (int bit = e ? 63 - __builtin_clzll(e) : -1; bit >= 0; bit--) {
            y = mul(y, y);
            if ((e >> bit) & 1) y = dbl(y);
        }
        return y;
    }
    // M-form of x^e for x in M-form.
    uint64_t pow(uint64_t x, uint64_t e) const {
        uint64_t y = one;
        for (int bit = e ? 63 - __builtin_clzll(e) : -1; bit >= 0; bit--) {
            y = mul(y, y);
            if ((e >> bit) & 1) y = mul(y, x);
        }
        return y;
    }
};

// One prime part q^e of gcd(p - 1, M) and the powers of a = 2^((p-1)/q^e).
struct character {
    uint32_t qe;         // q^e
    uint32_t qfull;      // the q-part of dlog_max_modulus: 16, 9 or 5
    uint32_t d;          // order of a (divides q^e)
    uint64_t cofactor;   // gcd / q^e: a = A^cofactor for A = 2^((p-1)/gcd)
    bool minus;          // (-1)^((p-1)/q^e) == -1
    uint64_t pw[16];     // a^x in M-form, x < d
};

// A giant-step sequence: one class of one k that survived the characters.
struct sequence {
    uint64_t k;
    uint64_t z;          // k*2^n_r, negated for a lone c = +1
    uint32_t n_r;
    uint32_t steps;      // S_r: the s of the class in range
    uint32_t signs;
};

struct found_solution {
    uint32_t block;
    int slot;
    uint64_t p, k;
    uint32_t n;
    int c;
};

struct worker_state {
    dlog_table table;
    std::vector<sequence> seqs;
    std::vector<found_solution> found;
    std::vector<uint64_t> km, u;  // per k: M-form, k^h0
};
thread_local worker_state state;

// The classes' residues n mod d the character of k allows, or false when k
// (with sign c) has no solution at p.
bool character_residue(const modulus& md, const character& ch, uint64_t u, int c, uint32_t& x) {
    // a^x * u == v with v = (-c)^h: u == v * a^-x, a^-x = pw[(d - x) % d].
    const bool neg = c > 0 && ch.minus;
    const uint64_t want = neg ? md.p - u : u;  // v^-1 * u, v = +-1
    for (uint32_t y = 0; y < ch.d; y++)
        if (ch.pw[y] == want) {
            x = (ch.d - y) % ch.d;
            return true;
        }
    return false;
}

bool verify(const modulus& md, uint64_t k, uint32_t n, int c) {
    const uint64_t v = md.mul(k, md.pow2(n));
    return v == (c > 0 ? md.p - 1 : 1);
}

// Every solution of prime p (batch slot slot) into st.found.
void search_prime(const kernel_params& kp, const dlog_targets& t, bool twin, uint64_t p, int slot,
                  worker_state& st) {
    const modulus md(p);
    const uint32_t M = t.modulus;
    const uint32_t nmin = kp.nmin, nmax = kp.nmax;

    // The characters of the 2-, 3- and 5-parts of gcd(p - 1, M).
    const uint32_t g = std::gcd(static_cast<uint32_t>((p - 1) % M), M);
    const uint64_t h0 = (p - 1) / g;
    character chars[3];
    int nchars = 0;

    // Every k in M-form (0 for k = 0 mod p), and with the characters A =
    // 2^h0 and each k^h0: one exponent, so one loop whose chains of
    // products are independent and overlap.
    std::vector<uint64_t>& km = st.km;
    std::vector<uint64_t>& u = st.u;
    km.resize(t.k_count + 1);
    u.resize(t.k_count + 1);
    for (uint32_t ki = 0; ki < t.k_count; ki++) {
        const uint64_t k = t.ks[ki].k < p ? t.ks[ki].k : t.ks[ki].k % p;
        km[ki] = k ? md.to_m(k) : 0;
    }
    km[t.k_count] = md.dbl(md.one);  // 2
    if (g > 1) {
        const size_t count = km.size();
        for (size_t i = 0; i < count; i++) u[i] = md.one;
        for (int bit = 63 - __builtin_clzll(h0); bit >= 0; bit--) {
            const bool set = (h0 >> bit) & 1;
            for (size_t i = 0; i < count; i++) {
                const uint64_t y = md.mul(u[i], u[i]);
                u[i] = set ? md.mul(y, km[i]) : y;
            }
        }
    }
    if (g > 1) {
        const uint64_t A = u[t.k_count];
        for (uint32_t q : {2u, 3u, 5u}) {
            uint32_t qe = 1;
            while (g % (qe * q) == 0) qe *= q;
            if (qe == 1) continue;
            character& ch = chars[nchars];
            ch.qe = qe;
            ch.qfull = q == 2 ? 16 : q == 3 ? 9 : 5;
            ch.cofactor = g / qe;
            ch.minus = (((p - 1) / qe) & 1) != 0;
            const uint64_t a = md.pow(A, ch.cofactor);
            ch.pw[0] = md.one;
            uint32_t d = 1;
            // a^qe = 2^(p-1) = 1: the order divides qe. The prime source
            // may hand on a composite p (a sieve limited by -Q); where
            // a^qe != 1 proves one, the character is left out, and the
            // search stays exact without it.
            uint64_t y = a;
            for (; y != md.one && d < qe; y = md.mul(y, a)) ch.pw[d++] = y;
            ch.d = d;
            // A character of order 1 still rules out k with k^h != +-1.
            if (y == md.one) nchars++;
        }
    }

    // The surviving classes of every k.
    st.seqs.clear();
    const int signs_all = twin ? 3 : (kp.search_sign > 0 ? 2 : 1);
    const uint64_t two_nmin = md.pow2(nmin);
    uint64_t longest = 0;
    for (uint32_t ki = 0; ki < t.k_count; ki++) {
        const dlog_k& dk = t.ks[ki];
        const uint64_t kM = km[ki];
        if (kM == 0) continue;
        // Residues of n mod d per character and sign (bit 0: c = -1).
        uint32_t res[3][2] = {};
        // The same as sets of r mod 16, 9 or 5 (the character's q).
        uint32_t allow[3][2];
        uint32_t alive = signs_all;
        if (nchars) {
            const uint64_t U = u[ki];
            for (int i = 0; i < nchars; i++) {
                const uint64_t u = md.pow(U, chars[i].cofactor);
                for (int sgn = 0; sgn < 2; sgn++)
                    if (((alive >> sgn) & 1) && !character_residue(md, chars[i], u, sgn ? 1 : -1, res[i][sgn]))
                        alive &= ~(1u << sgn);
            }
        }
        if (!alive) continue;
        for (int i = 0; i < nchars; i++)
            for (int sgn = 0; sgn < 2; sgn++) {
                allow[i][sgn] = 0;
                for (uint32_t y = res[i][sgn]; y < chars[i].qfull; y += chars[i].d) allow[i][sgn] |= 1u << y;
            }
        // k*2^(nmin + 64a) in M-form, a = 0, 1, ...: the starts of the classes.
        uint64_t base[dlog_max_modulus / 64 + 1];
        base[0] = md.mul(kM, two_nmin);
        int bases = 1;
        for (uint32_t ci = dk.first; ci < dk.first + dk.count; ci++) {
            const dlog_class& cl = t.classes[ci];
            uint32_t signs = cl.signs & alive;
            for (int i = 0; i < nchars; i++) {
                const uint32_t y = chars[i].qfull == 16 ? cl.r16 : chars[i].qfull == 9 ? cl.r9 : cl.r5;
                signs &= ((allow[i][0] >> y) & 1) | ((allow[i][1] >> y) & 1) << 1;
            }
            if (!signs) continue;
            const uint32_t delta = (cl.r + M - nmin % M) % M;
            const uint64_t n_r = (uint64_t)nmin + delta;
            if (n_r > nmax) continue;
            const uint32_t steps = static_cast<uint32_t>((nmax - n_r) / M + 1);
            while (bases <= (int)(delta / 64)) {
                base[bases] = md.mul(base[bases - 1], md.r2);
                bases++;
            }
            uint64_t z = md.mul(base[delta / 64], 1ull << (delta % 64));
            if (signs == 2) z = p - z;
            st.seqs.push_back({dk.k, z, static_cast<uint32_t>(n_r), steps, signs});
            if (steps > longest) longest = steps;
        }
    }
    if (st.seqs.empty()) return;

    // Baby steps against giant steps: about sqrt(total steps) of each.
    uint64_t total = 0;
    for (const sequence& s : st.seqs) total += s.steps;
    uint64_t m = static_cast<uint64_t>(std::sqrt(static_cast<double>(total))) + 1;
    if (m > longest) m = longest;
    if (m > dlog_max_baby) m = dlog_max_baby;
    {
        const uint64_t giants = (longest + m - 1) / m;
        m = (longest + giants - 1) / giants;
    }

    // Baby steps g^-j, j < m (g = 2^M); stopping early at the order of g.
    dlog_table& tab = st.table;
    dlog_table_start(tab, static_cast<uint32_t>(m));
    const uint64_t half = (p + 1) / 2;
    const uint64_t ginv = md.from_m(md.pow(md.to_m(half), M));
    const uint64_t ginv_q = shoup_quotient(ginv, p);
    // Four chains j = 4i + l, each stepping by g^-4, hide the products'
    // latency; g of order below m (a 1 at some j > 0) is rare and taken
    // again one step at a time, stopping at the order.
    bool periodic = false;
    {
        const uint64_t ginv4 = md.from_m(md.pow(md.to_m(ginv), 4));
        const uint64_t ginv4_q = shoup_quotient(ginv4, p);
        uint64_t x0 = 1, x1 = ginv, x2 = shoup_mul(x1, ginv, ginv_q, p), x3 = shoup_mul(x2, ginv, ginv_q, p);
        uint32_t j = 0;
        bool one = false;
        for (; j + 4 <= m; j += 4) {
            if (j > 0 && x0 == 1) one = true;
            one |= x1 == 1 || x2 == 1 || x3 == 1;
            dlog_table_insert(tab, x0, j);
            dlog_table_insert(tab, x1, j + 1);
            dlog_table_insert(tab, x2, j + 2);
            dlog_table_insert(tab, x3, j + 3);
            x0 = shoup_mul(x0, ginv4, ginv4_q, p);
            x1 = shoup_mul(x1, ginv4, ginv4_q, p);
            x2 = shoup_mul(x2, ginv4, ginv4_q, p);
            x3 = shoup_mul(x3, ginv4, ginv4_q, p);
        }
        const uint64_t rest[3] = {x0, x1, x2};
        for (int l = 0; j + l < m; l++) {
            if (j + l > 0 && rest[l] == 1) one = true;
            dlog_table_insert(tab, rest[l], j + l);
        }
        if (one) {
            dlog_table_start(tab, static_cast<uint32_t>(m));
            uint64_t x = 1;
            for (uint32_t i = 0; i < m; i++) {
                if (i > 0 && x == 1) {
                    m = i;  // g has order i: every class repeats with period i
                    periodic = true;
                    break;
                }
                dlog_table_insert(tab, x, i);
                x = shoup_mul(x, ginv, ginv_q, p);
            }
        }
    }

    auto take = [&](const sequence& s, uint64_t sidx, int c) {
        if (sidx >= s.steps) return;
        const uint32_t n = static_cast<uint32_t>(s.n_r + (uint64_t)M * sidx);
        if (!verify(md, s.k, n, c)) return;
        const uint32_t block = n >= kp.nstart ? 0 : (kp.nstart - n + kp.nstep - 1) / kp.nstep;
        st.found.push_back({block, slot, p, s.k, n, c});
    };
    auto lookups = [&](const sequence& s, uint64_t z, uint64_t i0, auto&& on) {
        if (s.signs == 3) {
            dlog_table_find(tab, z, [&](uint32_t j) { on(i0 + j, -1); });
            dlog_table_find(tab, p - z, [&](uint32_t j) { on(i0 + j, 1); });
        } else {
            const int c = s.signs == 2 ? 1 : -1;
            dlog_table_find(tab, z, [&](uint32_t j) { on(i0 + j, c); });
        }
    };

    if (periodic) {
        for (const sequence& s : st.seqs)
            lookups(s, s.z, 0, [&](uint64_t j, int c) {
                for (uint64_t sidx = j; sidx < s.steps; sidx += m) take(s, sidx, c);
            });
        return;
    }
    const uint64_t G = md.from_m(md.pow2((uint64_t)M * m));
    const uint64_t Gq = shoup_quotient(G, p);
    // Four sequences at a time, for the same reason as the baby steps.
    const size_t count = st.seqs.size();
    size_t si = 0;
    for (; si + 4 <= count; si += 4) {
        const sequence* q[4] = {&st.seqs[si], &st.seqs[si + 1], &st.seqs[si + 2], &st.seqs[si + 3]};
        uint64_t z[4] = {q[0]->z, q[1]->z, q[2]->z, q[3]->z};
        uint32_t top = 0;
        for (const sequence* s : q) top = std::max(top, s->steps);
        for (uint64_t i0 = 0; i0 < top; i0 += m) {
            for (int l = 0; l < 4; l++)
                if (i0 < q[l]->steps) lookups(*q[l], z[l], i0, [&](uint64_t sidx, int c) { take(*q[l], sidx, c); });
            for (int l = 0; l < 4; l++) z[l] = shoup_mul(z[l], G, Gq, p);
        }
    }
    for (; si < count; si++) {
        const sequence& s = st.seqs[si];
        uint64_t z = s.z;
        for (uint64_t i0 = 0; i0 < s.steps; i0 += m) {
            lookups(s, z, i0, [&](uint64_t sidx, int c) { take(s, sidx, c); });
            z = shoup_mul(z, G, Gq, p);
        }
    }
}

void run_batch(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live, bool twin) {
    worker_state& st = state;
    st.found.clear();
    for (int slot = 0; slot < live; slot++) search_prime(kp, *kp.dlog, twin, batch[slot], slot, st);
    // The walk's order: blocks from the top down, then batch order, then
    // the larger n first.
    std::sort(st.found.begin(), st.found.end(), [](const found_solution& a, const found_solution& b) {
        if (a.block != b.block) return a.block < b.block;
        if (a.slot != b.slot) return a.slot < b.slot;
        if (a.n != b.n) return a.n > b.n;
        // Only k >= p can tie here (k = k' mod p): a fixed order all the same.
        return a.k != b.k ? a.k < b.k : a.c < b.c;
    });
    for (const found_solution& f : st.found) sink(f.p, f.k, f.n, f.c);
}

}  // namespace

void dlog_proth(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    run_batch(kp, sink, batch, live, false);
}

void dlog_twin(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    run_batch(kp, sink, batch, live, true);
}
