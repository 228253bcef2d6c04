// The description of a search form (Proth/Riesel or twin) that the files
// read: names, file prefix, which numbers it holds, and its k grid's
// defaults.
#pragma once
#include <cstdint>

struct form_desc {
    const char* program;        // "marlok" or "gemlok"
    const char* prefix;         // file prefix: "mk" or "gk"
    bool has_riesel;            // option -R / --riesel exists
    bool twin;                  // twin form (k*2^n-1 and k*2^n+1)
    uint32_t default_modulus;   // 2 or 6
    uint32_t default_modshift;  // 1 or 3
    const char* factors_name;   // "mkfactors.txt" or "gkfactors.txt"
};
