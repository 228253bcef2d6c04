// The driver tests' search: a search_api value whose hooks search nothing
// but check how the driver calls them, and print lines on standard error
// that let the tests see what the driver did (probe_search.cpp).
#pragma once

#include "driver/run_state.h"
#include "driver/search_api.h"

// The probe's hooks, with the marlok names and prefix.
search_api probe_search();

// driver_run's settled observer: prints the final run settings (the lines
// "stub: pmin=... nice=..." and "stub: stop_spf=..."), and keeps the run's
// stop flag for the hold of DRIVER_STUB_WORKER0_HOLD.
void probe_settled(const run_context& run);
