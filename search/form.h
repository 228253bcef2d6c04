// The search forms (Proth/Riesel and twin): names, file prefix, defaults,
// the options of the form only and its batch hooks. Both are values of the
// search library (form_proth.cpp, form_twin.cpp); each program's main
// chooses one.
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
    // Joined after the search's own (search/options.cpp); their handlers
    // take the search_session.
    std::span<const option_entry> options;
    // The batch hooks (search/batch.h), on a search_worker.
    void (*batch)(void* worker, const uint64_t* primes);
    void (*flush)(void* worker, const uint64_t* primes, int count);
};

extern const search_form proth_form;
extern const search_form twin_form;

// The form of the run, for the file code that still reads it from here:
// set by search_session_start.
extern search_form form;
