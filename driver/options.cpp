// Run settings from the configuration file and the command line: the
// driver's option table, the join of it with the search's option groups
// (the scanner's options, the configuration file's names, the help), range
// validation.
#include <cinttypes>
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/options.h"
#include "host/host.h"
#include "util/numbers.h"
#include "util/option_table.h"
#include "util/xalloc.h"

namespace {

constexpr uint64_t pmin_max = 4611686018427387903ull;   // 2^62 - 1
constexpr uint64_t pmax_max = 4611686018427387904ull;   // 2^62
constexpr uint64_t default_pmax_limit = 4611686017427387903ull;  // 2^62 - 10^9 - 1

// Codes of the driver's options that have a long name only: 256 and from
// 300 up (the search's are 257 .. 299).
constexpr int code_blocks = 256;
constexpr int code_stop_spf = 300;
constexpr int code_stop_fps = 301;
constexpr int code_stop_window = 302;
constexpr int code_version = 512;

// The record the driver's handlers store into.
run_settings& of(void* values) { return *static_cast<run_settings*>(values); }

int parse_priority(run_settings& settings, const char* value) {
    if (strcmp(value, "idle") == 0) {
        settings.priority = 19;
    } else if (strcmp(value, "low") == 0) {
        settings.priority = 10;
    } else if (strcmp(value, "normal") == 0) {
        settings.priority = 0;
    } else if (strcmp(value, "none") == 0) {
        settings.priority = -1;
    } else {
        uint32_t nice = 0;
        const int rc = parse_uint(&nice, value, 0, 19);
        if (rc != 0) return rc;
        settings.priority = static_cast<int>(nice);
    }
    return 0;
}

// The driver's options, in the order of the help. The defaults shown are
// those of run_settings and of the host.
constexpr option_entry options[] = {
    {.name = "pmin", .code = 'p', .arg = option_arg::required, .arg_name = "P0", .block = help_block::run,
     .help = "Sieve start: 3 <= P0 <= p (default P0=3)",
     .handler = [](void* v, const char* value, const char*) {
         xstrdup(&of(v).pmin_text, value);  // the checkpoint's name
         return parse_ulong(&of(v).pmin, value, 3, pmin_max);
     },
     .range = "The sieve start must be 3 to 4611686018427387903 (2^62 - 1)."},
    {.name = "pmax", .code = 'P', .arg = option_arg::required, .arg_name = "P1", .block = help_block::run,
     .help = "Sieve end: p < P1 <= 2^62 (default P1=P0+10^9)",
     .handler = [](void* v, const char* value, const char*) { return parse_ulong(&of(v).pmax, value, 4, pmax_max); },
     .range = "The sieve end must be 4 to 4611686018427387904 (2^62)."},
    {.name = "qmax", .code = 'Q', .arg = option_arg::required, .arg_name = "Q1", .block = help_block::run,
     .help = "Sieve only with odd primes q < Q1 <= 2^31",
     .handler = [](void* v, const char* value, const char*) { return parse_uint(&of(v).qmax, value, 3, 2147483648u); },
     .range = "The bound of the sieving primes must be 3 to 2147483648 (2^31)."},
    {.name = "blocksize", .code = 'B', .arg = option_arg::required, .arg_name = "N", .block = help_block::run,
     .help = "Sieve in blocks of N bytes (default N=%s)",
     .help_value = [](const void*) { return help_number(run_settings{}.blocksize); },
     .handler = [](void* v, const char* value, const char*) {
         return parse_uint(&of(v).blocksize, value, 1024, 134217728u);
     },
     .range = "The block size must be 1024 to 134217728 bytes (1k to 128m)."},
    {.name = "chunksize", .code = 'C', .arg = option_arg::required, .arg_name = "N", .block = help_block::run,
     .help = "Process blocks in chunks of N bytes (default N=%s)",
     .help_value = [](const void*) { return help_number(run_settings{}.chunksize); },
     .handler = [](void* v, const char* value, const char*) { return parse_uint(&of(v).chunksize, value, 16, 131072); },
     .range = "The chunk size must be 16 to 131072 bytes (128k)."},
    {.name = "blocks", .code = code_blocks, .arg = option_arg::required, .arg_name = "N", .block = help_block::run,
     .help = "Sieve up to N blocks ahead (default N=%s)",
     .help_value = [](const void*) { return help_number(run_settings{}.blocks); },
     .handler = [](void* v, const char* value, const char*) { return parse_uint(&of(v).blocks, value, 2, 4); },
     .range = "The number of blocks ahead must be 2 to 4."},
    {.name = "checkpoint", .code = 'c', .arg = option_arg::required, .arg_name = "N", .block = help_block::run,
     .help = "Checkpoint every N seconds (default N=%s)",
     .help_value = [](const void*) { return help_number(run_settings{}.checkpoint); },
     .handler = [](void* v, const char* value, const char*) { return parse_uint(&of(v).checkpoint, value, 0, 4294967295u); },
     .range = "The checkpoint interval must be 0 to 4294967295 seconds."},
    {.name = "quiet", .code = 'q', .block = help_block::run,
     .help = "Don't print factors to screen",
     .handler = [](void* v, const char*, const char*) {
         of(v).quiet = true;
         return 0;
     }},
    {.name = "report", .code = 'r', .arg = option_arg::required, .arg_name = "N", .block = help_block::run,
     .help = "Report status every N seconds (default N=%s)",
     .help_value = [](const void*) { return help_number(host_report_default); },
     .handler = [](void* v, const char* value, const char*) { return parse_uint(&of(v).report, value, 0, 4294967295u); },
     .range = "The report interval must be 0 to 4294967295 seconds."},
    {.name = "nthreads", .code = 't', .arg = option_arg::required, .arg_name = "N", .block = help_block::run,
     .help = "Start N child threads (default N=1)",
     .handler = [](void* v, const char* value, const char*) { return parse_uint(&of(v).nthreads, value, 1, 128); },
     .range = "The number of threads must be 1 to 128."},
    {.name = "priority", .code = 'z', .arg = option_arg::required, .arg_name = "N", .block = help_block::run,
     .help = "Set process priority to nice N or {idle,low,normal}",
     .handler = [](void* v, const char* value, const char*) { return parse_priority(of(v), value); },
     .range = "The priority must be a nice value 0 to 19, or idle, low, normal or none."},
    {.name = "help", .code = 'h', .block = help_block::run,
     .help = "Print this help",
     .handler = [](void* v, const char*, const char*) {
         of(v).help = true;
         return 0;
     }},
    // Seconds per factor and factors per second: up to a year, or a
    // billion factors per second. The window: up to a year of minutes.
    {.name = "stop-spf", .code = code_stop_spf, .arg = option_arg::required, .arg_name = "S", .block = help_block::stop,
     .help = "Stop once a factor takes more than S seconds to find",
     .handler = [](void* v, const char* value, const char*) { return parse_positive(&of(v).stop_spf, value, 31536000.0); },
     .range = "The seconds per factor must be above 0 and at most 31536000 (a year)."},
    {.name = "stop-fps", .code = code_stop_fps, .arg = option_arg::required, .arg_name = "F", .block = help_block::stop,
     .help = "Stop once fewer than F factors per second are found",
     .handler = [](void* v, const char* value, const char*) { return parse_positive(&of(v).stop_fps, value, 1e9); },
     .range = "The factors per second must be above 0 and at most 1000000000."},
    {.name = "stop-window", .code = code_stop_window, .arg = option_arg::required, .arg_name = "M",
     .block = help_block::stop, .help = "Take the factor rate over the last M minutes (default M=10)",
     .handler = [](void* v, const char* value, const char*) { return parse_positive(&of(v).stop_window, value, 525600.0); },
     .range = "The window must be above 0 and at most 525600 minutes (a year)."},
    // --version is for the command line only, as in GNU tools: a
    // configuration file that named it would end every run.
    {.name = "version", .code = code_version, .block = help_block::program,
     .help = "Print the version and exit",
     .handler = [](void* v, const char*, const char*) {
         of(v).version = true;
         return 0;
     },
     .command_line_only = true},
    // What the -N and -Q lines leave unsaid.
    {.block = help_block::notes,
     .help = "A factor is reported for N0 <= n < N1 only: never for n = N1."},
    {.block = help_block::notes,
     .help = "-Q sieves with the odd primes q <= Q1 (Q1 itself when prime)."},
};

constexpr help_block blocks[] = {help_block::run,    help_block::search,  help_block::files, help_block::stop,
                                 help_block::device, help_block::program, help_block::notes};

// After an out-of-range message: the line that says which values the
// option takes, where its entry has one.
void print_range(const option_entry* e) {
    if (e && e->range) fprintf(stderr, "%s\n", e->range);
}

const joined_option* joined_entry(const run_options& options, int code) {
    if (code == 0) return nullptr;  // notes have code 0, and so have the operands
    for (const joined_option& j : options.entries)
        if (j.entry->code == code) return &j;
    return nullptr;
}

[[noreturn]] void print_help(const run_options& options) {
    for (help_block block : blocks)
        for (const option_group& group : options.groups) print_help_lines(group, block);
    host_exit(0);
}

// Without -p, a run over an input file that records how far it has been
// sieved goes on from there; a file that records nothing starts at 3.
void pmin_from_input(run_settings& settings, const search_api& search) {
    const uint64_t depth = search.input_depth(search.search);
    if (depth <= 3) return;
    if (depth > pmin_max) {
        fprintf(stderr, "The input file records a sieve depth of %" PRIu64 ", past the largest pmin %" PRIu64 ": give -p\n",
                depth, pmin_max);
        host_exit(1);
    }
    settings.pmin = depth;
    char text[24];
    snprintf(text, sizeof text, "%" PRIu64, depth);
    xstrdup(&settings.pmin_text, text);  // the checkpoint's name, as for -p
    fprintf(stderr, "pmin not specified, starting at the input file's sieve depth: pmin = %" PRIu64 "\n",
            depth);
}

void validate(run_settings& settings, const run_options& options) {
    const search_api& search = *options.search;
    if (settings.help) print_help(options);
    if (settings.version) host_exit(0);  // the banner, printed at start-up, holds the version
    const bool sieves = search.sieves(search.search);
    if (settings.pmin == 0 && sieves) pmin_from_input(settings, search);
    if (settings.pmin <= 2) settings.pmin = 3;
    if (settings.pmin >= settings.pmax && !sieves) {
        // No prime range is used (--apply-only): none is checked or
        // reported, but the settings keep pmin < pmax.
        settings.pmax = settings.pmin > default_pmax_limit ? pmax_max : settings.pmin + 1000000000u;
        return;
    }
    if (settings.pmin >= settings.pmax) {
        if (settings.pmax != 0 || settings.pmin > default_pmax_limit) {
            fprintf(stderr, "Option out of range: pmax must be greater than pmin\n");
            host_exit(1);
        }
        fprintf(stderr, "pmax not specified, using default pmax = pmin + 1e9\n");
        settings.pmax = settings.pmin + 1000000000u;
    }
}

}  // namespace

