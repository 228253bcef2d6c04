// Run settings from the configuration file and the command line: the value
// parsers shared with the search options, the option table, the driver's
// option handler, range validation and the help text.
#include <cinttypes>
#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "driver/settings.h"
#include "host/host.h"
#include "search/form.h"
#include "search/search.h"
#include "util/numbers.h"
#include "util/xalloc.h"

namespace {

run_settings make_defaults() {
    run_settings s;
    s.report = host_report_default;
    return s;
}

constexpr uint64_t pmin_max = 4611686018427387903ull;   // 2^62 - 1
constexpr uint64_t pmax_max = 4611686018427387904ull;   // 2^62
constexpr uint64_t default_pmax_limit = 4611686017427387903ull;  // 2^62 - 10^9 - 1
constexpr int code_blocks = 256;
constexpr int code_version = 512;  // --version: a long name only, like the codes of search.h
// The stop rules by factor rate: long names only.
constexpr int code_stop_spf = 300;
constexpr int code_stop_fps = 301;
constexpr int code_stop_window = 302;

// The base option table, in the order users see it; "riesel" only exists in the
// Proth/Riesel builds.
constexpr struct option base_options[] = {
    {"pmin", required_argument, nullptr, 'p'},
    {"pmax", required_argument, nullptr, 'P'},
    {"qmax", required_argument, nullptr, 'Q'},
    {"blocksize", required_argument, nullptr, 'B'},
    {"chunksize", required_argument, nullptr, 'C'},
    {"blocks", required_argument, nullptr, code_blocks},
    {"checkpoint", required_argument, nullptr, 'c'},
    {"report", required_argument, nullptr, 'r'},
    {"nthreads", required_argument, nullptr, 't'},
    {"priority", required_argument, nullptr, 'z'},
    {"help", no_argument, nullptr, 'h'},
    {"quiet", no_argument, nullptr, 'q'},
    {"kmin", required_argument, nullptr, 'k'},
    {"kmax", required_argument, nullptr, 'K'},
    {"modulus", required_argument, nullptr, 'M'},
    {"modshift", required_argument, nullptr, 's'},
    {"nmin", required_argument, nullptr, 'n'},
    {"nmax", required_argument, nullptr, 'N'},
    {"input", required_argument, nullptr, 'i'},
    {"factors", required_argument, nullptr, 'f'},
    {"riesel", no_argument, nullptr, 'R'},
    {"alt", required_argument, nullptr, 'a'},
};

enum class builds { all, proth, twin };  // the forms an added option exists in

// The options added to the base table, one line each: the table
// entry (a null name for a short letter only, which the short option
// string must hold), the builds that have it, and its help line, printed
// after the base help lines in this order. The option column is padded
// to 19 characters as in the base lines; a longer one puts the text on
// a line of its own.
struct added_option {
    struct option entry;
    builds in;
    const char* usage;
    const char* text;
};
constexpr added_option added_options[] = {
    {{"remaining", required_argument, nullptr, search_code_remaining}, builds::all,
     "   --remaining=FILE", "With -i: write the candidates no factor removes to FILE"},
    {{"apply-only", no_argument, nullptr, search_code_apply_only}, builds::all,
     "   --apply-only", "With -i, -f, --remaining: write that file, without sieving"},
    {{nullptr, no_argument, nullptr, 'T'}, builds::twin, "-T", "Accepted, no effect"},
    {{"stop-spf", required_argument, nullptr, code_stop_spf}, builds::all,
     "   --stop-spf=S", "Stop once a factor takes more than S seconds to find"},
    {{"stop-fps", required_argument, nullptr, code_stop_fps}, builds::all,
     "   --stop-fps=F", "Stop once fewer than F factors per second are found"},
    {{"stop-window", required_argument, nullptr, code_stop_window}, builds::all,
     "   --stop-window=M", "Take the factor rate over the last M minutes (default M=10)"},
    {{"device", required_argument, nullptr, search_code_device}, builds::all,
     "   --device=P:D", "With SIEVE_KERNEL=opencl: OpenCL platform P, device D (default 0:0)"},
    {{"launch", required_argument, nullptr, search_code_launch}, builds::all,
     "   --launch=N", "With SIEVE_KERNEL=opencl: N primes per launch (default: by device)"},
    {{"version", no_argument, nullptr, code_version}, builds::all, "   --version", "Print the version and exit"},
};

// Lines after the options: what the -N and -Q lines above leave unsaid.
constexpr const char* help_notes[] = {
    "A factor is reported for N0 <= n < N1 only: never for n = N1.",
    "-Q sieves with the odd primes q <= Q1 (Q1 itself when prime).",
};

bool in_this_build(builds in) {
    return in == builds::all || (in == builds::twin) == form.twin;
}

// Base entries, added entries with a long name, and the terminating zero
// entry: every slot the table can need.
struct option long_options[std::size(base_options) + std::size(added_options) + 1];

const struct option* option_table() {
    static bool built = false;
    if (built) return long_options;
    size_t n = 0;
    for (const struct option& o : base_options) {
        if (o.val == 'R' && !form.has_riesel) continue;
        long_options[n++] = o;
    }
    for (const added_option& a : added_options)
        if (a.entry.name && in_this_build(a.in)) long_options[n++] = a.entry;
    long_options[n] = {nullptr, 0, nullptr, 0};
    built = true;
    return long_options;
}

[[noreturn]] void print_help() {
    const run_settings d;
    printf("-p --pmin=P0       Sieve start: 3 <= P0 <= p (default P0=3)\n");
    printf("-P --pmax=P1       Sieve end: p < P1 <= 2^62 (default P1=P0+10^9)\n");
    printf("-Q --qmax=Q1       Sieve only with odd primes q < Q1 <= 2^31\n");
    printf("-B --blocksize=N   Sieve in blocks of N bytes (default N=%d)\n", static_cast<int>(d.blocksize));
    printf("-C --chunksize=N   Process blocks in chunks of N bytes (default N=%d)\n",
           static_cast<int>(d.chunksize));
    printf("   --blocks=N      Sieve up to N blocks ahead (default N=%d)\n", static_cast<int>(d.blocks));
    printf("-c --checkpoint=N  Checkpoint every N seconds (default N=%d)\n", static_cast<int>(d.checkpoint));
    printf("-q --quiet         Don't print factors to screen\n");
    printf("-r --report=N      Report status every N seconds (default N=%d)\n",
           static_cast<int>(host_report_default));
    printf("-t --nthreads=N    Start N child threads (default N=1)\n");
    printf("-z --priority=N    Set process priority to nice N or {idle,low,normal}\n");
    printf("-h --help          Print this help\n");
    search_help();
    for (const added_option& a : added_options) {
        if (!in_this_build(a.in)) continue;
        if (strlen(a.usage) < 19) printf("%-19s%s\n", a.usage, a.text);
        else printf("%s\n%19s%s\n", a.usage, "", a.text);
    }
    for (const char* note : help_notes) printf("%s\n", note);
    host_exit(0);
}

// Without -p, a run over an input file that records how far it has been
// sieved goes on from there; a file that records nothing starts at 3.
void pmin_from_input() {
    const uint64_t depth = search_input_depth();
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

void validate() {
    if (settings.help) print_help();
    if (settings.version) host_exit(0);  // the banner, printed at start-up, holds the version
    if (settings.pmin == 0 && search_sieves()) pmin_from_input();
    if (settings.pmin <= 2) settings.pmin = 3;
    if (settings.pmin >= settings.pmax && !search_sieves()) {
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

run_settings settings = make_defaults();

int driver_parse_option(int code, const char* value, const char* source) {
    switch (code) {
    case 'p':
        xstrdup(&settings.pmin_text, value);
        return parse_ulong(&settings.pmin, value, 3, pmin_max);
    case 'P':
        return parse_ulong(&settings.pmax, value, 4, pmax_max);
    case 'Q':
        return parse_uint(&settings.qmax, value, 3, 2147483648u);
    case 'B':
        return parse_uint(&settings.blocksize, value, 1024, 134217728u);
    case 'C':
        return parse_uint(&settings.chunksize, value, 16, 131072);
    case code_blocks:
        return parse_uint(&settings.blocks, value, 2, 4);
    case 'c':
        return parse_uint(&settings.checkpoint, value, 0, 4294967295u);
    case 'r':
        return parse_uint(&settings.report, value, 0, 4294967295u);
    case 't':
        return parse_uint(&settings.nthreads, value, 1, 128);
    case 'z': {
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
            int rc = parse_uint(&nice, value, 0, 19);
            if (rc != 0) return rc;
            settings.priority = static_cast<int>(nice);
        }
        return 0;
    }
    // Seconds per factor and factors per second: up to a year, or a
    // billion factors per second. The window: up to a year of minutes.
    case code_stop_spf:
        return parse_positive(&settings.stop_spf, value, 31536000.0);
    case code_stop_fps:
        return parse_positive(&settings.stop_fps, value, 1e9);
    case code_stop_window:
        return parse_positive(&settings.stop_window, value, 525600.0);
    case 'h':
        settings.help = true;
        return 0;
    case 'q':
        settings.quiet = true;
        return 0;
    case code_version:
        settings.version = true;
        return 0;
    case '?':
        return -3;  // the scanner has reported it
    default:
        return search_parse_option(code, value, source);
    }
}

void read_config_file() {
    char name[64];
    snprintf(name, sizeof name, "%sconfig.txt", form.prefix);
    FILE* f = host_open_config(name);
    if (!f) return;
    const struct option* table = option_table();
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
        const struct option* o = table;
        while (o->name && strcmp(o->name, option_name) != 0) o++;
        // --version is for the command line only, as in GNU tools: a
        // configuration file that named it would end every run.
        if (!o->name || o->val == code_version) {
            fprintf(stderr, "%s: unrecognised option `%s'\n", name, option_name);
            host_exit(1);
        }
        if (o->has_arg == no_argument && value) {
            fprintf(stderr, "%s: option `%s' doesn't allow an argument\n", name, option_name);
            host_exit(1);
        }
        if (o->has_arg == required_argument && !value) {
            fprintf(stderr, "%s: option `%s' requires an argument\n", name, option_name);
            host_exit(1);
        }
        int rc = driver_parse_option(o->val, value, name);
        if (rc == 0) continue;
        const char* what = rc == -1 ? "invalid" : rc == -2 ? "out of range" : "weird";
        fprintf(stderr, "%s: %s argument %s %s\n", name, what, option_name, value ? value : "");
        host_exit(1);
    }
    fclose(f);
}

void parse_command_line(int argc, char** argv) {
    const struct option* table = option_table();
    for (;;) {
        int index = -1;
        int code = getopt_long(argc, argv, form.short_options, table, &index);
        if (code == -1) break;
        int rc = driver_parse_option(code, optarg, nullptr);
        if (rc == 0) continue;
        if (rc == -1 || rc == -2) {
            const char* what = rc == -1 ? "invalid" : "out of range";
            if (index >= 0)
                fprintf(stderr, "%s: %s argument --%s %s\n", argv[0], what, table[index].name,
                        optarg ? optarg : "");
            else
                fprintf(stderr, "%s: %s argument -%c %s\n", argv[0], what, code,
                        optarg ? optarg : "");
        }
        host_exit(1);
    }
    for (int i = optind; i < argc; i++) {
        int rc = driver_parse_option(0, argv[i], nullptr);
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
    validate();
}
