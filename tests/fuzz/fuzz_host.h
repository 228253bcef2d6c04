// Host functions for the fuzz harnesses: a fatal exit jumps back into the
// harness instead of ending the process, and the configuration file is a
// stream the harness provides.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdio>

// Where host_exit jumps to (with 1000 + the exit status, never 0).
extern jmp_buf fuzz_exit_jump;
// Returned by host_open_config (null: no configuration file).
extern FILE* fuzz_config_file;
// A read stream over data, which must stay alive until it is closed.
FILE* fuzz_stream(const unsigned char* data, size_t size);
// Sends standard output to /dev/null (the passes print progress lines).
void fuzz_quiet_stdout();
// While set, a direct exit() of the code under test (linked with
// -Wl,--wrap=exit) jumps back like host_exit.
extern bool fuzz_catch_exit;
