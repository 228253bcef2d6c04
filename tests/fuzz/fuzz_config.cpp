// Fuzz harness of the configuration file: read_config_file on a generated
// file (any bytes: long lines, NUL bytes, no final newline), with the
// fatal exits turned into a jump back here. After every file the settings
// must still lie within the option bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/options.h"
#include "driver/search_binding.h"
#include "driver/settings.h"
#include "search/session.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

// The marlok options, as its program joins them: the settings and the
// search session every file of the run is read into.
struct config_run {
    run_settings settings = run_settings_defaults();
    search_session session;
    search_api search;
    run_options options;
    config_run() {
        search_session_start(session, proth_form);
        search = search_api_of(session);
        options = options_join(settings, search);
    }
};

config_run& the_run() {
    static config_run run;
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fuzz_stream(data, size);
    if (!f) return 0;
    config_run& run = the_run();
    fuzz_config_file = f;
    if (setjmp(fuzz_exit_jump) == 0) {
        read_config_file(run.options);  // closes f at the end of the file
    } else {
        fclose(f);  // a fatal error left it open
    }
    fuzz_config_file = nullptr;

    const run_settings& s = run.settings;
    const search_params& params = run.session.params;
    if (s.pmin != 0 && (s.pmin < 3 || s.pmin > 4611686018427387903ull)) abort();
    if (s.pmax != 0 && (s.pmax < 4 || s.pmax > 4611686018427387904ull)) abort();
    if (s.qmax < 3 || s.qmax > 2147483648u) abort();
    if (s.blocksize < 1024 || s.blocksize > 134217728u) abort();
    if (s.chunksize < 16 || s.chunksize > 131072) abort();
    if (s.blocks < 2 || s.blocks > 4) abort();
    if (s.nthreads < 1 || s.nthreads > 128) abort();
    if (s.priority < -1 || s.priority > 19) abort();
    if (params.modulus < 1 || params.modshift >= 4294967295u) abort();
    // A path kept from the file must be a string of its own (the line
    // buffer is reused): reading it must not touch freed memory.
    if (params.input_path) {
        volatile size_t length = strlen(params.input_path);
        (void)length;
    }
    return 0;
}
