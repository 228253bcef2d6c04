// Test stand-in for the run driver's piece the search part uses: the run
// settings (the search parses its option values with util/numbers.h's
// parsers, as in the programs).
#include "driver/settings.h"

run_settings settings;
