// The search parameters (params.h) of the run, and the form the file code
// reads, both set when the run's session starts (search_session_start).
#include "search/params.h"

#include "search/session.h"

search_params params;
search_form form = proth_form;

search_params& session_params(search_session&) { return params; }