run_settings run_settings_defaults() {
    run_settings s;
    s.report = host_report_default;
    return s;
}

run_options options_join(run_settings& settings, const search_api& search) {
    run_options j;
    j.search = &search;
    j.groups.push_back({options, &settings});
    j.groups.insert(j.groups.end(), search.options.begin(), search.options.end());
    for (help_block block : blocks)
        for (const option_group& group : j.groups)
            for (const option_entry& e : group.entries) {
                if (e.block != block || (!e.name && e.code == 0)) continue;
                for (const joined_option& other : j.entries)
                    if (other.entry->code == e.code) {
                        fprintf(stderr, "Option code %d declared twice\n", e.code);
                        abort();
                    }
                j.entries.push_back({&e, group.values});
                const int has_arg = e.arg == option_arg::required ? required_argument : no_argument;
                if (e.name) j.long_options.push_back({e.name, has_arg, nullptr, e.code});
                if (e.code > 0 && e.code < 256) {
                    j.short_options += static_cast<char>(e.code);
                    if (e.arg == option_arg::required) j.short_options += ':';
                }
            }
    j.long_options.push_back({nullptr, 0, nullptr, 0});
    return j;
}

int driver_parse_option(const run_options& options, int code, const char* value, const char* source) {
    if (code == '?') return -3;  // the scanner has reported it
    if (code == 0) {
        const search_api& search = *options.search;
        return search.operand ? search.operand(search.search, value) : 0;
    }
    // Codes without an entry (-T of the twin form has one that does
    // nothing) are accepted, with no effect.
    const joined_option* j = joined_entry(options, code);
    return j && j->entry->handler ? j->entry->handler(j->values, value, source) : 0;
}

