// Identity of the input file, recorded in the checkpoint so that a resume
// over another file, or over the same file with other contents, starts
// again instead of mixing two sets of candidates.
#pragma once
#include <cstdint>
#include <cstdio>

struct input_identity {
    uint64_t contents;   // 64-bit FNV-1a of every byte of the file, then of its length
    uint64_t name_size;  // the identity earlier versions recorded: FNV-1a of the name and the size
};

// Reads f from its current position to its end, once; name is the file
// name as given (-i). Without a file (f null) both values are 0.
input_identity input_identity_read(FILE* f, const char* name);
