// The twin search form (gemlok): pairs k*2^n-1 and k*2^n+1 with k = 6a+3.
#include "search/form.h"

namespace {

// -T, a letter only, is accepted and has no effect; its help line follows
// the file options.
constexpr option_entry twin_options[] = {
    {.code = 'T', .block = help_block::files,
     .help = "Accepted, no effect", .handler = [](void*, const char*, const char*) { return 0; }},
};

}  // namespace

constinit const search_form form = {
    {
        "gemlok",
        "gk",
        false,  // has_riesel
        true,   // twin
        6,      // default_modulus: k = 6a+3
        3,      // default_modshift
        "gkfactors.txt",
    },
    twin_options,
};
