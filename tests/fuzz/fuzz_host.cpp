// Host functions of the fuzz harnesses: no file opened by name, messages
// dropped, and an exit that longjmps back into the harness so that every
// input can be tried in one process.
#include "tests/fuzz/fuzz_host.h"

#include <cerrno>
#include <cstdlib>

#include "host/host.h"

jmp_buf fuzz_exit_jump;
FILE* fuzz_config_file = nullptr;
bool fuzz_catch_exit = false;

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (fuzz_catch_exit) longjmp(fuzz_exit_jump, 1000 + status);
    __real_exit(status);
}

const bool host_boinc = false;
const uint32_t host_report_default = 60;

void host_init() {}
// The harnesses open no file by name (the input passes read the fuzz
// stream), so an input file a fuzzed command line names is not there: it
// records no sieve depth, and the run under test reads nothing of the
// machine it runs on.
FILE* host_fopen(const char*, const char*) {
    errno = ENOENT;
    return nullptr;
}
int host_rename(const char* current, const char* logical) { return rename(current, logical); }
void host_error(const char*) {}
void host_exit(int status) { longjmp(fuzz_exit_jump, 1000 + status); }
FILE* host_open_config(const char*) { return fuzz_config_file; }
void host_fraction_done(double) {}
bool host_checkpoint_begin() { return true; }
void host_checkpoint_end() {}

FILE* fuzz_stream(const unsigned char* data, size_t size) {
    static char empty[1];
    if (size == 0) {
        // An empty stream: a one-byte buffer read past its end at once.
        FILE* f = fmemopen(empty, 1, "r");
        if (f) fgetc(f);
        return f;
    }
    return fmemopen(const_cast<unsigned char*>(data), size, "r");
}

void fuzz_quiet_stdout() {
    if (!freopen("/dev/null", "w", stdout)) abort();
}
