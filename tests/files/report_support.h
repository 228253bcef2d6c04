// Test support for the factor report: a report opened as the search opens
// it, over a run that each test can vary (with the shared file, capture
// and scratch-folder helpers).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "files/form.h"
#include "files/params.h"
#include "files/remaining.h"
#include "files/report.h"
#include "tests/support/test_io.h"

// A factor report of the Proth/Riesel form for a run over pmin 1000000 to
// pmax 2000000, 1 <= k <= 999 on the grid 2/1 and nmin 100 to nmax, without
// a remaining file.
struct report_run {
    search_params params;
    const form_desc form = {"marlok", "mk", true, false, 2, 1, "mkfactors.txt"};
    remaining_options remaining;
    factor_report report;
    uint64_t pmin = 1000000, pmax = 2000000;

    // Opens the report writing to factors (quiet: no echo). With an input
    // file, the candidate table is made (cleared) as the search's set-up
    // makes it; the report reads the input's identity.
    void open(const char* factors, bool quiet, const char* input = nullptr, uint32_t nmax = 201);
    // Ends the run at p, when a report is open.
    void finish(uint64_t p = 0);
};
