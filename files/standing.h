// The candidates of the input file still standing: the distinct candidates
// of the candidate table that a factor of this range has eliminated, kept
// in a bitmap of the table's shape whose rows are made when a first factor
// falls into them. Factors do not come in the order of their primes (the
// workers' chunks, the device's launches), so the candidates still
// standing at a point P (eliminated by no prime below P) are counted from
// the eliminations whose smallest prime may still lie at or above the
// point below which every result is in, kept until that point passes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "files/params.h"

struct candidates_standing {
    const search_params* params = nullptr;  // the candidate table's, from standing_init
    uint8_t** rows = nullptr;  // one per n of the table, null until used
    uint64_t row_count = 0, row_bytes = 0;
    uint64_t candidates = 0;  // set bits of the candidate table
    uint64_t eliminated = 0;  // set bits of rows
    // Candidates (row * row bits + bit) eliminated by a prime at or above
    // settled, with the smallest prime that eliminated them: every result
    // below settled is in, so an elimination below it is final.
    std::unordered_map<uint64_t, uint64_t> unsettled;
    uint64_t settled = 0;
    size_t settle_at = 0;  // unsettled's size at which position is asked
    uint64_t (*position)() = nullptr;
};

// Counts the candidates of params' table; called once it is filled.
// Without a candidate table (no input file) the other calls do nothing.
void standing_init(candidates_standing& s, const search_params& params);
// Marks candidate (k, n) of the table as eliminated by the prime p (under
// the factor report's mutex).
void standing_mark(candidates_standing& s, uint64_t k, uint32_t n, uint64_t p);
// The function that gives the point below which every result is in, asked
// (under the factor report's mutex) when the eliminations kept above it
// grow, to let go of those it has passed; none: they are let go at
// standing_left_at only.
void standing_set_position(candidates_standing& s, uint64_t (*position)());
// For a resumed run: marks the candidates that the true lines of the
// factors file with pmin <= p < pmax eliminate, the work of earlier runs
// on this range. Only the sign of the input's candidates counts (either
// member of a twin pair: twin).
void standing_seed(candidates_standing& s, const char* factors_name, bool twin, uint64_t pmin, uint64_t pmax);
// Forgets every mark (a checkpoint that turned out unusable).
void standing_clear(candidates_standing& s);
// Candidates of the table that no factor of a prime below p has
// eliminated, under the factor report's mutex; p must be a point below
// which every result is in, at least as high as any given before.
uint64_t standing_left_at(candidates_standing& s, uint64_t p);
// Releases the bitmap.
void standing_fini(candidates_standing& s);
