// The Proth/Riesel search form (marlok): k*2^n+1, or k*2^n-1 with -R.
#include "search/form.h"
#include "search/params.h"

namespace {

constexpr option_entry proth_options[] = {
    {.name = "riesel", .code = 'R', .block = help_block::search,
     .help = "Test Riesel numbers instead of Proth numbers.",
     .handler = [](void*, const char*, const char*) {
         params.search_sign = -1;
         return 0;
     }},
};

}  // namespace

constinit const search_form form = {
    {
        "marlok",
        "mk",
        true,   // has_riesel
        false,  // twin
        2,      // default_modulus: odd k
        1,      // default_modshift
        "mkfactors.txt",
    },
    proth_options,
};
