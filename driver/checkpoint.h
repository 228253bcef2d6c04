// The checkpoint file: the driver's resume line followed by the search
// part's line.
#pragma once
#include <cstdint>

// Writes the checkpoint for sieve position p with the totals of
// run.base_count/base_sum and every worker record. The file is replaced
// atomically; a checkpoint that cannot be written is skipped silently.
void write_checkpoint(uint64_t p);

// Reads and validates the checkpoint file (or the fallback file when the
// checkpoint file is missing). Returns true and fills p, count and sum for
// a valid one; prints "Ignoring invalid checkpoint" for an invalid one.
bool read_checkpoint(uint64_t* p, uint64_t* count, uint64_t* sum);
