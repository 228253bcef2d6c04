// The discrete-log search (dlog.h), one prime at a time, in portable C++
// with 64-bit Montgomery and Shoup products; the products it takes in bulk
// (the baby steps' powers, the giant steps' advance) come from a dlog_arith,
// the portable one here or dlog_avx2.cpp's.
//
// For a prime p, write n = n_r + M*s for each class r (mod M = the targets'
// modulus) of a k, n_r the first n >= nmin of the class. Then
// p | k*2^n + c  <=>  k*2^n_r * g^s == -c  with g = 2^M (2^stride once the
// characters refine the classes, below). With s = i*m +
// (m - 1 - j) (0 <= j < m) this is Z_i == -c*g^j for Z_i = k*2^n_r *
// g^(m - 1) * G^i, G = g^m: the baby steps g^j, shared by every k and class
// of the prime, fill a hash table (dlog_table.h), and each class walks its
// giant steps Z_i, looking each up. The powers g^0 .. g^m are one bulk
// product, so G and g^(m-1) come with them.
//
// Before that, power-residue characters strike out and refine classes:
// for q^e the q-part of gcd(p - 1, 720720) (q from 2 to 13) and h = (p -
// 1)/q^e, a = 2^h has order d | q^e and (k*2^n)^h == (-c)^h, so n mod d is
// fixed by k^h (no n at all when k^h is not in a's group: then k has no
// solution at p). For q = 2 and e = 1 this is the quadratic character.
// Where M holds the part d_in of d, a class either has the residue mod
// d_in or not (the targets' bit sets, dlog_index, give the survivors by a
// few ANDs); the rest of d picks one subclass of a stride M * d / d_in,
// which all sequences of the prime share. So the characters leave about
// 1/q^e of the candidates whatever M is. The baby steps are balanced
// against the giant steps the surviving sequences need. The twin form keys
// its table by x or p - x, whichever is smaller, so one lookup serves both
// signs.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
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
    uint32_t q, qe;      // the prime q and q^e
    uint32_t d_in;       // gcd(d, M): the part of n mod d a class mod M fixes
    uint32_t d;          // order of a (divides q^e)
    uint64_t cofactor;   // gcd / q^e: a = A^cofactor for A = 2^((p-1)/gcd)
    bool minus;          // (-1)^((p-1)/q^e) == -1
    uint64_t pw[16];     // a^x in M-form, x < d (d <= 16)
};

// The characters' modulus: 16 * 9 * 5 * 7 * 11 * 13. The 2-, 3- and
// 5-parts may lie in the classes' modulus M (dlog_max_modulus = 720); the
// rest of each character's n mod d refines a class into one of d / d_in
// subclasses of a longer stride, which every class of the prime shares.
// A prime q divides p - 1 for one p in q - 1 and then leaves about 1/q of
// the candidates, so each further q pays less: with 17 to 31 as well, the
// 1 k and 10 k runs of bench/dlog_e2e.py were slower (their powers cost
// more than the steps they saved).
constexpr uint64_t character_modulus = 720720ull;
constexpr int character_primes = 6;

// k mod p, with no division for the usual k < p.
inline uint64_t reduce_k(uint64_t k, uint64_t p) { return k < p ? k : k % p; }

// gcd(p - 1, character_modulus): the characters' part of p - 1.
uint64_t character_gcd(uint64_t p) { return std::gcd((p - 1) % character_modulus, character_modulus); }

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
    std::vector<uint64_t> plain;  // per k: k mod p, for a bulk power
    std::vector<uint64_t> lane_p, lane_x, lane_e, lane_u;  // a batch's powers together
    std::vector<uint64_t> cu;     // per character and k: k^h0 to the character's cofactor
    std::vector<uint64_t> baby;   // the baby steps' residues
    std::vector<uint64_t> zs;     // the giant steps' current residues
    std::vector<uint32_t> maybe;  // the sequences whose lookup may have hit
};
thread_local worker_state state;

// The portable bulk products: Shoup products by the one factor, four
// independent chains for the powers so that their latencies overlap.
void powers_portable(uint64_t p, uint64_t x, uint64_t w, uint32_t count, uint64_t* out) {
    const uint64_t wq = shoup_quotient(w, p);
    uint64_t y[4];
    y[0] = x;
    for (int l = 1; l < 4; l++) y[l] = shoup_mul(y[l - 1], w, wq, p);
    const uint64_t w2 = shoup_mul(w, w, wq, p), w4 = shoup_mul(w2, w2, shoup_quotient(w2, p), p);
    const uint64_t w4q = shoup_quotient(w4, p);
    uint32_t j = 0;
    for (; j + 4 <= count; j += 4)
        for (int l = 0; l < 4; l++) {
            out[j + l] = y[l];
            y[l] = shoup_mul(y[l], w4, w4q, p);
        }
    for (int l = 0; j < count; j++, l++) out[j] = y[l];
}

