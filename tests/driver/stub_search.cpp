// Stand-in for the search part in the driver's test program driver_probe:
// the marlok form, hooks that search nothing but check how the driver
// calls them, and lines on standard error that let the tests see what the
// driver did.
//
// What the hooks check and report:
//   - search_init prints the final run settings and the nice value;
//   - every batch and flush is ascending and handled by the worker index
//     its thread was started with (search_thread_init's; an index used by
//     two threads at once aborts);
//   - search_fini prints the count and sum of all primes the hooks saw;
//   - each worker's first batch is announced ("stub: worker N first batch"),
//     a sign that the run is under way;
//   - DRIVER_STUB_BATCH_US=N sleeps N microseconds per batch, so that a
//     run can be caught mid-way by a signal; DRIVER_STUB_WORKER0_BATCH_US
//     sets another sleep for worker 0, to make it the last to finish;
//   - DRIVER_STUB_WORKER0_HOLD=1 keeps worker 0 in its first batch until a
//     stop is requested (a stop signal has been caught), so that a test can
//     signal the run while worker 0 is surely inside a chunk;
//   - search_init also prints the stop rules' settings on a line of their
//     own; the stub reports no factors, so that a rule fires after one
//     window, and search_stop_at prints the point it is given;
//   - DRIVER_STUB_EXIT_AT_INIT=1 ends the process with status 0 right
//     after the settings line, for tests of the option handling.
// Option values "stub-malformed", "stub-range" and "stub-weird" make
// search_parse_option return -1, -2 and -3; every other option is accepted.
// The value "stub-no-sieve" makes search_sieves false, as --apply-only does.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/run_state.h"
#include "driver/settings.h"
#include "search/form.h"
#include "search/search.h"

const search_form form = {{"marlok", "mk", true, false, 2, 1, "mkfactors.txt"}, {}};

namespace {

struct stub_thread {
    std::atomic<bool> active{false};
    uint64_t count = 0;
    uint64_t sum = 0;
    uint64_t last = 0;  // last prime seen by this worker: its primes ascend
};

stub_thread threads[128];
// The worker index search_thread_init was given on this thread.
thread_local int thread_index = -1;
unsigned batch_sleep_us = 0;
unsigned worker0_sleep_us = 0;
bool worker0_hold = false;

[[noreturn]] void fail(const char* what, int thread) {
    fprintf(stderr, "stub: %s (worker %d)\n", what, thread);
    abort();
}

void take(int thread, const uint64_t* primes, int count) {
    if (thread < 0) fail("hook called outside thread_init/thread_fini", thread);
    stub_thread& t = threads[thread];
    if (!t.active.load()) fail("hook called outside thread_init/thread_fini", thread);
    for (int i = 0; i < count; i++) {
        if (primes[i] <= t.last) fail("primes not ascending", thread);
        t.last = primes[i];
        t.count++;
        t.sum += primes[i];
    }
}

}  // namespace

void search_banner() { printf("marlok driver test stub\n"); }

// The search's options under their names, letters and codes (the driver
// hands their values to search_parse_option); in the help, one line of the
// stub's in the search's block, and the real lines of the options that
// have a block of their own.
std::span<const option_entry> search_options() {
    static const option_entry options[] = {
        {.name = "alt", .code = 'a', .arg = option_arg::required, .block = help_block::search},
        {.name = "factors", .code = 'f', .arg = option_arg::required, .block = help_block::search},
        {.name = "input", .code = 'i', .arg = option_arg::required, .block = help_block::search},
        {.name = "modulus", .code = 'M', .arg = option_arg::required, .block = help_block::search},
        {.name = "modshift", .code = 's', .arg = option_arg::required, .block = help_block::search},
        {.name = "kmin", .code = 'k', .arg = option_arg::required, .block = help_block::search},
        {.name = "kmax", .code = 'K', .arg = option_arg::required, .block = help_block::search},
        {.name = "nmin", .code = 'n', .arg = option_arg::required, .block = help_block::search},
        {.name = "nmax", .code = 'N', .arg = option_arg::required, .block = help_block::search},
        {.name = "riesel", .code = 'R', .block = help_block::search},
        {.block = help_block::search, .help = "stub search options"},
        {.name = "remaining", .code = 257, .arg = option_arg::required, .arg_name = "FILE", .block = help_block::files,
         .help = "With -i: write the candidates no factor removes to FILE"},
        {.name = "apply-only", .code = 258, .block = help_block::files,
         .help = "With -i, -f, --remaining: write that file, without sieving"},
        {.name = "device", .code = 259, .arg = option_arg::required, .arg_name = "P:D", .block = help_block::device,
         .help = "With SIEVE_KERNEL=opencl: OpenCL platform P, device D (default 0:0)"},
        {.name = "launch", .code = 260, .arg = option_arg::required, .arg_name = "N", .block = help_block::device,
         .help = "With SIEVE_KERNEL=opencl: N primes per launch (default: by device)"},
    };
    return options;
}

