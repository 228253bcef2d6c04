// The discrete-log search: for each prime p and each k of a short k list,
// every n of the range with p | k*2^n + c, found by baby steps and giant
// steps instead of a walk down the whole n range. Its cost grows with the
// square root of (k count x n range) rather than with the n range alone, so
// it pays for a few k over a long n range (the plan's cost model,
// dlog_cost.h, decides).
//
// The search set-up describes what may be reported (dlog_targets): the k
// list and, for each k, the residue classes of n modulo a fixed modulus
// that can hold a reportable candidate (the classes of the input file's
// terms, or those with no small factor). The kernels take the same
// arguments as the six-prime kernels and hand their solutions on in the
// order the walk does: within a batch, n blocks of nstep from the top
// down, primes in batch order within a block, and the larger n first
// within a block and prime (the twin walk's even representative).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/kernels.h"

struct cpu_features;

// One residue class r (mod dlog_targets.modulus) of one k, with the signs
// c that can be reported there: bit 0 for c = -1, bit 1 for c = +1.
struct dlog_class {
    uint16_t r;
    uint8_t signs;
};

// One k and its classes classes[first .. first + count).
struct dlog_k {
    uint64_t k;
    uint32_t first, count;
};

struct dlog_targets {
    uint32_t modulus;         // of the classes; divides dlog_max_modulus
    const dlog_k* ks;         // odd k, ascending
    uint32_t k_count;
    const dlog_class* classes;
    uint64_t class_count;     // sum of the k's counts
    uint64_t sign_classes;    // the same, each class counted once per sign
    bool twin;                // both signs searched (the twin form)
    const struct dlog_index* index;  // the classes as bit sets (dlog_make_index)
};

// The residue sets the power-residue characters can leave: n == x (mod d)
// for d a divisor of 16, 9 or 5 and x < d, numbered d - 1 + x for q = 2,
// then 31.. for q = 3 and 44.. for q = 5 (d = 1: every class).
constexpr int dlog_residue_sets = 50;
constexpr int dlog_residue_set(uint32_t q, uint32_t d, uint32_t x) {
    return q == 2 ? static_cast<int>(d - 1 + x)
         : q == 3 ? (d == 1 ? 31 : d == 3 ? 32 + static_cast<int>(x) : 35 + static_cast<int>(x))
                  : (d == 1 ? 44 : 45 + static_cast<int>(x));
}

// Each k's classes as bit sets, words = ceil(count / 64) per set: the
// classes that hold each sign, then those in each residue set. A prime's
// surviving classes of k are a few ANDs of words.
struct dlog_index {
    std::vector<uint32_t> first;  // per k: its first word, and one past the last k
    std::vector<uint64_t> bits;   // per k: 2 + dlog_residue_sets sets
};

// Fills index from t's k and classes and points t at it; whoever owns the
// targets' tables owns the index beside them.
void dlog_make_index(dlog_targets& t, dlog_index& index);

// The largest modulus of the classes: the 2-, 3- and 5-parts it holds are
// those the power-residue characters of p - 1 can fix.
constexpr uint32_t dlog_max_modulus = 720;

// Six-prime kernels (kernels.h's signature) of the two forms; kp.dlog must
// point at the targets. Proth/Riesel searches c = kp.search_sign, twin
// both signs. They need nstep >= 3 (every k below p/2^(nstep-1)).
// dlog_proth and dlog_twin take their products one at a time in 64-bit
// integers; the _avx2 ones (x86-64, dlog_avx2.cpp) four at a time in
// AVX2 lanes for p below 2^50, and like the others above.
void dlog_proth(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live);
void dlog_twin(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live);
void dlog_proth_avx2(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live);
void dlog_twin_avx2(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live);

// What the search does in bulk for one prime p: the baby steps' powers and
// the giant steps' advance (products by one factor w < p), and the giant
// steps' lookups in the baby-step table (dlog_table.h).
struct dlog_table;
struct dlog_arith {
    // out[j] = x * w^j mod p for j < count (x < p).
    void (*powers)(uint64_t p, uint64_t x, uint64_t w, uint32_t count, uint64_t* out);
    // z[i] = z[i] * w mod p for i < count (every z[i] < p).
    void (*advance)(uint64_t p, uint64_t w, uint64_t* z, size_t count);
    // out[i] = x[i]^e mod p for i < count, plain residues (x[i] < p), for
    // many x at once; null where the search's own Montgomery chains do.
    void (*power)(uint64_t p, const uint64_t* x, uint64_t e, uint64_t* out, size_t count);
    // The same with a prime and an exponent per entry: out[i] = x[i]^e[i]
    // mod p[i], for a batch's primes together when each has few k.
    void (*power_lanes)(const uint64_t* p, const uint64_t* x, const uint64_t* e, uint64_t* out, size_t count);
    // Puts x[0] and then x[j] (or, twin, min(x[j], p - x[j])) into the
    // table for 0 < j < count, stopping before the first x[j] == 1 with
    // j > 0 (x[0] is 1: the baby steps start from it); returns how many went in.
    size_t (*insert)(uint64_t p, const uint64_t* x, size_t count, dlog_table& table, bool twin);
    // The i < count whose z[i] (or, twin, min(z[i], p - z[i])) the table
    // may hold, ascending into out; returns how many.
    size_t (*lookups)(uint64_t p, const uint64_t* z, size_t count, const dlog_table& table, bool twin,
                      uint32_t* out);
    uint64_t p_limit;  // primes from here on take dlog_arith_portable's
};
extern const dlog_arith dlog_arith_portable;

// The kernels' work on a batch with the products of arith.
void dlog_run_batch(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live, bool twin,
                    const dlog_arith& arith);

// The kernels the dlog family runs on this processor: the _avx2 ones where
// the build has them and AVX2 runs, else the portable ones (one reader
// per target: dlog_pick_x86.cpp, dlog_pick_portable.cpp).
void dlog_pick(const cpu_features& cpu, six_prime_kernel& proth, six_prime_kernel& twin);
