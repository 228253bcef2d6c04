// search_init: turns the search options and the optional input file into
// the final search parameters (ranges, residue grid, algorithm choice, n
// stepping, candidates), opens the factors file, and fills what the
// kernels get (batch.h): their parameters, the sink and the kernel plan.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/settings.h"
#include "files/input.h"
#include "host/host.h"
#include "kernels/plan.h"
#include "search/batch.h"
#include "search/candidate.h"
#include "search/dlog_targets.h"
#include "search/files_bridge.h"
#include "search/form.h"
#include "search/params.h"
#include "search/search.h"
#include "util/message.h"
#include "util/xalloc.h"

namespace {

void open_report() {
    report_open(search_report(), {&params, &form, &search_remaining(), settings.pmin, settings.pmax});
}

using u128 = unsigned __int128;

constexpr uint64_t max_k_span = 206158430207ull;  // 3*2^36 - 1

// floor(log2 x) for x >= 2, else 0.
uint32_t lg(uint64_t x) { return x < 2 ? 0 : 63 - static_cast<uint32_t>(__builtin_clzll(x)); }

FILE* open_input() {
    FILE* f = host_fopen(params.input_path, "r");
    if (!f) search_fail(-108, "%s: %s\n", params.input_path, strerror(errno));
    return f;
}

// A file with a header and no terms: nothing to sieve. The run ends as a
// complete one with no factors (the factors file is created, the BOINC
// applications move it into place, a remaining file is written).
[[noreturn]] void finish_without_candidates(FILE* f) {
    fclose(f);
    search_error("Input file `%s' holds no candidates: nothing to sieve\n", params.input_path);
    open_report();
    search_fini(settings.pmax);
    fflush(stdout);
    host_exit(0);
}

// A run that starts above the depth a NewPGen file records leaves the
// primes in between unsearched for every candidate of the file: said once,
// the run goes on (the remaining file keeps the recorded depth then). The
// stream is rewound.
void warn_depth_gap(FILE* f) {
    if (!input_records_depth(params, form)) return;
    rewind(f);
    const uint64_t depth = input_depth(f, form);
    rewind(f);
    // Below 3 there is no odd prime to miss; 0 records no depth.
    if (depth == 0 || settings.pmin <= depth || settings.pmin <= 3) return;
    search_error("Warning: input file `%s' was sieved to p=%" PRIu64 ", and this run starts at p=%" PRIu64
                 ": the primes from %" PRIu64 " to %" PRIu64 " are not searched\n",
                 params.input_path, depth, settings.pmin, depth, settings.pmin);
}

// Step 2: the file's ranges, which the options can only narrow.
FILE* scan_input() {
    FILE* f = open_input();
    input_ranges r{};
    if (!input_scan(f, params, form, &r)) finish_without_candidates(f);
    warn_depth_gap(f);
    // One past the largest n of the file, held at 2^32 - 1: a file with
    // n = 2^32 - 1 must not wrap it to 0, which no -N could narrow again.
    const uint32_t file_nend = r.nmax == UINT32_MAX ? UINT32_MAX : r.nmax + 1;
    printf("Found K's from %" PRIu64 " to %" PRIu64 ".\n", r.kmin, r.kmax);
    printf("Found N's from %u to %u.\n", r.nmin, file_nend);
    rewind(f);
    if (params.kmin < r.kmin) params.kmin = r.kmin;
    if (params.kmax == 0 || params.kmax > r.kmax) params.kmax = r.kmax;
    if (params.nmin < r.nmin) params.nmin = r.nmin;
    if (params.nmax == 0 || params.nmax > file_nend) params.nmax = file_nend;
    return f;
}

void validate() {
    if (params.kmin > params.kmax) search_fail(1, "kmin <= kmax is required\n");
    if (params.kmax >= settings.pmin) search_fail(1, "kmax < pmin is required\n");
    if (params.kmax - params.kmin > max_k_span) search_fail(1, "kmax-kmin < 3*2^36 is required\n");
    if (params.nmin == 0)
        params.nmin = 2 * lg(settings.pmin) - lg(params.kmax) - 1;  // >= 0, since kmax < pmin
    if (params.nmin > params.nmax) search_fail(1, "nmin <= nmax is required\n");
}

void round_to_grid() {
    uint64_t m = params.modulus, s = params.modshift;
    params.kindex_base = params.kmin / m;
    params.kindex_top = params.kmax / m;
    params.kmin = m * params.kindex_base + s;
    params.kmax = m * params.kindex_top + s;
    // Rounding may lift kmax up to pmin or past it (-K 1000000006 with
    // pmin 1000000007 and the grid 2/1).
    if (params.kmax >= settings.pmin) search_fail(1, "kmax < pmin is required\n");
}

void choose_algorithm() {
    kernel_plan& plan = kernels.plan;
    plan_small_p(plan, params.alt_option, params.kmax, settings.pmax);
    params.alt_limit = plan.alt_limit;
    params.use_alt = plan.use_alt;
}

void choose_n_steps() {
    // Smallest j >= 1 with kmax*2^j >= pmin. kmax < pmin < 2^62 bounds j
    // by 62; the bound also ends the search for a kmax rounded down to 0.
    uint32_t j = 1;
    while (j < 63 && (static_cast<u128>(params.kmax) << j) < settings.pmin) ++j;
    uint64_t n_count = static_cast<uint64_t>(params.nmax) - params.nmin + 1;
    if (n_count < j) j = static_cast<uint32_t>(n_count);
    params.nstep = j;
    if (j > 2)
        params.nstart = params.nmin + j * ((params.nmax - params.nmin) / j);
    else
        params.nstart = params.nmin;
    printf("nstart=%u, nstep=%u\n", params.nstart, params.nstep);

    uint32_t l = lg(params.nstart);
    if (l <= 5) {
        params.start_power = 0;
        params.start_bits = static_cast<int>(l);
    } else {
        uint32_t t = params.nstart >> (l - 5);  // top six bits, 32 .. 63
        uint64_t power = 1ull << (64 - t);
        params.start_power = power >= settings.pmin ? 0 : power;
        params.start_bits = static_cast<int>(l - 6);
    }
}

// Warns when the residue grid holds no k of the k range that this run can
// report: s not below M, or no odd k on the grid where the walk hands on
// odd k only (the big-step walks of both forms, the twin kernel and
// marlok's standard walk; only marlok's alternate walk, nstep 1 or 2,
// hands on even k too). The run goes on unchanged.
void warn_empty_grid() {
    const uint64_t m = params.modulus, s = params.modshift;
    if (s >= m) {
        search_error("Warning: -s %" PRIu64 " is not below -M %" PRIu64 ", so no k is on the grid: no factor will be reported\n", s, m);
        return;
    }
    if (!form.twin && params.use_alt && params.nstep <= 2) return;  // every k of the grid can be reported
    // k = m*q + s for kindex_base <= q <= kindex_top: with m even every k
    // has the parity of s, with m odd the parity alternates with q.
    const bool odd_k = m % 2 == 0 ? s % 2 == 1 : params.kindex_top > params.kindex_base || params.kmin % 2 == 1;
    if (odd_k) return;
    search_error("Warning: the grid k == %" PRIu64 " (mod %" PRIu64 ") holds no odd k in %" PRIu64 " <= k <= %" PRIu64 ", and %s reports only odd "
                 "k: no factor will be reported\n", s, m, params.kmin, params.kmax, form.program);
}

// One row per n of the range, each a cleared bitmap of the k grid.
void allocate_candidate_table() {
    uint64_t rows = static_cast<uint64_t>(params.nmax) - params.nmin + 1;
    uint64_t row_bytes = (params.kindex_top - params.kindex_base + 8) / 8;
    params.candidate_table = static_cast<uint8_t**>(xmalloc(rows * sizeof(uint8_t*), "the candidate table"));
    for (uint64_t i = 0; i < rows; ++i) {
        params.candidate_table[i] = static_cast<uint8_t*>(xmalloc(row_bytes, "the candidate table"));
        memset(params.candidate_table[i], 0, row_bytes);
    }
}

}  // namespace

