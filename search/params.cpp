// The search parameters (params.h) of the run: the residue grid starts at
// the form's defaults, which the options may change.
#include "search/params.h"

#include "search/form.h"

search_params params = [] {
    search_params p;
    p.modulus = form.default_modulus;
    p.modshift = form.default_modshift;
    return p;
}();
