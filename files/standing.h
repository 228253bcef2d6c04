// The candidates of the input file still standing: the distinct candidates
// of the candidate table that a factor of this range has eliminated, kept
// in a bitmap of the table's shape whose rows are made when a first factor
// falls into them.
#pragma once
#include <cstdint>

// Counts the candidates of the table; called once it is filled. Without a
// candidate table (no input file) the other calls do nothing.
void standing_init();
// Marks candidate (k, n) of the table as eliminated (under factors_mutex).
void standing_mark(uint64_t k, uint32_t n);
// For a resumed run: marks the candidates that the true lines of the
// factors file with pmin <= p < pmax eliminate, the work of earlier runs
// on this range. Only the sign of the input's candidates counts (either
// member of a twin pair).
void standing_seed(const char* factors_name);
// Forgets every mark (a checkpoint that turned out unusable).
void standing_clear();
// Candidates of the table that no factor has eliminated yet.
uint64_t standing_left();
// Releases the bitmap.
void standing_fini();
