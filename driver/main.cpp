// Program entry and run driver: start-up (options, prime source, search
// set-up, resume), the worker threads, the report and checkpoint loop of
// the main thread, and the orderly shutdown with the count line and the
// timing statistics.
#include <pthread.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver/checkpoint.h"
#include "driver/progress.h"
#include "driver/rate.h"
#include "driver/run_state.h"
#include "driver/settings.h"
#include "driver/status.h"
#include "driver/worker.h"
#include "host/host.h"
#include "platform/args.h"
#include "platform/clock.h"
#include "platform/ending.h"
#include "platform/file.h"
#include "platform/priority.h"
#include "platform/signals.h"
#include "search/form.h"
#include "search/search.h"
#include "sieve/sieve.h"
#include "util/xalloc.h"

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// The sieving primes of the run's sieve, from start_sieve to close_search.
prime_table sieve_table;

// Test hook: SIEVE_TEST_FAIL_THREAD=N makes the start of worker N fail as
// if the system had refused a new thread (EAGAIN). Read once at start.
int test_fail_thread() {
    const char* text = getenv("SIEVE_TEST_FAIL_THREAD");
    if (!text || !*text) return -1;
    char* end = nullptr;
    long n = strtol(text, &end, 10);
    return (*end == '\0' && n >= 0 && n < max_workers) ? static_cast<int>(n) : -1;
}

bool any_worker_done() {
    for (uint32_t i = 0; i < settings.nthreads; i++)
        if (run.records[i].done) return true;
    return false;
}

// Parks every worker at a chunk boundary, writes the checkpoint at the
// sieve position (when the host allows it) and lets the workers go on.
void take_checkpoint() {
    const uint32_t n = settings.nthreads;
    run.checkpoint_requested.store(true, relaxed);
    for (uint32_t i = 0; i < n; i++) sem_wait_retry(&run.arrived_sem);
    const uint64_t p = sieve_position(run.sieve);
    // The host hears of a checkpoint only when the file was written.
    if (host_checkpoint_begin() && write_checkpoint(p)) host_checkpoint_end();
    run.checkpoint_requested.store(false, relaxed);
    for (uint32_t i = 0; i < n; i++) sem_post(&run.resume_sem);
}

// The stop rule that ended the run, with the rate that made it fire.
struct rule_stop {
    const char* rule = nullptr;  // option name, or null
    double limit = 0;            // its value
    rate_figure rate;
};

// The stop rules apply to the standalone programs: a BOINC work unit's
// range must be sieved whole.
bool stop_rules_active() { return !host_boinc && (settings.stop_spf > 0 || settings.stop_fps > 0); }

// The main thread's loop, holding rendezvous_lock except while it sleeps:
// a report and a checkpoint when each falls due, until a stop request or
// the end of a worker. With a stop rule it also wakes for a sample of the
// factor count every 64th of the window, and once a whole window has
// passed, ends the run as a stop request would when the rule fires.
void report_loop(const run_times& times, uint64_t report_us, uint64_t checkpoint_us, rate_window* rate,
                 rule_stop* stop) {
    report_state last_report{times.sieve_start, times.sieve_start_cpu, run.start_p, times.sieve_start_factors};
    uint64_t last_checkpoint_time = times.sieve_start;
    const bool rules = stop_rules_active();
    for (;;) {
        // worker_finished is set just before a worker takes the lock for
        // its done mark: leaving on it keeps the main thread from racing
        // that worker for the lock when it reports continuously (-r 0).
        if (run.stop_requested.load(relaxed) || run.worker_finished.load(relaxed) || any_worker_done()) break;
        // A worker that is ending the process on an error has the last word.
        if (ending_started()) ending_wait();
        const uint64_t now = now_us();
        const uint64_t cpu = cpu_us();
        const bool reported = now >= last_report.time + report_us;
        if (reported) status_report(times, &last_report, now, cpu, rate);
        if (rules) {
            const uint64_t factors = reported ? last_report.factors : search_factor_count();
            if (!reported) rate_add(rate, now, factors);
            if (now - times.sieve_start >= rate->window_us) {
                const rate_figure r = rate_over_window(rate, now, factors);
                if (const char* rule = rate_rule_fired(r, settings.stop_spf, settings.stop_fps)) {
                    stop->rule = rule;
                    stop->limit = strcmp(rule, "--stop-spf") == 0 ? settings.stop_spf : settings.stop_fps;
                    stop->rate = r;
                    run.stop_requested.store(true, relaxed);
                    break;
                }
            }
        }
        uint64_t wake = last_report.time + report_us;
        if (rules && rate_next_sample(rate) < wake) wake = rate_next_sample(rate);
        if (settings.checkpoint != 0) {
            uint64_t next_checkpoint = last_checkpoint_time + checkpoint_us;
            if (now >= next_checkpoint && !run.worker_finished.load(relaxed)) {
                take_checkpoint();
                last_checkpoint_time = now;
                next_checkpoint = now + checkpoint_us;
            }
            if (next_checkpoint < wake) wake = next_checkpoint;
        }
        struct timespec deadline;
        deadline.tv_sec = static_cast<time_t>(wake / 1000000u);
        deadline.tv_nsec = static_cast<long>(wake % 1000000u) * 1000;
        // A signalled wait means a worker has ended; the check at the top
        // of the loop sees its done mark (and skips spurious wake-ups).
        pthread_cond_timedwait(&run.worker_done_cond, &run.rendezvous_lock, &deadline);
    }
}

