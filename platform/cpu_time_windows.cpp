// Processor time of the process on Windows, from GetProcessTimes.
#include <windows.h>

#include <cstdint>

#include "platform/clock.h"

namespace {

uint64_t ticks(const FILETIME& t) {  // units of 100 ns
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

uint64_t cpu_us() {
    FILETIME created, exited, kernel, user;
    // A failing call leaves 0: ignored, like a failing clock elsewhere.
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    return (ticks(kernel) + ticks(user)) / 10;  // user + system time of every thread
}
