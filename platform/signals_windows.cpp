// Console control events on Windows, the counterpart of SIGINT, SIGTERM
// and SIGHUP: Ctrl-C, Ctrl-Break, closing the console window, logging off
// and shutting down only set flags; the run then stops after the current
// chunks, shuts down in order (final checkpoint, count line, statistics)
// and ends with the status the default handling of those events gives,
// STATUS_CONTROL_C_EXIT (0xC000013A).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/signals.h"

namespace {

std::atomic<bool> caught;
std::atomic<bool> installed;
// The run's stop flag, set by the handler.
std::atomic<bool>* stop_flag = nullptr;
// Test hook: SIEVE_TEST_CTRL_EVENT=break or =close makes a Ctrl-C count as
// that event, so that tests can deliver the events a console window sends
// where only Ctrl-C can be generated (Wine turns SIGINT into one).
DWORD test_event = CTRL_C_EVENT;

BOOL WINAPI handle_event(DWORD event) {
    if (event == CTRL_C_EVENT) event = test_event;
    caught.store(true, std::memory_order_relaxed);
    stop_flag->store(true, std::memory_order_relaxed);
    // After a close, logoff or shutdown event Windows ends the process as
    // soon as the handler returns (and anyway a few seconds after the
    // event): the handler waits here, and the main thread, having written
    // the checkpoint, ends the process itself.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void signals_install(std::atomic<bool>& stop) {
    stop_flag = &stop;
    if (const char* hook = getenv("SIEVE_TEST_CTRL_EVENT")) {
        if (strcmp(hook, "break") == 0) test_event = CTRL_BREAK_EVENT;
        if (strcmp(hook, "close") == 0) test_event = CTRL_CLOSE_EVENT;
    }
    // A process started with Ctrl-C ignored (a new process group, say) is
    // not sent the event: it stays ignored.
    installed.store(SetConsoleCtrlHandler(handle_event, TRUE) != 0, std::memory_order_relaxed);
}

void signals_restore() {
    // Windows holds the handler list's lock while a handler runs, and a
    // close event's handler never returns: after an event the handler
    // stays, and signals_reraise ends the process at once.
    if (caught.load(std::memory_order_relaxed)) return;
    if (installed.exchange(false, std::memory_order_relaxed)) SetConsoleCtrlHandler(handle_event, FALSE);
}

void signals_reraise() {
    if (!caught.load(std::memory_order_relaxed)) return;
    fflush(nullptr);
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}
