// Remaining file of the twin form: a factor of either member removes the
// pair, and ABCD blocks are headed "ABCD (6*$a+3)*2^n+1 & (6*$a+3)*2^n-1 [a]";
// an ABCD file left without terms is written as "0:T:0:2:3".
#include <cinttypes>
#include <cstdio>

#include "files/remaining.h"

bool remaining_sign_matches(int) { return true; }

void remaining_abcd_header(FILE* out, const input_entry& t) {
    fprintf(out, "ABCD (6*$a+3)*2^%u+1 & (6*$a+3)*2^%u-1 [%" PRIu64 "]\n", t.n, t.n, t.value);
}

void remaining_abcd_empty(FILE* out) { fputs("0:T:0:2:3\n", out); }
