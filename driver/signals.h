// SIGINT, SIGTERM and SIGHUP: an orderly stop of the run, after which the
// process ends by the same signal.
#pragma once

// Installs the handler (restart semantics) for the three signals, keeping
// the dispositions it replaces; a signal ignored at start stays ignored.
void signals_install();
// Puts back the saved dispositions (those that were not "ignore").
void signals_restore();
// Raises again every signal that was caught, in the order SIGINT,
// SIGTERM, SIGHUP.
void signals_reraise();
