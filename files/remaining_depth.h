// The sieve depth of a NewPGen remaining file: when the header's recorded
// depth may be raised to the point a run sieved to.
#pragma once
#include <cstdint>

enum class depth_outcome {
    raised,          // the file is now sieved to the point reached
    nothing_sieved,  // no sieving (--apply-only): the depth stays, nothing to say
    already_deeper,  // the recorded depth is at or above the point reached
    gap,             // the run started above the recorded depth (pmin > depth)
    not_covered,     // the run's k and n ranges miss candidates of the file
};

struct depth_decision {
    depth_outcome outcome;
    uint64_t depth;  // the depth to write
};

// The depth to write for a file recorded as sieved to `recorded`, after a
// run over pmin <= p < sieved_to (0: nothing sieved); covered: every
// candidate of the file lay in the run's k and n ranges and was read. The
// depth rises only when the run went on from it without a gap over every
// candidate; otherwise a later run starting from the header would skip
// primes that some candidates never met.
depth_decision remaining_depth(uint64_t recorded, uint64_t pmin, uint64_t sieved_to, bool covered);
