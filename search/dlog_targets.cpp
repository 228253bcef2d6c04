// The discrete-log kernels' targets from the search parameters: the odd k
// of the grid or of the input file (the walks hand on odd k only, so only
// those are searched), and for each k the classes of n modulo
// dlog_max_modulus that can hold a candidate the check passes. With an
// input file those are the classes of the file's terms of that k (both
// signs for the twin form). Without one, a class is struck out for a sign
// when an odd prime q < 2^15 whose order of 2 divides the modulus divides
// k*2^n + c for every n of the class: the check rejects all of them.
#include "search/dlog_targets.h"

#include <vector>

#include "search/form.h"
#include "search/params.h"

namespace {

constexpr uint32_t classes_modulus = dlog_max_modulus;
constexpr uint32_t small_factor_top = 32767;  // the check's small-factor bound

bool odd_grid_k(uint64_t q) { return ((uint64_t)params.modulus * q + params.modshift) & 1; }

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

struct builder {
    std::vector<dlog_k> ks;
    std::vector<dlog_class> classes;
    uint64_t sign_classes = 0;
    // Adds k with its signs per class (0: the class is left out).
    void add(uint64_t k, const uint32_t* signs) {
        dlog_k dk{k, static_cast<uint32_t>(classes.size()), 0};
        for (uint32_t r = 0; r < classes_modulus; r++)
            if (signs[r]) {
                classes.push_back({r, signs[r]});
                sign_classes += __builtin_popcount(signs[r]);
            }
        dk.count = static_cast<uint32_t>(classes.size()) - dk.first;
        if (dk.count) ks.push_back(dk);
    }
};

void range_targets(builder& b) {
    const std::vector<small_prime> primes = orders_dividing_modulus();
    const uint32_t all = form.twin ? 3 : (params.search_sign > 0 ? 2 : 1);
    std::vector<uint32_t> signs(classes_modulus);
    for (uint64_t q = params.kindex_base; q <= params.kindex_top; q++) {
        if (!odd_grid_k(q)) continue;
        const uint64_t k = (uint64_t)params.modulus * q + params.modshift;
        std::fill(signs.begin(), signs.end(), all);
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
        b.add(k, signs.data());
    }
}

void file_targets(builder& b) {
    const uint64_t span = params.kindex_top - params.kindex_base + 1;
    const uint32_t all = form.twin ? 3 : (params.search_sign > 0 ? 2 : 1);
    std::vector<uint32_t> signs(span * classes_modulus);
    for (uint64_t n = params.nmin; n <= params.nmax; n++) {
        const uint8_t* row = params.candidate_table[n - params.nmin];
        for (uint64_t i = 0; i < span; i++)
            if ((row[i >> 3] >> (i & 7)) & 1) signs[i * classes_modulus + n % classes_modulus] = all;
    }
    for (uint64_t i = 0; i < span; i++)
        if (odd_grid_k(params.kindex_base + i))
            b.add((uint64_t)params.modulus * (params.kindex_base + i) + params.modshift,
                  signs.data() + i * classes_modulus);
}

struct targets_store {
    builder b;
    dlog_targets t{};
    bool made = false;
};
targets_store store;

}  // namespace

uint64_t search_dlog_k_count() {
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
    std::vector<uint8_t> any((span + 7) / 8);
    for (uint64_t n = params.nmin; n <= params.nmax; n++) {
        const uint8_t* row = params.candidate_table[n - params.nmin];
        for (size_t i = 0; i < any.size(); i++) any[i] |= row[i];
    }
    for (uint64_t i = 0; i < span; i++) count += ((any[i >> 3] >> (i & 7)) & 1) && odd_grid_k(params.kindex_base + i);
    return count;
}

const dlog_targets* search_dlog_targets() {
    if (!store.made) {
        if (params.candidate_table)
            file_targets(store.b);
        else
            range_targets(store.b);
        store.t.modulus = classes_modulus;
        store.t.ks = store.b.ks.data();
        store.t.k_count = static_cast<uint32_t>(store.b.ks.size());
        store.t.classes = store.b.classes.data();
        store.t.class_count = store.b.classes.size();
        store.t.sign_classes = store.b.sign_classes;
        store.t.twin = form.twin;
        store.made = true;
    }
    return &store.t;
}
