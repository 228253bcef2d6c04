// The discrete-log kernels' targets from the search parameters: the odd k
// of the grid or of the input file (the walks hand on odd k only, so only
// those are searched), and for each k the classes of n modulo a divisor of
// dlog_max_modulus (the one with the least estimated work) that can hold a
// candidate the check passes. With an
// input file those are the classes of the file's terms of that k (both
// signs for the twin form). Without one, a class is struck out for a sign
// when an odd prime q < 2^15 whose order of 2 divides the modulus divides
// k*2^n + c for every n of the class: the check rejects all of them.
#include "search/dlog_targets.h"

#include <algorithm>
#include <vector>

#include "kernels/dlog_cost.h"

#include "search/session.h"

namespace {

constexpr uint32_t classes_modulus = dlog_max_modulus;
constexpr uint32_t small_factor_top = 32767;  // the check's small-factor bound

bool odd_grid_k(const search_params& params, uint64_t q) { return ((uint64_t)params.modulus * q + params.modshift) & 1; }

// Odd primes q <= 32767 with ord_q(2) | classes_modulus, and that order.
struct small_prime {
    uint32_t q, order;
};
std::vector<small_prime> orders_dividing_modulus() {
    std::vector<small_prime> out;
    std::vector<bool> composite(small_factor_top + 1);
    for (uint32_t q = 3; q <= small_factor_top; q += 2) {
        if (composite[q]) continue;
        for (uint64_t j = (uint64_t)q * q; j <= small_factor_top; j += 2 * q) composite[j] = true;
        uint32_t x = 2 % q, order = 1;
        while (x != 1 && order <= classes_modulus) {
            x = 2 * x % q;
            order++;
        }
        if (x == 1 && classes_modulus % order == 0) out.push_back({q, order});
    }
    return out;
}

// Signs per class modulo dlog_max_modulus for every odd k searched.
struct k_signs {
    uint64_t k;
    std::vector<uint32_t> signs;  // dlog_max_modulus entries
};

void range_signs(const search_params& params, bool twin, std::vector<k_signs>& out) {
    const std::vector<small_prime> primes = orders_dividing_modulus();
    const uint32_t all = twin ? 3 : (params.search_sign > 0 ? 2 : 1);
    for (uint64_t q = params.kindex_base; q <= params.kindex_top; q++) {
        if (!odd_grid_k(params, q)) continue;
        const uint64_t k = (uint64_t)params.modulus * q + params.modshift;
        std::vector<uint32_t> signs(classes_modulus, all);
        for (const small_prime& sp : primes) {
            // k*2^x == -c (mod q) for at most one x < order per sign.
            uint32_t v = static_cast<uint32_t>(k % sp.q);
            if (v == 0) continue;
            for (uint32_t x = 0; x < sp.order; x++) {
                for (int sgn = 0; sgn < 2; sgn++) {
                    const uint32_t minus_c = sgn ? sp.q - 1 : 1;  // bit 0: c = -1
                    if (v == minus_c)
                        for (uint32_t r = x; r < classes_modulus; r += sp.order) signs[r] &= ~(1u << sgn);
                }
                v = 2 * v % sp.q;
            }
        }
        out.push_back({k, std::move(signs)});
    }
}

void file_signs(const search_params& params, bool twin, std::vector<k_signs>& out) {
    const uint64_t span = params.kindex_top - params.kindex_base + 1;
    const uint32_t all = twin ? 3 : (params.search_sign > 0 ? 2 : 1);
    std::vector<uint32_t> signs(span * classes_modulus);
    for (uint64_t n = params.nmin; n <= params.nmax; n++) {
        const uint8_t* row = params.candidate_table[n - params.nmin];
        for (uint64_t i = 0; i < span; i++)
            if ((row[i >> 3] >> (i & 7)) & 1) signs[i * classes_modulus + n % classes_modulus] = all;
    }
    for (uint64_t i = 0; i < span; i++)
        if (odd_grid_k(params, params.kindex_base + i))
            out.push_back({(uint64_t)params.modulus * (params.kindex_base + i) + params.modshift,
                           std::vector<uint32_t>(signs.begin() + i * classes_modulus,
                                                 signs.begin() + (i + 1) * classes_modulus)});
}

// The classes modulo m (a divisor of dlog_max_modulus): a class is kept
// for a sign when any of its classes modulo dlog_max_modulus is.
uint64_t fold(const std::vector<k_signs>& ks, uint32_t m, std::vector<uint32_t>* folded) {
    uint64_t sign_classes = 0;
    std::vector<uint32_t> f(m);
    for (size_t i = 0; i < ks.size(); i++) {
        std::fill(f.begin(), f.end(), 0);
        for (uint32_t r = 0; r < classes_modulus; r++) f[r % m] |= ks[i].signs[r];
        for (uint32_t r = 0; r < m; r++) sign_classes += __builtin_popcount(f[r]);
        if (folded) folded[i] = f;
    }
    return sign_classes;
}

// The moduli tried, divisors of dlog_max_modulus: fewer classes cost less
// per class, more classes strike out more n.
constexpr uint32_t candidate_moduli[] = {720, 360, 240, 180, 144, 120, 90, 80, 72, 60, 48, 40, 36, 30, 24, 18, 16, 12, 8};

void make_targets(const search_params& params, bool twin, dlog_target_store& st) {
    std::vector<k_signs> ks;
    if (params.candidate_table)
        file_signs(params, twin, ks);
    else
        range_signs(params, twin, ks);
    const uint64_t n_count = (uint64_t)params.nmax - params.nmin + 1;
    uint32_t best = classes_modulus;
    double best_cost = 0;
    for (uint32_t m : candidate_moduli) {
        const double cost = dlog_step_estimate(fold(ks, m, nullptr), m, n_count);
        if (m == classes_modulus || cost < best_cost) {
            best = m;
            best_cost = cost;
        }
    }
    std::vector<std::vector<uint32_t>> folded(ks.size());
    st.t.sign_classes = fold(ks, best, folded.data());
    for (size_t i = 0; i < ks.size(); i++) {
        dlog_k dk{ks[i].k, static_cast<uint32_t>(st.classes.size()), 0};
        for (uint32_t r = 0; r < best; r++)
            if (folded[i][r])
                st.classes.push_back({static_cast<uint16_t>(r), static_cast<uint8_t>(folded[i][r])});
        dk.count = static_cast<uint32_t>(st.classes.size()) - dk.first;
        if (dk.count) st.ks.push_back(dk);
    }
    st.t.modulus = best;
    st.t.ks = st.ks.data();
    st.t.k_count = static_cast<uint32_t>(st.ks.size());
    st.t.classes = st.classes.data();
    st.t.class_count = st.classes.size();
    st.t.twin = twin;
    dlog_make_index(st.t, st.index);
}

}  // namespace

