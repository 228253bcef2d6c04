// Clocks (wall-clock and process processor time in microseconds) and the
// message prefix that starts nearly every console message.
#include "driver/clock.h"

#include <sys/resource.h>
#include <sys/time.h>

uint64_t now_us() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);  // a failing clock leaves 0: ignored
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

uint64_t cpu_us() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);  // user + system time of every thread
    uint64_t user = static_cast<uint64_t>(ru.ru_utime.tv_sec) * 1000000u +
                    static_cast<uint64_t>(ru.ru_utime.tv_usec);
    uint64_t sys = static_cast<uint64_t>(ru.ru_stime.tv_sec) * 1000000u +
                   static_cast<uint64_t>(ru.ru_stime.tv_usec);
    return user + sys;
}

const char* msg_prefix() { return ""; }
