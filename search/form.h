// The search form a program is built for (Proth/Riesel or twin): names,
// file prefix, defaults and the options of this form only. Exactly one of
// form_proth.cpp and form_twin.cpp is linked into a program.
#pragma once
#include <cstdint>
#include <span>

#include "util/option_table.h"

struct search_form {
    const char* program;         // "marlok" or "gemlok"
    const char* prefix;          // file prefix: "mk" or "gk"
    bool has_riesel;             // option -R / --riesel exists
    bool twin;                   // twin form (k*2^n-1 and k*2^n+1)
    uint32_t default_modulus;    // 2 or 6
    uint32_t default_modshift;   // 1 or 3
    const char* factors_name;    // "mkfactors.txt" or "gkfactors.txt"
    std::span<const option_entry> options;  // joined after the search's own (search/options.cpp)
};

extern const search_form form;
