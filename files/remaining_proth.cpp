// Remaining file of the Proth/Riesel form: a factor line applies when its
// sign is the file's, and ABCD blocks are headed "ABCD k*2^$a+1 [n]"; an
// ABCD file left without terms is written as "0:P:1:2:257" (or 255).
#include <cinttypes>
#include <cstdio>

#include "files/remaining.h"
#include "search/params.h"

bool remaining_sign_matches(int c) { return c == params.search_sign; }

void remaining_abcd_header(FILE* out, const input_entry& t) {
    fprintf(out, "ABCD %" PRIu64 "*2^$a%c1 [%" PRIu64 "]\n", t.k, params.search_sign > 0 ? '+' : '-', t.value);
}

void remaining_abcd_empty(FILE* out) { fprintf(out, "0:P:1:2:%d\n", params.search_sign > 0 ? 257 : 255); }
