// Processor time of the process on POSIX systems, from getrusage.
#include <sys/resource.h>

#include <cstdint>

#include "platform/clock.h"

uint64_t cpu_us() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);  // user + system time of every thread
    uint64_t user = static_cast<uint64_t>(ru.ru_utime.tv_sec) * 1000000u +
                    static_cast<uint64_t>(ru.ru_utime.tv_usec);
    uint64_t sys = static_cast<uint64_t>(ru.ru_stime.tv_sec) * 1000000u +
                   static_cast<uint64_t>(ru.ru_stime.tv_usec);
    return user + sys;
}
