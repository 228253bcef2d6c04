// Wall-clock time in microseconds. The processor time of the process comes
// from the system's own call (platform/cpu_time_*.cpp).
#include "platform/clock.h"

#include <sys/time.h>

uint64_t now_us() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);  // a failing clock leaves 0: ignored
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}
