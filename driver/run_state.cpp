// The process-wide run state record and the semaphore wait used by the
// checkpoint rendezvous.
#include "driver/run_state.h"

#include <cerrno>

run_state run;

void sem_wait_retry(sem_t* sem) {
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}
