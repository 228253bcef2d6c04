// Search parameters: set by the search options and the search's set-up
// before any worker starts, then read by the candidate check, the factor
// report and the files without locks. The kernels' share is the
// kernel_params base (k and n ranges, n stepping, sign, small-p
// algorithm), which the search hands the kernels as it is.
#pragma once
#include <cstdint>

#include "kernels/kernels.h"

struct codec;

struct search_params : kernel_params {
    uint32_t modulus = 0, modshift = 0;  // set from the form's defaults before parsing
    int alt_option = 2;                // -a: 0 no, 1 yes, 2 not given
    const char* input_path = nullptr;
    const char* factors_path = nullptr;
    const codec* input_codec = nullptr;  // the input file's format (files/codec.h); null: the form's first
    int print_factors = 1;
    uint64_t kindex_base = 0, kindex_top = 0;
    uint64_t alt_limit = 0;
    uint8_t** candidate_table = nullptr;  // rows n - nmin, or null
    uint32_t* small_prime_table = nullptr;
    uint32_t small_prime_count = 0;
};
