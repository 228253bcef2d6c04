// The factors file shared by search_init (which opens it), the factor
// reporting of the workers and the checkpoint lines of the main thread.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <cstdio>

extern FILE* factors_file;             // open from search_init to search_fini
extern pthread_mutex_t factors_mutex;  // serialises report_factor
extern uint32_t factor_count;          // factors reported since the range was started

// Opens the factors file in append mode (the BOINC applications: the
// temporary file "<prefix>factors.txt.0"), sets factor_count to 0 and
// initialises factors_mutex. Ends the run with status 1 when the file
// cannot be opened.
void factors_open();
// Name of the file factors are written to in this build.
const char* factors_write_name();
