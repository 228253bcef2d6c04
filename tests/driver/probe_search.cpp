// The driver tests' search (probe_search.h): the marlok names, hooks that
// search nothing but check how the driver calls them, and lines on
// standard error that let the tests see what the driver did.
//
// What the hooks check and report:
//   - the settled observer prints the final run settings and the nice
//     value, and the stop rules' settings on a line of their own;
//   - every batch and flush is ascending and handled by the worker record
//     its thread was started with (thread_init's; an index used by two
//     threads at once aborts);
//   - fini prints the count and sum of all primes the hooks saw;
//   - each worker's first batch is announced ("stub: worker N first batch"),
//     a sign that the run is under way;
//   - DRIVER_STUB_BATCH_US=N sleeps N microseconds per batch, so that a
//     run can be caught mid-way by a signal; DRIVER_STUB_WORKER0_BATCH_US
//     sets another sleep for worker 0, to make it the last to finish;
//   - DRIVER_STUB_WORKER0_HOLD=1 keeps worker 0 in its first batch until a
//     stop is requested (a stop signal has been caught), so that a test can
//     signal the run while worker 0 is surely inside a chunk;
//   - the probe reports no factors, so that a stop rule fires after one
//     window, and stop_at prints the point it is given;
//   - DRIVER_STUB_EXIT_AT_INIT=1 ends the process with status 0 in init,
//     right after the settings lines, for tests of the option handling.
// Option values "stub-malformed", "stub-range" and "stub-weird" make the
// probe's option handlers (and its operand hook) return -1, -2 and -3;
// every other value is accepted. The value "stub-no-sieve" makes sieves
// false, as --apply-only does.
#include "tests/driver/probe_search.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/settings.h"

namespace {

struct probe_worker {
    std::atomic<bool> active{false};
    int index = 0;
    uint64_t count = 0;
    uint64_t sum = 0;
    uint64_t last = 0;  // last prime seen by this worker: its primes ascend
};

// The probe's record: the search_api's search.
struct probe_state {
    probe_worker workers[128];
    unsigned batch_sleep_us = 0;
    unsigned worker0_sleep_us = 0;
    bool worker0_hold = false;
    bool sieves = true;
    const std::atomic<bool>* stop = nullptr;
};

probe_state& state_of(void* search) { return *static_cast<probe_state*>(search); }

[[noreturn]] void fail(const char* what, int worker) {
    fprintf(stderr, "stub: %s (worker %d)\n", what, worker);
    abort();
}

void take(probe_worker* w, const uint64_t* primes, int count) {
    if (!w || !w->active.load()) fail("hook called outside thread_init/thread_fini", w ? w->index : -1);
    for (int i = 0; i < count; i++) {
        if (primes[i] <= w->last) fail("primes not ascending", w->index);
        w->last = primes[i];
        w->count++;
        w->sum += primes[i];
    }
}

// The answer for an option value (or an operand).
int judge(void* search, const char* value) {
    if (value && strcmp(value, "stub-malformed") == 0) return -1;
    if (value && strcmp(value, "stub-range") == 0) return -2;
    if (value && strcmp(value, "stub-weird") == 0) return -3;
    if (value && strcmp(value, "stub-no-sieve") == 0) state_of(search).sieves = false;
    return 0;
}

int handle(void* search, const char* value, const char*) { return judge(search, value); }

// The search's options under their names, letters and codes; in the help,
// one line of the probe's in the search's block, and the real lines of the
// options that have a block of their own.
constexpr option_entry probe_options[] = {
    {.name = "alt", .code = 'a', .arg = option_arg::required, .block = help_block::search, .handler = handle},
    {.name = "factors", .code = 'f', .arg = option_arg::required, .block = help_block::search, .handler = handle},
    {.name = "input", .code = 'i', .arg = option_arg::required, .block = help_block::search, .handler = handle},
    {.name = "modulus", .code = 'M', .arg = option_arg::required, .block = help_block::search, .handler = handle},
    {.name = "modshift", .code = 's', .arg = option_arg::required, .block = help_block::search, .handler = handle},
    {.name = "kmin", .code = 'k', .arg = option_arg::required, .block = help_block::search, .handler = handle},
    {.name = "kmax", .code = 'K', .arg = option_arg::required, .block = help_block::search, .handler = handle},
    {.name = "nmin", .code = 'n', .arg = option_arg::required, .block = help_block::search, .handler = handle},
    {.name = "nmax", .code = 'N', .arg = option_arg::required, .block = help_block::search, .handler = handle},
    {.name = "riesel", .code = 'R', .block = help_block::search, .handler = handle},
    {.block = help_block::search, .help = "stub search options"},
    {.name = "remaining", .code = 257, .arg = option_arg::required, .arg_name = "FILE", .block = help_block::files,
     .help = "With -i: write the candidates no factor removes to FILE", .handler = handle},
    {.name = "apply-only", .code = 258, .block = help_block::files,
     .help = "With -i, -f, --remaining: write that file, without sieving", .handler = handle},
    {.name = "device", .code = 259, .arg = option_arg::required, .arg_name = "P:D", .block = help_block::device,
     .help = "With SIEVE_KERNEL=opencl: OpenCL platform P, device D (default 0:0)", .handler = handle},
    {.name = "launch", .code = 260, .arg = option_arg::required, .arg_name = "N", .block = help_block::device,
     .help = "With SIEVE_KERNEL=opencl: N primes per launch (default: by device)", .handler = handle},
};

probe_state state;
const option_group groups[] = {{probe_options, &state}};

void init(void* search, const search_run_args&) {
    probe_state& s = state_of(search);
    if (const char* e = getenv("DRIVER_STUB_BATCH_US")) s.batch_sleep_us = static_cast<unsigned>(atoi(e));
    s.worker0_sleep_us = s.batch_sleep_us;
    if (const char* e = getenv("DRIVER_STUB_WORKER0_BATCH_US")) s.worker0_sleep_us = static_cast<unsigned>(atoi(e));
    s.worker0_hold = getenv("DRIVER_STUB_WORKER0_HOLD") != nullptr;
    if (getenv("DRIVER_STUB_EXIT_AT_INIT")) exit(0);
}

void* thread_init(void* search, int worker) {
    probe_worker& w = state_of(search).workers[worker];
    if (w.active.exchange(true)) fail("worker index started twice", worker);
    w.index = worker;
    return &w;
}

void batch(void* worker, const uint64_t* primes) {
    probe_worker* w = static_cast<probe_worker*>(worker);
    take(w, primes, 6);
    if (w->count == 6) {
        fprintf(stderr, "stub: worker %d first batch\n", w->index);
        if (w->index == 0 && state.worker0_hold)
            while (!state.stop || !state.stop->load(std::memory_order_relaxed)) usleep(1000);
    }
    const unsigned sleep_us = w->index == 0 ? state.worker0_sleep_us : state.batch_sleep_us;
    if (sleep_us) usleep(sleep_us);
}

void flush(void* worker, const uint64_t* primes, int count) {
    probe_worker* w = static_cast<probe_worker*>(worker);
    if (count < 0 || count > 6) fail("flush count out of range", w ? w->index : -1);
    take(w, primes, count);
}

void thread_fini(void* worker) {
    probe_worker* w = static_cast<probe_worker*>(worker);
    if (!w || !w->active.exchange(false)) fail("thread_fini without thread_init", w ? w->index : -1);
}

void fini(void* search, uint64_t p) {
    uint64_t count = 0, sum = 0;
    for (const probe_worker& w : state_of(search).workers) {
        if (w.active.load()) fail("fini while a worker is active", -1);
        count += w.count;
        sum += w.sum;
    }
    fprintf(stderr, "stub: fini p=%" PRIu64 " hooks saw %" PRIu64 " primes, sum 0x%016" PRIx64 "\n", p, count, sum);
}

}  // namespace

