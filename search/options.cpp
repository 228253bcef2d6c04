// Search options: the search parameters record, the banner, and the
// search's option table (with the form's own options, form_*.cpp), which
// the driver joins to its own.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "kernels/options.h"
#include "search/batch.h"
#include "search/files_bridge.h"
#include "search/form.h"
#include "search/params.h"
#include "search/search.h"
#include "util/numbers.h"
#include "util/option_table.h"
#include "util/xalloc.h"

namespace {

constexpr uint64_t k_limit = 4611686018427387903ull;  // 2^62 - 1
constexpr uint32_t n_limit = 2147483647u;             // 2^31 - 1

// Codes of the search options that have a long name only: 257 .. 299 (the
// driver's are 256 and from 300 up).
constexpr int code_remaining = 257;
constexpr int code_apply_only = 258;

// Copies of path values that came from the configuration file, whose line
// buffer is reused; a later copy replaces (and frees) the earlier one.
char* input_path_copy = nullptr;
char* factors_path_copy = nullptr;
char* remaining_path_copy = nullptr;

remaining_options remaining;

void store_path(const char** slot, char** copy, const char* value, const char* source) {
    if (source) {
        xstrdup(copy, value);
        *slot = *copy;
    } else {
        *slot = value;
    }
}

// The search's options, in the order of the help. -R and -T are the
// form's (form_*.cpp).
constexpr option_entry options[] = {
    {.name = "alt", .code = 'a', .arg = option_arg::required, .arg_name = "yes|no", .block = help_block::search,
     .help = "Force setting of alt. algorithm (64-bit/SSE2)",
     .handler = [](void*, const char* value, const char*) {
         if (value && (value[0] == 'y' || value[0] == 'Y')) params.alt_option = 1;
         else if (value && (value[0] == 'n' || value[0] == 'N')) params.alt_option = 0;
         return 0;
     }},
    {.name = "factors", .code = 'f', .arg = option_arg::required, .arg_name = "FILE", .block = help_block::search,
     .help = "Write factors to FILE (default `%s')", .help_value = [] { return form.factors_name; },
     .handler = [](void*, const char* value, const char* source) {
         store_path(&params.factors_path, &factors_path_copy, value, source);
         return 0;
     }},
    {.name = "input", .code = 'i', .arg = option_arg::required, .arg_name = "FILE", .block = help_block::search,
     .help = "Read initial sieve from FILE",
     .handler = [](void*, const char* value, const char* source) {
         store_path(&params.input_path, &input_path_copy, value, source);
         return 0;
     }},
    {.name = "modulus", .code = 'M', .arg = option_arg::required, .block = help_block::search,
     .help = "(Default %s", .help_value = [] { return help_number(form.default_modulus); },
     .handler = [](void*, const char* value, const char*) {
         // The residue kept must lie below the new modulus; a -s that
         // comes later is taken as given.
         const int rc = parse_uint(&params.modulus, value, 1, n_limit);
         if (params.modshift >= params.modulus) params.modshift = params.modulus / 2;
         return rc;
     },
     .range = "The modulus must be 1 to 2147483647 (2^31 - 1)."},
    {.name = "modshift", .code = 's', .arg = option_arg::required, .block = help_block::search,
     .help = "Print only k's == s mod M. Default %s, or M/2",
     .help_value = [] { return help_number(form.default_modshift); },
     .handler = [](void*, const char* value, const char*) { return parse_uint(&params.modshift, value, 1, n_limit); },
     .range = "The residue must be 1 to 2147483647 (2^31 - 1)."},
    {.name = "kmin", .code = 'k', .arg = option_arg::required, .arg_name = "K0", .block = help_block::search,
     .help = "",
     .handler = [](void*, const char* value, const char*) { return parse_ulong(&params.kmin, value, 1, k_limit); },
     .range = "The smallest k must be 1 to 4611686018427387903 (2^62 - 1)."},
    {.name = "kmax", .code = 'K', .arg = option_arg::required, .arg_name = "K1", .block = help_block::search,
     .help = "Sieve for primes k*2^n+/-1 with K0 <= k <= K1",
     .handler = [](void*, const char* value, const char*) { return parse_ulong(&params.kmax, value, 1, k_limit); },
     .range = "The largest k must be 1 to 4611686018427387903 (2^62 - 1)."},
    {.name = "nmin", .code = 'n', .arg = option_arg::required, .arg_name = "N0", .block = help_block::search,
     .help = "",
     .handler = [](void*, const char* value, const char*) { return parse_uint(&params.nmin, value, 1, n_limit); },
     .range = "The smallest n must be 1 to 2147483647 (2^31 - 1)."},
    {.name = "nmax", .code = 'N', .arg = option_arg::required, .arg_name = "N1", .block = help_block::search,
     .help = "Sieve for primes k*2^n+/-1 with N0 <= n <= N1",
     .handler = [](void*, const char* value, const char*) { return parse_uint(&params.nmax, value, 1, n_limit); },
     .range = "The largest n must be 1 to 2147483647 (2^31 - 1)."},
    {.name = "remaining", .code = code_remaining, .arg = option_arg::required, .arg_name = "FILE",
     .block = help_block::files, .help = "With -i: write the candidates no factor removes to FILE",
     .handler = [](void*, const char* value, const char* source) {
         store_path(&remaining.path, &remaining_path_copy, value, source);
         return 0;
     }},
    {.name = "apply-only", .code = code_apply_only, .arg_name = nullptr,
     .block = help_block::files, .help = "With -i, -f, --remaining: write that file, without sieving",
     .handler = [](void*, const char*, const char*) {
         remaining.apply_only = true;
         return 0;
     }},
};

}  // namespace

remaining_options& search_remaining() { return remaining; }

void search_banner() {
    printf("%s version 0.3.10d (testing)\n", form.program);
    printf("Compiled " __DATE__ " with GCC " __VERSION__ "\n");
}

// The kernels' options (--device, --launch) follow the search's own, then
// come the form's; their handlers store into the device options of the
// search's kernels (search_parse_option), which init.cpp hands to the plan.
std::span<const option_entry> search_options() {
    static const std::vector<option_entry> joined = [] {
        std::vector<option_entry> all(std::begin(options), std::end(options));
        all.insert(all.end(), kernel_options().begin(), kernel_options().end());
        all.insert(all.end(), form.options.begin(), form.options.end());
        return all;
    }();
    return joined;
}

void search_help() { print_help_lines(search_options(), help_block::search); }

bool search_sieves() { return !search_remaining().apply_only; }

int search_parse_option(int code, const char* value, const char* source) {
    // Non-option arguments (code 0) and codes without an entry (-T of the
    // twin form has one that does nothing) are accepted, with no effect.
    if (const option_entry* e = find_option(kernel_options(), code)) return e->handler(&kernels.device, value, source);
    const option_entry* e = find_option(search_options(), code);
    return e ? e->handler(nullptr, value, source) : 0;
}