void read_config_file(const run_options& options) {
    char name[64];
    snprintf(name, sizeof name, "%sconfig.txt", options.search->prefix);
    FILE* f = host_open_config(name);
    if (!f) return;
    // Each line is read whole, however long, so that no part of a long
    // line (a comment, say) is taken for a line of its own. The buffer
    // stays for the process: the fatal errors below end it from here.
    static char* line = nullptr;
    static size_t capacity = 0;
    while (getline(&line, &capacity, f) >= 0) {
        static const char separators[] = "= \n\r\t\v";
        char* save = nullptr;
        char* option_name = strtok_r(line, separators, &save);
        if (!option_name || option_name[0] == '#') continue;
        char* value = strtok_r(nullptr, separators, &save);
        const option_entry* o = nullptr;
        for (const joined_option& j : options.entries)
            if (j.entry->name && strcmp(j.entry->name, option_name) == 0) o = j.entry;
        if (!o || o->command_line_only) {
            fprintf(stderr, "%s: unrecognised option `%s'\n", name, option_name);
            host_exit(1);
        }
        if (o->arg == option_arg::none && value) {
            fprintf(stderr, "%s: option `%s' doesn't allow an argument\n", name, option_name);
            host_exit(1);
        }
        if (o->arg == option_arg::required && !value) {
            fprintf(stderr, "%s: option `%s' requires an argument\n", name, option_name);
            host_exit(1);
        }
        int rc = driver_parse_option(options, o->code, value, name);
        if (rc == 0) continue;
        const char* what = rc == -1 ? "invalid" : rc == -2 ? "out of range" : "weird";
        fprintf(stderr, "%s: %s argument %s %s\n", name, what, option_name, value ? value : "");
        if (rc == -2) print_range(o);
        host_exit(1);
    }
    fclose(f);
}

