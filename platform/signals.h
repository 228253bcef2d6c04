// SIGINT, SIGTERM and SIGHUP: an orderly stop of the run, after which the
// process ends by the same signal.
#pragma once
#include <atomic>

// Installs the handler (restart semantics) for the three signals, keeping
// the dispositions it replaces; a signal ignored at start stays ignored.
// The handler sets stop (relaxed), which must outlive the handlers.
void signals_install(std::atomic<bool>& stop);
// Puts back the saved dispositions (those that were not "ignore").
void signals_restore();
// Raises again every signal that was caught, in the order SIGINT,
// SIGTERM, SIGHUP.
void signals_reraise();
