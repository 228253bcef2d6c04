// Search parameters: set by the search options and search_init before any
// worker starts, then read by the candidate check without locks; the
// kernels get their share as kernel_params (search/batch.h).
#pragma once
#include <cstdint>

struct search_params {
    uint64_t kmin = 0, kmax = 0;       // k range; rounded onto the grid by search_init
    uint32_t nmin = 0, nmax = 0;       // n range, both ends inclusive
    uint32_t modulus = 0, modshift = 0;  // set from the form's defaults before parsing
    int search_sign = 1;               // +1 Proth, -1 Riesel (marlok only)
    int alt_option = 2;                // -a: 0 no, 1 yes, 2 not given
    const char* input_path = nullptr;
    const char* factors_path = nullptr;
    int input_format = 2;              // 1 NewPGen, 2 ABCD
    int print_factors = 1;
    uint64_t kindex_base = 0, kindex_top = 0;
    int have_sse2 = 0;
    uint64_t alt_limit = 0;
    int use_alt = 0;
    uint32_t nstep = 0, nstart = 0;
    uint64_t start_power = 0;
    int start_bits = 0;
    uint8_t** candidate_table = nullptr;  // rows n - nmin, or null
    uint32_t* small_prime_table = nullptr;
    uint32_t small_prime_count = 0;
};

extern search_params params;
