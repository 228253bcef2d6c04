// The candidates of the input file still standing: the distinct candidates
// of the candidate table that a factor of this range has eliminated, kept
// in a bitmap of the table's shape whose rows are made when a first factor
// falls into them. Factors do not come in the order of their primes (the
// workers' chunks, the device's launches), so the candidates still
// standing at a point P (eliminated by no prime below P) are counted from
// the eliminations whose smallest prime may still lie at or above the
// point below which every result is in, kept until that point passes them.
#pragma once
#include <cstdint>

// Counts the candidates of the table; called once it is filled. Without a
// candidate table (no input file) the other calls do nothing.
void standing_init();
// Marks candidate (k, n) of the table as eliminated by the prime p (under
// factors_mutex).
void standing_mark(uint64_t k, uint32_t n, uint64_t p);
// The function that gives the point below which every result is in, asked
// (under factors_mutex) when the eliminations kept above it grow, to let go
// of those it has passed; none: they are let go at standing_left_at only.
void standing_set_position(uint64_t (*position)());
// For a resumed run: marks the candidates that the true lines of the
// factors file with pmin <= p < pmax eliminate, the work of earlier runs
// on this range. Only the sign of the input's candidates counts (either
// member of a twin pair).
void standing_seed(const char* factors_name);
// Forgets every mark (a checkpoint that turned out unusable).
void standing_clear();
// Candidates of the table that no factor of a prime below p has
// eliminated, under factors_mutex; p must be a point below which every
// result is in, at least as high as any given before.
uint64_t standing_left_at(uint64_t p);
// Releases the bitmap.
void standing_fini();
