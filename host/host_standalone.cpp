// Host functions of the standalone programs: plain files, plain exit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "platform/ending.h"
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
    ending_begin();
    fflush(stdout);
    if (ending_workers_running()) {
        // Workers may still run: the exit-time code (static destructors,
        // the OpenCL runtime's atexit handlers) would free what they use.
        // The program registers no exit-time work that matters while they
        // run (every file it writes is flushed line by line or written
        // after they are joined), so only the streams are flushed.
        fflush(nullptr);
        _exit(status);
    }
    exit(status);
}

FILE* host_open_config(const char* name) { return file_open(name, "r"); }

void host_fraction_done(double) {}

// Never refuses, so the caller alone paces the checkpoints.
bool host_checkpoint_begin() { return true; }

void host_checkpoint_end() {}
