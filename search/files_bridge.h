// The factor report and the remaining file's options of the search's one
// run (files/report.h, files/remaining.h), which the set-up, the option
// handlers, the candidate check and the search hooks share.
#pragma once
#include "files/remaining.h"
#include "files/report.h"

factor_report& search_report();          // search/report_hooks.cpp
remaining_options& search_remaining();   // search/options.cpp