// Start-up, step 1: the banner, the configuration file and the command
// line.
void read_settings(int argc, char** argv) {
    search_banner();
    read_config_file();
    parse_command_line(argc, argv);
    if (host_boinc && (settings.stop_spf > 0 || settings.stop_fps > 0))
        fprintf(stderr, "Ignoring --stop-spf and --stop-fps: a work unit's range is always sieved whole\n");
}

// The main thread's intervals, in microseconds.
struct intervals {
    uint64_t checkpoint_us, report_us;
};

// Start-up, step 2: what follows from the settings (the checkpoint file's
// name, the intervals, chunk and segment sizes that fit the workers, qmax
// no larger than the range needs) and the process priority.
intervals settle_settings() {
    char pattern[64];
    snprintf(pattern, sizeof pattern, "%scheck%%s.txt", form.prefix);
    xsprintf_alloc(&run.checkpoint_name, pattern, settings.pmin_text ? settings.pmin_text : "");
    const intervals every{static_cast<uint64_t>(settings.checkpoint) * 1000000u,
                          static_cast<uint64_t>(settings.report) * 1000000u};

    // Every segment holds at least one chunk per worker.
    if (settings.blocksize / settings.chunksize < settings.nthreads) {
        settings.chunksize = settings.blocksize / settings.nthreads;
        if (settings.chunksize <= 15) {
            settings.chunksize = 16;
            settings.blocksize = 16 * settings.nthreads;
        }
    }
    if (settings.priority >= 0) set_priority(settings.priority);  // failure ignored

    if (static_cast<uint64_t>(settings.qmax) * settings.qmax > settings.pmax)
        settings.qmax = static_cast<uint32_t>(sqrt(static_cast<double>(settings.pmax)));

    // From here on a failed allocation names the run it was for.
    char context[128];
    snprintf(context, sizeof context, "%" PRIu64 " <= p < %" PRIu64 ", %u thread%s", settings.pmin, settings.pmax,
             settings.nthreads, settings.nthreads == 1 ? "" : "s");
    xalloc_set_context(context);
    return every;
}

// Start-up, step 3: the prime table, the search, and the sieve from pmin or
// from the checkpoint's position.
void start_sieve() {
    sieve_table = prime_table_make(sieve_table_bound(settings.qmax, settings.blocksize));
    search_init();
    fprintf(stderr, "Sieve started: %" PRIu64 " <= p < %" PRIu64 "\n", settings.pmin, settings.pmax);

    uint64_t start = settings.pmin;
    uint64_t resume_p = 0, resume_count = 0, resume_sum = 0;
    if (read_checkpoint(&resume_p, &resume_count, &resume_sum)) {
        start = resume_p;
        run.base_count = resume_count;
        run.base_sum = resume_sum;
    }
    run.start_p = start | 1;
    run.sieve = sieve_create_threads(sieve_table, run.start_p, settings.pmax, settings.qmax, settings.chunksize,
                                     settings.blocksize, settings.blocks, settings.nthreads);
}

// Start-up, step 4: the signal handlers and what the main thread and the
// workers meet by.
void start_rendezvous() {
    signals_install(run.stop_requested);
    pthread_mutex_init(&run.rendezvous_lock, nullptr);
    pthread_cond_init(&run.worker_done_cond, nullptr);
    sem_init(&run.arrived_sem, 0, 0);
    sem_init(&run.resume_sem, 0, 0);
}

// Start-up, step 5: the clocks and the factor count the statistics and
// the stop rules measure from.
void start_clocks(run_times* times, rate_window* rate) {
    times->sieve_start_secs = time(nullptr);
    times->sieve_start = now_us();
    times->sieve_start_cpu = cpu_us();
    times->sieve_start_factors = search_factor_count();
    const double window_us = settings.stop_window * 60e6;
    rate_start(rate, window_us < 1 ? 1 : static_cast<uint64_t>(window_us), times->sieve_start,
               times->sieve_start_factors);
}

pthread_t threads[max_workers];

// The workers started, and the first that could not be (-1: none).
struct worker_start {
    int started = 0;
    int unstarted = -1;
};

