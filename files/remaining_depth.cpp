// The rule for raising a NewPGen remaining file's sieve depth.
#include "files/remaining_depth.h"

depth_decision remaining_depth(uint64_t recorded, uint64_t pmin, uint64_t sieved_to, bool covered) {
    if (sieved_to == 0) return {depth_outcome::nothing_sieved, recorded};
    if (recorded >= sieved_to) return {depth_outcome::already_deeper, recorded};
    if (pmin > recorded) return {depth_outcome::gap, recorded};
    if (!covered) return {depth_outcome::not_covered, recorded};
    return {depth_outcome::raised, sieved_to};
}
