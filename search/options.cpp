// Search options: the start of a session, the banner, and the search's
// option groups (its own table, the kernels' device options and the form's
// own options, form_*.cpp), which the driver joins to its own; the
// handlers store into the session.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "files/remaining.h"
#include "kernels/options.h"
#include "search/batch.h"
#include "search/form.h"
#include "search/search.h"
#include "search/session.h"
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

search_session& session_of(void* values) { return *static_cast<search_session*>(values); }
search_params& params_of(void* values) { return session_of(values).params; }
const search_form& form_of(const void* values) { return *static_cast<const search_session*>(values)->form; }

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
     .handler = [](void* v, const char* value, const char*) {
         if (value && (value[0] == 'y' || value[0] == 'Y')) params_of(v).alt_option = 1;
         else if (value && (value[0] == 'n' || value[0] == 'N')) params_of(v).alt_option = 0;
         return 0;
     }},
    {.name = "factors", .code = 'f', .arg = option_arg::required, .arg_name = "FILE", .block = help_block::search,
     .help = "Write factors to FILE (default `%s')", .help_value = [](const void* v) { return form_of(v).factors_name; },
     .handler = [](void* v, const char* value, const char* source) {
         store_path(&params_of(v).factors_path, &session_of(v).factors_path_copy, value, source);
         return 0;
     }},
    {.name = "input", .code = 'i', .arg = option_arg::required, .arg_name = "FILE", .block = help_block::search,
     .help = "Read initial sieve from FILE",
     .handler = [](void* v, const char* value, const char* source) {
         store_path(&params_of(v).input_path, &session_of(v).input_path_copy, value, source);
         return 0;
     }},
    {.name = "modulus", .code = 'M', .arg = option_arg::required, .block = help_block::search,
     .help = "(Default %s", .help_value = [](const void* v) { return help_number(form_of(v).default_modulus); },
     .handler = [](void* v, const char* value, const char*) {
         // The residue kept must lie below the new modulus; a -s that
         // comes later is taken as given.
         search_params& params = params_of(v);
         const int rc = parse_uint(&params.modulus, value, 1, n_limit);
         if (params.modshift >= params.modulus) params.modshift = params.modulus / 2;
         return rc;
     },
     .range = "The modulus must be 1 to 2147483647 (2^31 - 1)."},
    {.name = "modshift", .code = 's', .arg = option_arg::required, .block = help_block::search,
     .help = "Print only k's == s mod M. Default %s, or M/2",
     .help_value = [](const void* v) { return help_number(form_of(v).default_modshift); },
     .handler = [](void* v, const char* value, const char*) { return parse_uint(&params_of(v).modshift, value, 1, n_limit); },
     .range = "The residue must be 1 to 2147483647 (2^31 - 1)."},
    {.name = "kmin", .code = 'k', .arg = option_arg::required, .arg_name = "K0", .block = help_block::search,
     .help = "",
     .handler = [](void* v, const char* value, const char*) { return parse_ulong(&params_of(v).kmin, value, 1, k_limit); },
     .range = "The smallest k must be 1 to 4611686018427387903 (2^62 - 1)."},
    {.name = "kmax", .code = 'K', .arg = option_arg::required, .arg_name = "K1", .block = help_block::search,
     .help = "Sieve for primes k*2^n+/-1 with K0 <= k <= K1",
     .handler = [](void* v, const char* value, const char*) { return parse_ulong(&params_of(v).kmax, value, 1, k_limit); },
     .range = "The largest k must be 1 to 4611686018427387903 (2^62 - 1)."},
    {.name = "nmin", .code = 'n', .arg = option_arg::required, .arg_name = "N0", .block = help_block::search,
     .help = "",
     .handler = [](void* v, const char* value, const char*) { return parse_uint(&params_of(v).nmin, value, 1, n_limit); },
     .range = "The smallest n must be 1 to 2147483647 (2^31 - 1)."},
    {.name = "nmax", .code = 'N', .arg = option_arg::required, .arg_name = "N1", .block = help_block::search,
     .help = "Sieve for primes k*2^n+/-1 with N0 <= n <= N1",
     .handler = [](void* v, const char* value, const char*) { return parse_uint(&params_of(v).nmax, value, 1, n_limit); },
     .range = "The largest n must be 1 to 2147483647 (2^31 - 1)."},
    {.name = "remaining", .code = code_remaining, .arg = option_arg::required, .arg_name = "FILE",
     .block = help_block::files, .help = "With -i: write the candidates no factor removes to FILE",
     .handler = [](void* v, const char* value, const char* source) {
         store_path(&session_of(v).remaining.path, &session_of(v).remaining_path_copy, value, source);
         return 0;
     }},
    {.name = "apply-only", .code = code_apply_only, .arg_name = nullptr,
     .block = help_block::files, .help = "With -i, -f, --remaining: write that file, without sieving",
     .handler = [](void* v, const char*, const char*) {
         session_of(v).remaining.apply_only = true;
         return 0;
     }},
};

}  // namespace

void search_session_start(search_session& session, const search_form& f) {
    session.form = &f;
    search_params& p = session.params;
    p = search_params{};
    p.modulus = f.default_modulus;
    p.modshift = f.default_modshift;
    session.option_groups[0] = {options, &session};
    session.option_groups[1] = {kernel_options(), &session.kernels.device};
    session.option_groups[2] = {f.options, &session};
}

void search_banner(const search_session& session) {
    printf("%s version 0.3.10d (testing)\n", session.form->program);
    printf("Compiled " __DATE__ " with GCC " __VERSION__ "\n");
}

std::span<const option_group> search_options(search_session& session) { return session.option_groups; }

void search_help(const search_session& session) {
    for (const option_group& group : session.option_groups) print_help_lines(group, help_block::search);
}

bool search_sieves(const search_session& session) { return !session.remaining.apply_only; }
