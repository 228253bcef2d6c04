// The search parameters of the run (files/params.h), as the search's own
// code reads them while the search has one set of them.
#pragma once
#include "files/params.h"

extern search_params params;