void parse_command_line(run_settings& settings, const run_options& options, int argc, char** argv) {
    settings.program_name = argv[0];
    settings.no_arguments = argc <= 1;
    const struct option* table = options.long_options.data();
    const char* short_options = options.short_options.c_str();
    for (;;) {
        int index = -1;
        int code = getopt_long(argc, argv, short_options, table, &index);
        if (code == -1) break;
        int rc = driver_parse_option(options, code, optarg, nullptr);
        if (rc == 0) continue;
        if (rc == -1 || rc == -2) {
            const char* what = rc == -1 ? "invalid" : "out of range";
            if (index >= 0)
                fprintf(stderr, "%s: %s argument --%s %s\n", argv[0], what, table[index].name,
                        optarg ? optarg : "");
            else
                fprintf(stderr, "%s: %s argument -%c %s\n", argv[0], what, code,
                        optarg ? optarg : "");
            if (rc == -2) {
                const joined_option* j = joined_entry(options, code);
                print_range(j ? j->entry : nullptr);
            }
        }
        host_exit(1);
    }
    for (int i = optind; i < argc; i++) {
        int rc = driver_parse_option(options, 0, argv[i], nullptr);
        if (rc == 0) {
            // Accepted and ignored, as always; a forgotten dash
            // (P 2e9 for -P 2e9) would otherwise pass without a word.
            fprintf(stderr, "%s: warning: ignoring non-option argument `%s'\n", argv[0], argv[i]);
            continue;
        }
        if (rc == -1)
            fprintf(stderr, "%s: invalid non-option argument %s\n", argv[0], argv[i]);
        else if (rc == -2)
            fprintf(stderr, "%s: out of range non-option argument %s\n", argv[0], argv[i]);
        host_exit(1);
    }
    validate(settings, options);
}
