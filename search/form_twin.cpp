// The twin search form (gemlok): pairs k*2^n-1 and k*2^n+1 with k = 6a+3.
#include "search/form.h"

constinit const search_form form = {
    "gemlok",
    "gk",
    "p:P:Q:B:C:c:r:t:z:hqk:K:M:n:N:i:f:Ta:s:",
    false,  // has_riesel
    true,   // twin
    6,      // default_modulus: k = 6a+3
    3,      // default_modshift
    "gkfactors.txt",
};
