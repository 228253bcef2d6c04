// Test stand-in for the input-file passes (see stub_input.h).
#include "tests/search/stub_input.h"

#include <cstring>

#include "files/remaining.h"
#include "search/params.h"

input_stub_state input_stub;

bool input_scan(FILE* f, input_ranges* out) {
    ++input_stub.scans;
    char line[256];
    while (fgets(line, sizeof line, f)) {}  // read to the end, as a scan does
    params.input_format = input_stub.format;
    *out = input_stub.ranges;
    return true;
}

uint64_t input_depth(FILE*) { return input_stub.depth; }

void input_read(FILE* f) {
    ++input_stub.reads;
    char line[256] = "";
    if (fgets(line, sizeof line, f)) input_stub.first_line = line;
    fclose(f);
    // The table must hold nmax-nmin+1 cleared rows of the grid's width;
    // touching each row's last byte lets the sanitizers catch short rows.
    input_stub.rows = static_cast<uint64_t>(params.nmax) - params.nmin + 1;
    input_stub.row_bytes = (params.kindex_top - params.kindex_base + 8) / 8;
    bool clear = params.candidate_table != nullptr;
    for (uint64_t r = 0; clear && r < input_stub.rows; ++r)
        for (uint64_t b = 0; b < input_stub.row_bytes; ++b)
            if (params.candidate_table[r][b] != 0) clear = false;
    input_stub.table_clear = clear;
}

// The remaining file has tests of its own (input label); here it does nothing.
void remaining_init() {}
int remaining_finish(bool, uint64_t) { return 0; }
