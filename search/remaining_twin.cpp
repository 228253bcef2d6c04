// Remaining file of the twin form: a factor of either member removes the
// pair, and ABCD blocks are headed "ABCD (6*$a+3)*2^n+1 & (6*$a+3)*2^n-1 [a]".
#include <cinttypes>
#include <cstdio>

#include "search/remaining.h"

bool remaining_sign_matches(int) { return true; }

void remaining_abcd_header(FILE* out, const input_entry& t) {
    fprintf(out, "ABCD (6*$a+3)*2^%u+1 & (6*$a+3)*2^%u-1 [%" PRIu64 "]\n", t.n, t.n, t.value);
}