static bool stub_sieves = true;
bool search_sieves() { return stub_sieves; }

int search_parse_option(int, const char* value, const char*) {
    if (value && strcmp(value, "stub-malformed") == 0) return -1;
    if (value && strcmp(value, "stub-range") == 0) return -2;
    if (value && strcmp(value, "stub-weird") == 0) return -3;
    if (value && strcmp(value, "stub-no-sieve") == 0) stub_sieves = false;
    return 0;
}

uint64_t search_input_depth() { return 0; }

void search_init() {
    if (const char* s = getenv("DRIVER_STUB_BATCH_US")) batch_sleep_us = static_cast<unsigned>(atoi(s));
    worker0_sleep_us = batch_sleep_us;
    if (const char* s = getenv("DRIVER_STUB_WORKER0_BATCH_US")) worker0_sleep_us = static_cast<unsigned>(atoi(s));
    worker0_hold = getenv("DRIVER_STUB_WORKER0_HOLD") != nullptr;
    fprintf(stderr,
            "stub: pmin=%lu pmax=%lu qmax=%u blocksize=%u chunksize=%u blocks=%u checkpoint=%u report=%u "
            "nthreads=%u quiet=%d nice=%d\n",
            settings.pmin, settings.pmax, settings.qmax, settings.blocksize, settings.chunksize, settings.blocks,
            settings.checkpoint, settings.report, settings.nthreads, settings.quiet ? 1 : 0,
            getpriority(PRIO_PROCESS, 0));
    fprintf(stderr, "stub: stop_spf=%g stop_fps=%g stop_window=%g\n", settings.stop_spf, settings.stop_fps,
            settings.stop_window);
    if (getenv("DRIVER_STUB_EXIT_AT_INIT")) exit(0);
}

int search_read_checkpoint(FILE* f) {
    unsigned nmin, nmax, factors;
    return fscanf(f, "nmin=%u,nmax=%u,factor_count=%u", &nmin, &nmax, &factors) == 3;
}

void search_write_checkpoint(FILE* f) { fprintf(f, "nmin=0,nmax=0,factor_count=0\n"); }

void search_discard_checkpoint() {}

uint64_t search_unsaved_factors() { return 0; }

int search_exit_status() { return 0; }

void search_thread_init(int thread) {
    if (threads[thread].active.exchange(true)) fail("worker index started twice", thread);
    thread_index = thread;
}

void search_batch(const uint64_t* primes) {
    const int thread = thread_index;
    take(thread, primes, 6);
    if (threads[thread].count == 6) {
        fprintf(stderr, "stub: worker %d first batch\n", thread);
        if (thread == 0 && worker0_hold)
            while (!run.stop_requested.load(std::memory_order_relaxed)) usleep(1000);
    }
    const unsigned sleep_us = thread == 0 ? worker0_sleep_us : batch_sleep_us;
    if (sleep_us) usleep(sleep_us);
}

void search_flush(const uint64_t* primes, int count) {
    const int thread = thread_index;
    if (count < 0 || count > 6) fail("flush count out of range", thread);
    take(thread, primes, count);
}

void search_thread_fini() {
    const int thread = thread_index;
    if (thread < 0) fail("thread_fini without thread_init", thread);
    thread_index = -1;
    if (!threads[thread].active.exchange(false)) fail("thread_fini without thread_init", thread);
}

void search_fini(uint64_t p) {
    uint64_t count = 0, sum = 0;
    for (const stub_thread& t : threads) {
        if (t.active.load()) fail("search_fini while a worker is active", -1);
        count += t.count;
        sum += t.sum;
    }
    fprintf(stderr, "stub: fini p=%lu hooks saw %lu primes, sum 0x%016lx\n", p, count, sum);
}

uint64_t search_factor_count() { return 0; }

void search_set_results_position(uint64_t (*)()) {}

bool search_candidates_left(uint64_t*, uint64_t*) { return false; }

uint64_t search_pending_low(int) { return UINT64_MAX; }

void search_stop_at(uint64_t p) { fprintf(stderr, "stub: stop at p=%lu\n", p); }
