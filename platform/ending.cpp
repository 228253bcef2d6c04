// The end of the process from any thread, once: a flag taken by exchange
// elects the thread that ends it; the others wait on a condition that
// never comes for the process to go.
#include "platform/ending.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

constexpr int max_functions = 8;
void (*functions[max_functions])();
int function_count = 0;

std::atomic<bool> started{false};
std::atomic<bool> workers_running{false};
thread_local bool ending_here = false;  // this thread is the one ending the process
std::mutex printing;                    // held by ending_print while it checks and prints

}  // namespace

void ending_register(void (*fn)()) {
    // Registered at start-up, before the workers exist.
    if (function_count < max_functions) functions[function_count++] = fn;
}

void ending_begin() {
    if (ending_here) return;
    if (started.exchange(true)) ending_wait();
    ending_here = true;
    // A print that began before the flag was set ends before this thread
    // goes on to its message; one that begins after it sees the flag.
    { std::lock_guard<std::mutex> wait_for_print(printing); }
    for (int i = 0; i < function_count; i++) functions[i]();
}

bool ending_started() { return started.load(std::memory_order_relaxed); }

void ending_print(const char* text) {
    {
        std::lock_guard<std::mutex> held(printing);
        if (!started.load()) {
            fputs(text, stderr);
            return;
        }
    }
    ending_wait();
}

void ending_wait() {
    // Never notified; a spurious wake-up waits again. Each waiter has a
    // mutex of its own, so that no waiter holds what another needs.
    std::mutex own;
    std::condition_variable never;
    std::unique_lock<std::mutex> held(own);
    for (;;) never.wait(held);
}

void ending_set_workers_running(bool running) { workers_running.store(running); }

bool ending_workers_running() { return workers_running.load(); }