void advance_portable(uint64_t p, uint64_t w, uint64_t* z, size_t count) {
    const uint64_t wq = shoup_quotient(w, p);
    for (size_t i = 0; i < count; i++) z[i] = shoup_mul(z[i], w, wq, p);
}

size_t insert_portable(uint64_t p, const uint64_t* x, size_t count, dlog_table& table, bool twin) {
    dlog_table_insert(table, x[0]);
    for (size_t j = 1; j < count; j++) {
        if (__builtin_expect(x[j] == 1, 0)) return j;
        dlog_table_insert(table, dlog_table_key(x[j], p, twin));
    }
    return count;
}

size_t lookups_portable(uint64_t p, const uint64_t* z, size_t count, const dlog_table& table, bool twin,
                        uint32_t* out) {
    size_t n = 0;
    for (size_t i = 0; i < count; i++) {
        if (__builtin_expect(dlog_table_maybe(table, dlog_table_key(z[i], p, twin)), 0))
            out[n++] = static_cast<uint32_t>(i);
    }
    return n;
}

// A lookup's cost in insertions (both with their Shoup product), measured
// with bench/dlog_e2e.py: it weighs the balance of baby and giant steps.
constexpr double lookup_cost = 1.3;

// out[i] = x[i]^e for i < count (M-form), one exponent for all: one loop
// over its bits whose chains of products are independent and overlap.
void power_all(const modulus& md, const uint64_t* x, uint64_t e, uint64_t* out, size_t count) {
    for (size_t i = 0; i < count; i++) out[i] = md.one;
    for (int bit = e ? 63 - __builtin_clzll(e) : -1; bit >= 0; bit--) {
        if ((e >> bit) & 1)
            for (size_t i = 0; i < count; i++) out[i] = md.mul(md.mul(out[i], out[i]), x[i]);
        else
            for (size_t i = 0; i < count; i++) out[i] = md.mul(out[i], out[i]);
    }
}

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
// batch_u, when not null: the plain k^h0 of every k and then 2^h0, made
// for the whole batch (dlog_run_batch).
template <bool twin>
void search_prime(const kernel_params& kp, const dlog_targets& t, uint64_t p, int slot, const dlog_arith& arith,
                  const uint64_t* batch_u, worker_state& st) {
    const modulus md(p);
    const uint32_t M = t.modulus;
    const uint32_t nmin = kp.nmin, nmax = kp.nmax;

    // The characters of the prime-power parts of gcd(p - 1, 720720).
    const uint64_t g = character_gcd(p);
    const uint64_t h0 = (p - 1) / g;
    character chars[character_primes];
    int nchars = 0;

    // Every k in M-form (0 for k = 0 mod p), and with the characters A =
    // 2^h0 and each k^h0: one exponent, so one loop whose chains of
    // products are independent and overlap.
    std::vector<uint64_t>& km = st.km;
    std::vector<uint64_t>& u = st.u;
    km.resize(t.k_count + 1);
    u.resize(t.k_count + 1);
    const bool bulk_power = !batch_u && arith.power && t.k_count + 1 >= 8;
    if (bulk_power) st.plain.resize(t.k_count + 1);
    for (uint32_t ki = 0; ki < t.k_count; ki++) {
        const uint64_t k = reduce_k(t.ks[ki].k, p);
        km[ki] = k ? md.to_m(k) : 0;
        if (bulk_power) st.plain[ki] = k;
    }
    km[t.k_count] = md.dbl(md.one);  // 2
    if (g > 1) {
        const size_t count = km.size();
        if (batch_u) {
            for (size_t i = 0; i < count; i++) u[i] = md.to_m(batch_u[i]);
        } else if (bulk_power) {
            // Plain residues through the bulk power, then into M-form.
            st.plain[t.k_count] = 2;
            arith.power(p, st.plain.data(), h0, u.data(), count);
            for (size_t i = 0; i < count; i++) u[i] = md.to_m(u[i]);
        } else {
            power_all(md, km.data(), h0, u.data(), count);
        }
        const uint64_t A = u[t.k_count];
        for (uint32_t q : {2u, 3u, 5u, 7u, 11u, 13u}) {
            uint32_t qe = 1;
            while (g % (qe * q) == 0) qe *= q;
            if (qe == 1) continue;
            character& ch = chars[nchars];
            ch.qe = qe;
            ch.q = q;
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
            ch.d_in = std::gcd(d, M);
            // A character of order 1 still rules out k with k^h != +-1.
            if (y == md.one) nchars++;
        }
    }

    // Each character's power of every k's k^h0, all k at once.
    if (st.cu.size() < static_cast<size_t>(nchars) * t.k_count) st.cu.resize(static_cast<size_t>(nchars) * t.k_count);
    for (int i = 0; i < nchars; i++) power_all(md, u.data(), chars[i].cofactor, &st.cu[i * t.k_count], t.k_count);

    // The stride of the prime's sequences: M times each character's part
    // beyond M, and the powers 2^(M t) of the subclasses' offsets.
    // For each character with d > d_in, what the refinement of a class's
    // start steps by: n mod d is nmin mod d plus the offset from nmin, and
    // the offset grows by step (M times the parts before it) per try.
    struct refinement {
        int ch;
        uint32_t d, nmin_mod;
        uint64_t step, periods;  // step = M * periods
        uint64_t magic;    // for x mod d by products (x < 2^32)
        uint8_t tries[16];  // by (want - x) mod d: how many steps reach want
    } refine[character_primes];
    int nrefine = 0;
    uint64_t stride = M;
    for (int i = 0; i < nchars; i++) {
        const uint32_t d = chars[i].d, ext = d / chars[i].d_in;
        if (ext == 1) continue;
        refinement& rf = refine[nrefine++];
        rf = {i, d, nmin % d, stride, stride / M, UINT64_MAX / d + 1, {}};
        const uint32_t step_mod = static_cast<uint32_t>(stride % d);
        for (uint32_t tt = 0, y = 0; tt < ext; tt++, y = (y + step_mod) % d) rf.tries[y] = static_cast<uint8_t>(tt);
        stride *= ext;
    }
    const uint64_t spread = stride / M;
    const uint32_t nmin_mod_M = nmin % M;
    // The n range's length past nmin in periods of the stride and the rest.
    const uint64_t n_span = nmax - nmin;
    const uint32_t span_periods = static_cast<uint32_t>(n_span / stride);
    const uint64_t span_rest = n_span % stride;
    const uint64_t two_M = md.pow2(M);
    constexpr uint32_t offset_powers = 256;
    // 2^(M t) for the offsets t met so far, made as they are needed.
    uint64_t offset_power[offset_powers];
    offset_power[0] = md.one;
    uint32_t offset_powers_made = 1;

    // The surviving classes of every k.
    // At most one sequence per class and sign: room for all, written by
    // index (push_back's bookkeeping cost more than the rest of a class).
    // A sequence has span_periods + 1 steps or span_periods: the longer
    // ones go from the front, the others from the back.
    const size_t room = 2 * t.class_count;
    if (st.seqs.size() < room) st.seqs.resize(room);
    sequence* const seqs = st.seqs.data();
    size_t count_long = 0, count_short = 0;
    const int signs_all = twin ? 3 : (kp.search_sign > 0 ? 2 : 1);
    const uint64_t two_nmin = md.pow2(nmin);
    for (uint32_t ki = 0; ki < t.k_count; ki++) {
        const dlog_k& dk = t.ks[ki];
        const uint64_t kM = km[ki];
        if (kM == 0) continue;
        // Per character and sign (bit 0: c = -1): n mod d, and the residue
        // set of n mod d_in that the classes' bit sets filter by (-1: none).
        uint32_t res[character_primes][2] = {};
        int set[character_primes][2];
        uint32_t alive = signs_all;
        for (int i = 0; i < nchars; i++) {
            const uint64_t u = st.cu[i * t.k_count + ki];
            for (int sgn = 0; sgn < 2; sgn++) {
                if (((alive >> sgn) & 1) && !character_residue(md, chars[i], u, sgn ? 1 : -1, res[i][sgn]))
                    alive &= ~(1u << sgn);
                set[i][sgn] = chars[i].d_in > 1
                                  ? 2 + dlog_residue_set(chars[i].q, chars[i].d_in, res[i][sgn] % chars[i].d_in)
                                  : -1;
            }
        }
        if (!alive) continue;
        // Both signs of a class share a subclass unless a character's
        // residue beyond M differs between them (only the 2-part's can).
        bool signs_share = true;
        if (spread > 1)
            for (int i = 0; i < nchars; i++)
                if (chars[i].d != chars[i].d_in && res[i][0] != res[i][1]) signs_share = false;
        const uint32_t words = (dk.count + 63) / 64;
        const uint64_t* bits = t.index->bits.data() + t.index->first[ki];
        // k*2^(nmin + 64a) in M-form, a = 0, 1, ...: the starts of the classes.
        uint64_t base[dlog_max_modulus / 64 + 1];
        base[0] = md.mul(kM, two_nmin);
        int bases = 1;
        // One sequence of a class for the signs in signs, its start refined
        // by the characters' residues of sign sgn.
        auto add = [&](uint32_t r, uint32_t signs, int sgn) {
            const uint32_t delta = r >= nmin_mod_M ? r - nmin_mod_M : r + M - nmin_mod_M;
            // The offset from nmin: nmin + off == res (mod d) for each
            // character with d > d_in, by adding its step at most ext - 1
            // times (the class is right mod d_in already).
            uint64_t off = delta;  // below 2^32 while it matters: see the loop's end
            uint64_t periods = 0;  // (off - delta) / M
            for (int f = 0; f < nrefine; f++) {
                const refinement& rf = refine[f];
                const uint32_t want = res[rf.ch][sgn];
                uint32_t x = static_cast<uint32_t>(
                                 (static_cast<unsigned __int128>(rf.magic * static_cast<uint32_t>(off)) * rf.d) >> 64) +
                             rf.nmin_mod;
                if (x >= rf.d) x -= rf.d;
                const uint32_t tries = rf.tries[want >= x ? want - x : want + rf.d - x];
                off += rf.step * tries;
                periods += rf.periods * tries;
                if (off > n_span) return;
            }
            if (off > n_span) return;
            const uint64_t n0 = (uint64_t)nmin + off;
            // floor((n_span - off) / stride) + 1 with off < stride.
            const uint32_t steps = off <= span_rest ? span_periods + 1 : span_periods;
            while (bases <= (int)(delta / 64)) {
                base[bases] = md.mul(base[bases - 1], md.r2);
                bases++;
            }
            uint64_t z = md.mul(base[delta / 64], 1ull << (delta % 64));
            if (periods) {
                if (periods < offset_powers) {
                    for (; offset_powers_made <= periods; offset_powers_made++)
                        offset_power[offset_powers_made] = md.mul(offset_power[offset_powers_made - 1], two_M);
                    z = md.mul(z, offset_power[periods]);
                } else {
                    z = md.mul(z, md.pow(two_M, periods));
                }
            }
            if (signs == 2) z = p - z;
            if (steps > span_periods)
                seqs[count_long++] = {dk.k, z, static_cast<uint32_t>(n0), steps, signs};
            else
                seqs[room - 1 - count_short++] = {dk.k, z, static_cast<uint32_t>(n0), steps, signs};
        };
        for (uint32_t w = 0; w < words; w++) {
            uint64_t keep[2] = {0, 0};
            for (int sgn = 0; sgn < 2; sgn++) {
                if (!((alive >> sgn) & 1)) continue;
                uint64_t x = bits[sgn * words + w];
                for (int i = 0; i < nchars; i++)
                    if (set[i][sgn] >= 0) x &= bits[set[i][sgn] * words + w];
                keep[sgn] = x;
            }
            for (uint64_t any = keep[0] | keep[1]; any; any &= any - 1) {
                const int bit = __builtin_ctzll(any);
                const uint32_t signs =
                    static_cast<uint32_t>((keep[0] >> bit) & 1) | static_cast<uint32_t>((keep[1] >> bit) & 1) << 1;
                const uint32_t r = t.classes[dk.first + 64 * w + bit].r;
                if (signs != 3 || signs_share) {
                    add(r, signs, signs == 2 ? 1 : 0);
                } else {
                    add(r, 1, 0);
                    add(r, 2, 1);
                }
            }
        }
    }
    // The longer sequences, then the others.
    std::copy(seqs + room - count_short, seqs + room, seqs + count_long);
    const size_t count = count_long + count_short;
    if (count == 0) return;
    const uint64_t longest = count_long ? span_periods + 1 : span_periods;

    // Baby steps against giant steps: m baby steps cost m insertions, and a
    // sequence of S steps ceil(S/m) lookups. With the two lengths the cost
    // of a choice of m is exact to count; m is taken as the longest
    // sequence split into G giant steps, for the G around the optimum
    // sqrt(lookup_cost * total).
    const uint64_t lengths[2] = {span_periods + 1ull, span_periods};
    const uint64_t length_count[2] = {count_long, count_short};
    const uint64_t total = lengths[0] * length_count[0] + lengths[1] * length_count[1];
    uint64_t m = 0;
    {
        const double best_m = std::sqrt(lookup_cost * static_cast<double>(total));
        const uint64_t g0 = std::max<uint64_t>(1, static_cast<uint64_t>(longest / std::max(best_m, 1.0)));
        double best_cost = 0;
        for (uint64_t giants = g0 > 3 ? g0 - 3 : 1; giants <= g0 + 3; giants++) {
            const uint64_t mm = (longest + giants - 1) / giants;
            if (mm > dlog_max_baby) continue;
            double lookups_needed = 0;
            for (int l = 0; l < 2; l++)
                lookups_needed += static_cast<double>(length_count[l] * ((lengths[l] + mm - 1) / mm));
            const double cost = static_cast<double>(mm) + lookup_cost * lookups_needed;
            if (m == 0 || cost < best_cost) {
                m = mm;
                best_cost = cost;
            }
        }
        if (m == 0) m = std::min<uint64_t>(longest, dlog_max_baby);
    }

    // Baby steps g^j, j <= m (g = 2^stride), all at once; those below m
    // into the table, stopping early at the order of g: g of order i < m
    // (a 1 at j = i) is rare, and then every class repeats with period i.
    dlog_table& tab = st.table;
    dlog_table_start(tab, static_cast<uint32_t>(m));
    const uint64_t gen = md.from_m(md.pow2(stride));
    // The twin form looks for z = +-g^j at once: its keys are x or p - x,
    // whichever is smaller, and a hit is verified for each sign.
    auto key = [p](uint64_t x) { return dlog_table_key(x, p, twin); };
    if (st.baby.size() < m + 1) st.baby.resize(m + 1);
    arith.powers(p, 1, gen, static_cast<uint32_t>(m + 1), st.baby.data());
    const size_t inserted = arith.insert(p, st.baby.data(), m, tab, twin);
    const bool periodic = inserted < m;
    m = inserted;

    // A hit (rare) is verified for the sequence's signs, out of line so
    // that the loops of lookups stay small.
    auto take = [&](const sequence& s, uint64_t sidx) __attribute__((noinline)) {
        if (sidx >= s.steps) return;
        const uint32_t n = static_cast<uint32_t>(s.n_r + (uint64_t)stride * sidx);
        for (int c : {-1, 1}) {
            if (!((s.signs >> (c > 0)) & 1) || !verify(md, s.k, n, c)) continue;
            const uint32_t block = n >= kp.nstart ? 0 : (kp.nstart - n + kp.nstep - 1) / kp.nstep;
            st.found.push_back({block, slot, p, s.k, n, c});
        }
    };

    // The baby steps j whose key is key(x), when the table says x may be
    // one: found in the array of baby steps (rarely needed, so the table
    // keeps no indices).
    const uint64_t* baby = st.baby.data();
    auto find = [&](uint64_t x, auto&& on) {
        const uint64_t want = key(x);
        if (__builtin_expect(!dlog_table_maybe(tab, want), 1)) return;
        for (uint32_t j = 0; j < m; j++)
            if (key(baby[j]) == want) on(j);
    };

    if (periodic) {
        for (const sequence& s : std::span(seqs, count))
            // z*g^s == 1 for z == g^j: s == -j (mod m).
            find(s.z, [&](uint32_t j) {
                for (uint64_t sidx = (m - j) % m; sidx < s.steps; sidx += m) take(s, sidx);
            });
        return;
    }
    // Giant steps: round i looks up every sequence's z*G^i that is still in
    // its range, then advances them all by G = g^m at once. The sequences
    // are ordered longest first, so those still in range are a prefix.
    const uint64_t G = st.baby[m];
    const uint64_t lift = md.to_m(st.baby[m - 1]);  // each start times g^(m-1)
    if (count < 4) {
        // A few sequences: each walks its giant steps alone, with no call
        // per round (the rounds are many and hold a lookup or two each).
        // (Montgomery products: a Shoup quotient costs a 128-bit division.)
        const uint64_t G_m = md.to_m(G);
        for (size_t i = 0; i < count; i++) {
            uint64_t z = md.mul(seqs[i].z, lift);
            for (uint64_t i0 = 0; i0 < seqs[i].steps; i0 += m) {
                find(z, [&](uint32_t j) { take(seqs[i], i0 + m - 1 - j); });
                z = md.mul(z, G_m);
            }
        }
        return;
    }
    if (st.zs.size() < count) st.zs.resize(count);
    if (st.maybe.size() < count) st.maybe.resize(count);
    uint64_t* zs = st.zs.data();
    for (size_t i = 0; i < count; i++) zs[i] = md.mul(seqs[i].z, lift);
    size_t live = count;
    for (uint64_t i0 = 0; i0 < longest; i0 += m) {
        while (live > 0 && seqs[live - 1].steps <= i0) live--;
        const size_t maybe = arith.lookups(p, zs, live, tab, twin, st.maybe.data());
        for (size_t h = 0; h < maybe; h++) {
            const uint32_t i = st.maybe[h];
            find(zs[i], [&](uint32_t j) { take(seqs[i], i0 + m - 1 - j); });
        }
        if (i0 + m < longest) arith.advance(p, G, zs, live);
    }
}

}  // namespace

