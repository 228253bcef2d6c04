// Host functions: the few operations that differ between the standalone
// programs and the BOINC applications. Each variant lives in its own
// translation unit (host_standalone.cpp, host_boinc.cpp); a program links
// exactly one of them.
#pragma once
#include <cstdint>
#include <cstdio>

// True in the BOINC applications, false in the standalone programs.
extern const bool host_boinc;
// Default status report period in seconds (60 standalone, 1 under BOINC).
extern const uint32_t host_report_default;

// First thing in main: the BOINC variant initialises the BOINC library and
// ends the process with status 1 when that fails; standalone does nothing.
void host_init();

// Opens a file by its logical name (standalone: the name as it is).
FILE* host_fopen(const char* name, const char* mode);
// Moves the file at current to the physical name of a logical name.
// Returns 0 on success.
int host_rename(const char* current, const char* logical);
// Writes text to standard error unchanged.
void host_error(const char* text);
// Ends the process with status (BOINC: through boinc_finish).
[[noreturn]] void host_exit(int status);

// Opens the configuration file for reading, or returns null.
FILE* host_open_config(const char* name);
// Hands the fraction of the range done to the BOINC client (no-op standalone).
void host_fraction_done(double fraction);
// Asked at each periodic checkpoint, with the workers parked: true when
// the checkpoint may be written now (standalone: always).
bool host_checkpoint_begin();
// Called after a periodic checkpoint that host_checkpoint_begin allowed.
void host_checkpoint_end();
