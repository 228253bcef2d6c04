// Host functions of the BOINC applications: logical file names are resolved
// through the client, progress and checkpoints are handed to it, and every
// end of the process goes through boinc_finish.
#include <cstdio>
#include <cstdlib>

#include <boinc_api.h>
#include <diagnostics.h>
#include <filesys.h>

#include "host/host.h"
#include "platform/ending.h"

const bool host_boinc = true;
const uint32_t host_report_default = 1;

namespace {

// Size of the buffer that receives a physical file name.
constexpr int host_path_size = 512;

// Call-stack dump, memory-leak check, standard error redirected to the
// client's file (stderr.txt in the working directory) and trace output to
// standard error.
constexpr int host_diagnostics_flags = BOINC_DIAG_DUMPCALLSTACKENABLED | BOINC_DIAG_MEMORYLEAKCHECKENABLED |
                                       BOINC_DIAG_REDIRECTSTDERR | BOINC_DIAG_TRACETOSTDERR;
static_assert(host_diagnostics_flags == 0x225);

}  // namespace

void host_init() {
    boinc_init_diagnostics(host_diagnostics_flags);
    if (boinc_init() != 0) {
        // The library is not up, so boinc_finish cannot be used.
        fputs("BOINC initialization failed!\n", stderr);
        exit(1);
    }
}

FILE* host_fopen(const char* name, const char* mode) {
    char path[host_path_size];
    if (boinc_resolve_filename(name, path, host_path_size) != 0) return nullptr;
    return boinc_fopen(path, mode);
}

int host_rename(const char* current, const char* logical) {
    char path[host_path_size];
    if (boinc_resolve_filename(logical, path, host_path_size) != 0) return -1;
    return rename(current, path);
}

void host_error(const char* text) { fputs(text, stderr); }

void host_exit(int status) {
    // boinc_finish must tell the client the status, and it ends the
    // process through exit, whose exit-time code runs in every case. The
    // thread here is the only one to get that far; no thread is inside the
    // OpenCL runtime any more, and workers wait at their next chunk while
    // boinc_finish lets its timer thread send the last messages.
    ending_begin();
    fflush(stdout);
    boinc_finish(status);
    // boinc_finish does not return; this only keeps the promise of
    // [[noreturn]] should a library version ever come back.
    exit(status);
}

FILE* host_open_config(const char* name) { return host_fopen(name, "r"); }

void host_fraction_done(double fraction) { boinc_fraction_done(fraction); }

bool host_checkpoint_begin() { return boinc_time_to_checkpoint() != 0; }

void host_checkpoint_end() { boinc_checkpoint_completed(); }
