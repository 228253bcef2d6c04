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
#include <cstdint>

#include "kernels/kernels.h"

// One residue class r (mod dlog_targets.modulus) of one k, with the signs
// c that can be reported there: bit 0 for c = -1, bit 1 for c = +1.
struct dlog_class {
    uint16_t r;
    uint8_t signs;
    uint8_t r16, r9, r5;  // r mod 16, 9 and 5, for the characters' tests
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
};

// The largest modulus of the classes: the 2-, 3- and 5-parts it holds are
// those the power-residue characters of p - 1 can fix.
constexpr uint32_t dlog_max_modulus = 720;

// Six-prime kernels (kernels.h's signature) of the two forms; kp.dlog must
// point at the targets. Proth/Riesel searches c = kp.search_sign, twin
// both signs. They need nstep >= 3 (every k below p/2^(nstep-1)).
void dlog_proth(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live);
void dlog_twin(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live);