// Takes rendezvous_lock and starts the workers, up to the first that the
// system refuses (fail_thread: the test hook's).
worker_start start_workers(int fail_thread) {
    pthread_mutex_lock(&run.rendezvous_lock);
    ending_set_workers_running(true);
    worker_start w;
    for (int i = 0; i < static_cast<int>(settings.nthreads); i++) {
        int rc = i == fail_thread ? EAGAIN
                                  : pthread_create(&threads[i], nullptr, worker_entry,
                                                   reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        if (rc != 0) {
            errno = rc;
            perror("pthread_create");
            fprintf(stderr, "Will proceed with a single thread.  There will be *no checkpoints*!\n");
            w.unstarted = i;
            break;
        }
        w.started++;
    }
    return w;
}

// The run: the main thread's report loop until the run ends, and
// rendezvous_lock released; or, when a worker could not be started, the
// main thread in its place, without the report loop and without
// checkpoints.
void run_workers(const worker_start& w, const run_times& times, const intervals& every, rate_window* rate,
                 rule_stop* stop) {
    if (w.unstarted < 0) {
        report_loop(times, every.report_us, every.checkpoint_us, rate, stop);
        fprintf(stderr, "\nWaiting for threads to exit\n");
        pthread_mutex_unlock(&run.rendezvous_lock);
    } else {
        pthread_mutex_unlock(&run.rendezvous_lock);
        worker_main(w.unstarted);
    }
}

// Shutdown, step 1: the workers must be finished before their records are
// read for the final checkpoint and the count line and before the sieve
// goes away.
void join_workers(int started) {
    for (int i = 0; i < started; i++) pthread_join(threads[i], nullptr);
    ending_set_workers_running(false);
    pthread_cond_destroy(&run.worker_done_cond);
    pthread_mutex_destroy(&run.rendezvous_lock);
    sem_destroy(&run.arrived_sem);
    sem_destroy(&run.resume_sem);
}

// Shutdown, step 2: the final checkpoint at sieve position p and the line
// saying how far the range was sieved; returns the count of factors that
// could not be saved. With such factors, the last checkpoint is the point
// a rerun must start from, also when the range was sieved whole.
uint64_t finish_range(uint64_t p, const rule_stop& stop) {
    write_checkpoint(p);
    const uint64_t unsaved = search_unsaved_factors();
    if (p < settings.pmax) {
        fprintf(stderr, "\nSieve incomplete: %" PRIu64 " <= p < %" PRIu64 "\n", settings.pmin, p);
        if (stop.rule) {
            char text[96];
            rate_text(text, sizeof text, stop.rate);
            fprintf(stderr,
                    "Stop rule %s=%g fired at %s: sieved up to p=%" PRIu64 "; the checkpoint is kept, so that a run "
                    "with the rule changed or removed continues from there\n", stop.rule, stop.limit, text, p);
            search_stop_at(p);
        }
    } else {
        fprintf(stderr, "\nSieve complete: %" PRIu64 " <= p < %" PRIu64 "\n", settings.pmin,
                settings.pmax);
        if (unsaved == 0) file_remove(run.checkpoint_name);
    }
    return unsaved;
}

// Shutdown, step 3: the search, the sieve and the prime table end; returns
// the factor count, taken before search_fini ends the factor reporting.
uint64_t close_search(uint64_t p) {
    const uint64_t factors = search_factor_count();
    search_fini(p);
    sieve_destroy(run.sieve);
    run.sieve = nullptr;
    prime_table_free(sieve_table);
    return factors;
}

// Shutdown, step 4: the count line, the timing statistics and the error
// for factors that could not be saved.
void report_totals(const run_times& times, uint64_t p, uint64_t factors, uint64_t unsaved) {
    uint64_t count = run.base_count;
    uint64_t sum = run.base_sum;
    for (const worker_record& r : run.records) {
        count += r.count;
        sum += r.sum;
    }
    fprintf(stderr, "count=%" PRIu64 ",sum=0x%016" PRIx64 "\n", count, sum);
    print_statistics(times, p, factors);
    if (unsaved != 0)
        fprintf(stderr,
                "Error: %" PRIu64 " factor%s could not be saved; no checkpoint was written after the first, "
                "so a rerun finds %s again\n", unsaved, unsaved == 1 ? "" : "s", unsaved == 1 ? "it" : "them");
}

// Shutdown, step 5: the process ends with the run's status, or by a stop
// signal that arrived during the run, re-raised.
[[noreturn]] void end_process(uint64_t unsaved) {
    fflush(stdout);  // a re-raised signal ends the process without exit's flush
    // The handlers stay in place until here: a stop signal that arrives
    // while the workers are joined or the final checkpoint is written only
    // sets its flag, instead of ending the process by the default action
    // before the checkpoint holds the work done since the last one.
    signals_restore();
    signals_reraise();
    free(run.checkpoint_name);
    host_exit(unsaved != 0 ? 1 : search_exit_status());
}

}  // namespace

int main(int argc, char** argv) {
    args_utf8(&argc, &argv, [](size_t size) { return xmalloc(size); });
    host_init();
    run_times times;
    times.program_start = now_us();
    const int fail_thread = test_fail_thread();

    read_settings(argc, argv);
    const intervals every = settle_settings();
    start_sieve();
    start_rendezvous();
    rate_window rate;
    start_clocks(&times, &rate);

    rule_stop stop;
    search_set_results_position(progress_position);
    const worker_start workers = start_workers(fail_thread);
    run_workers(workers, times, every, &rate, &stop);

    join_workers(workers.started);
    const uint64_t p = sieve_position(run.sieve);
    const uint64_t unsaved = finish_range(p, stop);
    const uint64_t factors = close_search(p);
    report_totals(times, p, factors, unsaved);
    end_process(unsaved);
}
