// Host functions of the standalone programs: plain files, plain exit.
#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "platform/file.h"

// Passes file calls straight to the platform layer and reduces start-up, progress and checkpoint
// hooks to constants or empty bodies.
const bool host_boinc = false;
const uint32_t host_report_default = 60;

void host_init() {}

FILE* host_fopen(const char* name, const char* mode) { return file_open(name, mode); }

// The result goes back unchanged, so file_rename must return 0 on success.
int host_rename(const char* current, const char* logical) { return file_rename(current, logical); }

void host_error(const char* text) { fputs(text, stderr); }

void host_exit(int status) {
    fflush(stdout);
    exit(status);
}

FILE* host_open_config(const char* name) { return file_open(name, "r"); }

void host_fraction_done(double) {}

// Never refuses, so the caller alone paces the checkpoints.
bool host_checkpoint_begin() { return true; }

void host_checkpoint_end() {}
