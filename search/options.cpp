// Search options: the search parameters record, the banner, the help lines
// of the search options and the handler for every option the driver leaves
// to the search part.
#include <cstdio>

#include <cstring>

#include "driver/settings.h"
#include "files/remaining.h"
#include "kernels/opencl.h"
#include "search/form.h"
#include "search/params.h"
#include "search/search.h"
#include "util/numbers.h"
#include "util/xalloc.h"

// The residue grid starts at the form's defaults; the options may change it.
search_params params = [] {
    search_params p;
    p.modulus = form.default_modulus;
    p.modshift = form.default_modshift;
    return p;
}();

const char* remaining_path = nullptr;
bool remaining_apply_only = false;

namespace {

constexpr uint64_t k_limit = 4611686018427387903ull;  // 2^62 - 1
constexpr uint32_t n_limit = 2147483647u;             // 2^31 - 1

// Copies of path values that came from the configuration file, whose line
// buffer is reused; a later copy replaces (and frees) the earlier one.
char* input_path_copy = nullptr;
char* factors_path_copy = nullptr;
char* remaining_path_copy = nullptr;

void store_path(const char** slot, char** copy, const char* value, const char* source) {
    if (source) {
        xstrdup(copy, value);
        *slot = *copy;
    } else {
        *slot = value;
    }
}

// --device=PLATFORM:DEVICE, two numbers of the OpenCL device list.
int parse_device(const char* value) {
    const char* colon = value ? strchr(value, ':') : nullptr;
    if (!colon || colon - value >= 32) return -1;
    char platform[32];
    memcpy(platform, value, colon - value);
    platform[colon - value] = 0;
    uint32_t p = 0, d = 0;
    int rc = parse_uint(&p, platform, 0, 255);
    if (rc == 0) rc = parse_uint(&d, colon + 1, 0, 255);
    if (rc == 0) {
        opencl_settings.platform = p;
        opencl_settings.device = d;
    }
    return rc;
}

}  // namespace

void search_banner() {
    printf("%s version 0.3.10d (testing)\n", form.program);
    printf("Compiled " __DATE__ " with GCC " __VERSION__ "\n");
}

void search_help() {
    printf("-a --alt=yes|no    Force setting of alt. algorithm (64-bit/SSE2)\n");
    printf("-f --factors=FILE  Write factors to FILE (default `%s')\n", form.factors_name);
    printf("-i --input=FILE    Read initial sieve from FILE\n");
    printf("-M --modulus       (Default %u\n", form.default_modulus);
    printf("-s --modshift      Print only k's == s mod M. Default %u, or M/2\n",
           form.default_modshift);
    printf("-k --kmin=K0\n");
    printf("-K --kmax=K1       Sieve for primes k*2^n+/-1 with K0 <= k <= K1\n");
    printf("-n --nmin=N0\n");
    printf("-N --nmax=N1       Sieve for primes k*2^n+/-1 with N0 <= n <= N1\n");
    if (form.has_riesel) printf("-R --riesel        Test Riesel numbers instead of Proth numbers.\n");
}

bool search_sieves() { return !remaining_apply_only; }

int search_parse_option(int code, const char* value, const char* source) {
    switch (code) {
        case 'k': return parse_ulong(&params.kmin, value, 1, k_limit);
        case 'K': return parse_ulong(&params.kmax, value, 1, k_limit);
        case 'n': return parse_uint(&params.nmin, value, 1, n_limit);
        case 'N': return parse_uint(&params.nmax, value, 1, n_limit);
        case 's': return parse_uint(&params.modshift, value, 1, n_limit);
        case 'M': {
            // The residue kept must lie below the new modulus; a -s that
            // comes later is taken as given.
            int rc = parse_uint(&params.modulus, value, 1, n_limit);
            if (params.modshift >= params.modulus) params.modshift = params.modulus / 2;
            return rc;
        }
        case 'i': store_path(&params.input_path, &input_path_copy, value, source); return 0;
        case 'f': store_path(&params.factors_path, &factors_path_copy, value, source); return 0;
        case search_code_remaining: store_path(&remaining_path, &remaining_path_copy, value, source); return 0;
        case search_code_apply_only: remaining_apply_only = true; return 0;
        case search_code_device: return parse_device(value);
        case search_code_launch: return parse_uint(&opencl_settings.launch, value, 48, opencl_launch_max);
        case 'a':
            if (value && (value[0] == 'y' || value[0] == 'Y')) params.alt_option = 1;
            else if (value && (value[0] == 'n' || value[0] == 'N')) params.alt_option = 0;
            return 0;
        case 'R':
            if (form.has_riesel) params.search_sign = -1;
            return 0;
        default:
            // -T of the twin form, non-option arguments (code 0) and any
            // other code: accepted, no effect.
            return 0;
    }
}
