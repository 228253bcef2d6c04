// The Proth/Riesel search form (marlok): k*2^n+1, or k*2^n-1 with -R.
#include "search/form.h"

constinit const search_form form = {
    "marlok",
    "mk",
    "p:P:Q:B:C:c:r:t:z:hqk:K:M:n:N:i:f:Ra:s:",
    true,   // has_riesel
    false,  // twin
    2,      // default_modulus: odd k
    1,      // default_modshift
    "mkfactors.txt",
};