search_api probe_search() {
    search_api api;
    api.search = &state;
    api.program = "marlok";
    api.prefix = "mk";
    api.options = groups;
    api.banner = [](void*) { printf("marlok driver test stub\n"); };
    api.operand = judge;
    api.sieves = [](void* s) { return state_of(s).sieves; };
    api.input_depth = [](void*) -> uint64_t { return 0; };
    api.init = init;
    api.read_checkpoint = [](void*, FILE* f) {
        unsigned nmin, nmax, factors;
        return fscanf(f, "nmin=%u,nmax=%u,factor_count=%u", &nmin, &nmax, &factors) == 3 ? 1 : 0;
    };
    api.write_checkpoint = [](void*, FILE* f) { fprintf(f, "nmin=0,nmax=0,factor_count=0\n"); };
    api.discard_checkpoint = [](void*) {};
    api.unsaved_factors = [](void*) -> uint64_t { return 0; };
    api.factor_count = [](void*) -> uint64_t { return 0; };
    api.set_results_position = [](void*, uint64_t (*)(const void*), const void*) {};
    api.candidates_left = [](void*, uint64_t*, uint64_t*) { return false; };
    api.pending_low = [](void*, int) -> uint64_t { return UINT64_MAX; };
    api.stop_at = [](void*, uint64_t p) { fprintf(stderr, "stub: stop at p=%" PRIu64 "\n", p); };
    api.thread_init = thread_init;
    api.batch = batch;
    api.flush = flush;
    api.thread_fini = thread_fini;
    api.fini = fini;
    api.exit_status = [](void*) { return 0; };
    return api;
}

void probe_settled(const run_context& run) {
    const run_settings& s = run.settings;
    state.stop = &run.state.stop_requested;
    fprintf(stderr,
            "stub: pmin=%" PRIu64 " pmax=%" PRIu64 " qmax=%u blocksize=%u chunksize=%u blocks=%u checkpoint=%u report=%u "
            "nthreads=%u quiet=%d nice=%d\n",
            s.pmin, s.pmax, s.qmax, s.blocksize, s.chunksize, s.blocks, s.checkpoint, s.report, s.nthreads,
            s.quiet ? 1 : 0, getpriority(PRIO_PROCESS, 0));
    fprintf(stderr, "stub: stop_spf=%g stop_fps=%g stop_window=%g\n", s.stop_spf, s.stop_fps, s.stop_window);
}
