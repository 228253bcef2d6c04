// Test stand-in for the input-file passes: the scan returns ranges set by
// the test, the reading pass records the candidate table it was given.
#pragma once
#include <cstdint>
#include <string>

#include "files/input.h"

struct input_stub_state {
    input_ranges ranges{};      // what input_scan reports
    int format = 2;             // what input_scan sets as params.input_format
    uint64_t depth = 0;         // what input_depth reports
    int scans = 0, reads = 0;   // calls
    uint64_t rows = 0;          // rows of the candidate table at input_read
    uint64_t row_bytes = 0;     // bytes per row checked at input_read
    bool table_clear = false;   // every byte of every row was 0
    std::string first_line;     // first line of the file as input_read saw it
};

extern input_stub_state input_stub;
