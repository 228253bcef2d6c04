// Input-file passes used by search_init.
#pragma once
#include <cstdint>
#include <cstdio>
struct input_ranges { uint64_t kmin, kmax; uint32_t nmin, nmax; };  // nmax: largest n in the file
// Scanning pass: detects the format (sets params.input_format, and in marlok params.search_sign),
// prints the scan's progress lines, returns the file's ranges. Ends the run on a bad file.
void input_scan(FILE* f, input_ranges* out);
// Reading pass over the (rewound or freshly opened) file: sets the candidate_table bits of the
// listed terms, closes f and prints the "Read %u terms ..." line. Ends the run on a bad file.
void input_read(FILE* f);
