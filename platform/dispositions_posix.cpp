// Recording and restoring the dispositions of the asynchronous signals.
// The synchronous ones (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT,
// SIGSYS) are left to the runtime: it takes faults of its own device code
// through them and passes the rest on to the handler it replaced.
#include "platform/dispositions.h"

#include <csignal>

namespace {

constexpr int kept_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM, SIGUSR1,
                                SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                SIGPROF, SIGWINCH, SIGURG};
constexpr int kept_count = sizeof kept_signals / sizeof kept_signals[0];

struct sigaction recorded[kept_count];

}  // namespace

void dispositions_record() {
    for (int i = 0; i < kept_count; i++) sigaction(kept_signals[i], nullptr, &recorded[i]);
}

void dispositions_restore() {
    for (int i = 0; i < kept_count; i++) sigaction(kept_signals[i], &recorded[i], nullptr);
}
