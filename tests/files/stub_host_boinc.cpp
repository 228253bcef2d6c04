// Test stand-in for the BOINC host functions: plain files, but the factor
// report takes its BOINC paths. host_rename can be made to fail.
#include <cstdio>
#include <cstdlib>

#include "host/host.h"

const bool host_boinc = true;
const uint32_t host_report_default = 1;
int host_rename_fail = 0;  // set non-zero to make host_rename fail

void host_init() {}
FILE* host_fopen(const char* name, const char* mode) { return fopen(name, mode); }
int host_rename(const char* current, const char* logical) {
    if (host_rename_fail) return -1;
    return rename(current, logical);
}
void host_error(const char* text) { fputs(text, stderr); }
void host_exit(int status) {
    fflush(stdout);
    exit(status);
}
FILE* host_open_config(const char* name) { return fopen(name, "r"); }
void host_fraction_done(double) {}
bool host_checkpoint_begin() { return true; }
void host_checkpoint_end() {}