uint64_t search_dlog_k_count(const search_session& session) {
    const search_params& params = session.params;
    const uint64_t span = params.kindex_top - params.kindex_base + 1;
    uint64_t count = 0;
    if (!params.candidate_table || span > dlog_counted_span) {
        // Grid k = M*q + s: with M even all have the parity of s, with M
        // odd the parity alternates with q (odd where q + s is odd).
        if (params.modulus % 2 == 0) return params.modshift % 2 ? span : 0;
        const uint64_t t = (params.modshift + 1) % 2;  // parity of the q giving odd k
        auto below = [t](uint64_t x) { return (x + 1 - t) / 2; };  // q < x with q % 2 == t
        return below(params.kindex_top + 1) - below(params.kindex_base);
    }
    // The k of the terms, row by row; past dlog_k_count_cap distinct k (of
    // either parity) the exact count cannot matter, and a file of many k
    // stops after a few rows.
    std::vector<uint8_t> any((span + 7) / 8);
    uint64_t seen = 0;
    for (uint64_t n = params.nmin; n <= params.nmax; n++) {
        const uint8_t* row = params.candidate_table[n - params.nmin];
        for (size_t i = 0; i < any.size(); i++) {
            const uint8_t fresh = row[i] & ~any[i];
            if (!fresh) continue;
            any[i] |= fresh;
            seen += __builtin_popcount(fresh);
        }
        if (seen > dlog_k_count_cap) return seen;
    }
    for (uint64_t i = 0; i < span; i++) count += ((any[i >> 3] >> (i & 7)) & 1) && odd_grid_k(params, params.kindex_base + i);
    return count;
}

const dlog_targets* search_dlog_targets(void* context) {
    // The plan asks while search_init sets the session up, before any
    // worker starts: the store is written by that one thread.
    search_session& session = *static_cast<search_session*>(context);
    dlog_target_store& store = session.dlog;
    if (!store.made) {
        make_targets(session.params, session.form->twin, store);
        store.made = true;
    }
    return &store.t;
}
