// Signal handling: SIGINT, SIGTERM and SIGHUP only set flags; the run then
// stops after the current chunks, shuts down in order, and re-raises the
// signal so that the parent sees the process ended by it.
#include "platform/signals.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

constexpr int signal_numbers[3] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction saved[3];
std::atomic<bool> caught[3];
// The run's stop flag, set by the handler: the one place a handler may
// reach the run, since it can only store to a lock-free atomic.
std::atomic<bool>* stop_flag = nullptr;

void handle_signal(int sig) {
    for (int i = 0; i < 3; i++)
        if (signal_numbers[i] == sig) caught[i].store(true, std::memory_order_relaxed);
    stop_flag->store(true, std::memory_order_relaxed);
}

bool ignored(const struct sigaction& sa) {
    return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN;
}

}  // namespace

void signals_install(std::atomic<bool>& stop) {
    stop_flag = &stop;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handle_signal;
    sa.sa_flags = SA_RESTART;  // interrupted system calls are restarted
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; i++) {
        sigaction(signal_numbers[i], &sa, &saved[i]);
        if (ignored(saved[i])) sigaction(signal_numbers[i], &saved[i], nullptr);
    }
}

void signals_restore() {
    for (int i = 0; i < 3; i++)
        if (!ignored(saved[i])) sigaction(signal_numbers[i], &saved[i], nullptr);
}

void signals_reraise() {
    for (int i = 0; i < 3; i++)
        if (caught[i].load(std::memory_order_relaxed)) raise(signal_numbers[i]);
    // Still here: the disposition put back was a handler that returned (one
    // a library installed before the driver's). A run stopped by a signal
    // still ends by it, with the default action.
    for (int i = 0; i < 3; i++) {
        if (!caught[i].load(std::memory_order_relaxed)) continue;
        signal(signal_numbers[i], SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal_numbers[i]);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(signal_numbers[i]);
    }
}