const dlog_arith dlog_arith_portable = {powers_portable, advance_portable, nullptr, nullptr, insert_portable,
                                        lookups_portable, UINT64_MAX};

void dlog_run_batch(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live, bool twin,
                    const dlog_arith& arith) {
    worker_state& st = state;
    st.found.clear();
    const dlog_targets& t = *kp.dlog;
    // With few k the powers k^h0 of one prime are a short chain each, whose
    // latency no other work hides: those of the whole batch go together.
    const size_t per_prime = t.k_count + 1;
    const uint64_t* batch_u = nullptr;
    bool together = arith.power_lanes && per_prime < 8;
    for (int slot = 0; slot < live; slot++) together = together && batch[slot] < arith.p_limit;
    if (together) {
        const size_t lanes = per_prime * live;
        st.lane_p.resize(lanes);
        st.lane_x.resize(lanes);
        st.lane_e.resize(lanes);
        st.lane_u.resize(lanes);
        for (int slot = 0; slot < live; slot++) {
            const uint64_t p = batch[slot], h0 = (p - 1) / character_gcd(p);
            for (size_t i = 0; i < per_prime; i++) {
                const size_t l = slot * per_prime + i;
                st.lane_p[l] = p;
                st.lane_x[l] = i < t.k_count ? reduce_k(t.ks[i].k, p) : 2;
                st.lane_e[l] = h0;
            }
        }
        arith.power_lanes(st.lane_p.data(), st.lane_x.data(), st.lane_e.data(), st.lane_u.data(), lanes);
        batch_u = st.lane_u.data();
    }
    for (int slot = 0; slot < live; slot++)
        (twin ? search_prime<true> : search_prime<false>)(kp, t, batch[slot], slot,
                                                          batch[slot] < arith.p_limit ? arith : dlog_arith_portable,
                                                          batch_u ? batch_u + slot * per_prime : nullptr, st);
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

void dlog_proth(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    dlog_run_batch(kp, sink, batch, live, false, dlog_arith_portable);
}

void dlog_twin(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    dlog_run_batch(kp, sink, batch, live, true, dlog_arith_portable);
}

void dlog_make_index(dlog_targets& t, dlog_index& index) {
    index.first.assign(t.k_count + 1, 0);
    for (uint32_t ki = 0; ki < t.k_count; ki++)
        index.first[ki + 1] = index.first[ki] + (2 + dlog_residue_sets) * ((t.ks[ki].count + 63) / 64);
    index.bits.assign(index.first[t.k_count], 0);
    for (uint32_t ki = 0; ki < t.k_count; ki++) {
        const uint32_t words = (t.ks[ki].count + 63) / 64;
        uint64_t* b = index.bits.data() + index.first[ki];
        for (uint32_t c = 0; c < t.ks[ki].count; c++) {
            const dlog_class& cl = t.classes[t.ks[ki].first + c];
            const uint64_t bit = 1ull << (c % 64);
            const uint32_t w = c / 64;
            for (int sgn = 0; sgn < 2; sgn++)
                if ((cl.signs >> sgn) & 1) b[sgn * words + w] |= bit;
            for (uint32_t q : {2u, 3u, 5u})
                for (uint32_t d = 1; (q == 2 ? 16 : q == 3 ? 9 : 5) % d == 0; d *= q)
                    b[(2 + dlog_residue_set(q, d, cl.r % d)) * words + w] |= bit;
        }
    }
    t.index = &index;
}