uint64_t search_input_depth() {
    if (!params.input_path || search_remaining().apply_only) return 0;
    if (params.kmin && params.kmax && params.nmin && params.nmax) return 0;
    FILE* f = host_fopen(params.input_path, "r");
    if (!f) return 0;
    const uint64_t depth = input_depth(f, form);
    fclose(f);
    return depth;
}

void search_init() {
    params.print_factors = settings.quiet ? 0 : 1;
    remaining_init(search_remaining(), params, form);  // --apply-only ends the run here

    FILE* input = nullptr;
    if (params.input_path) {
        if (!(params.kmin && params.kmax && params.nmin && params.nmax)) input = scan_input();
    } else if (!(params.kmin && params.kmax && params.nmax)) {
        search_error("Please specify an input file or all of kmin, kmax, and nmax\n");
        // A first try without arguments: where to read what they are.
        if (settings.no_arguments && settings.program_name)
            search_error("Run `%s -h' for the options.\n", settings.program_name);
        host_exit(1);
    }

    validate();
    round_to_grid();
    choose_algorithm();
    choose_n_steps();
    warn_empty_grid();

    if (params.input_path) {
        if (!input) {
            // All four ranges were given: the file was not scanned and is
            // read as an ABCD file.
            printf("Opening file %s\n", params.input_path);
            input = open_input();
        }
        allocate_candidate_table();
        input_read(input, params, form);
    } else {
        small_primes_init(11);
    }

    open_report();

    printf("marlok initialized: %" PRIu64 " <= k <= %" PRIu64 ", %u <= n <= %u\n", params.kmin, params.kmax,
           params.nmin, params.nmax);
    fflush(stdout);
    kernels.params = params;  // the kernel_params part
    kernels.sink = candidate_sink(search_report());
    kernels.params.k_count = search_dlog_k_count();
    kernels.params.make_dlog_targets = search_dlog_targets;
    plan_kernels(kernels.plan, kernels.params, kernels.device);
    kernels.params.dlog = kernels.plan.dlog;
}
