// The semaphore wait used by the checkpoint rendezvous.
#include "driver/run_state.h"

#include <cerrno>

void sem_wait_retry(sem_t* sem) {
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}
