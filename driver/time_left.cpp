// The time a run still needs, in the unit that suits its size: minutes,
// hours and minutes, days and hours, or years, so that a run that ends
// next year does not read as one that ends next month.
#include "driver/time_left.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr double minute = 60;
constexpr double hour = 3600;
constexpr double day = 86400;
constexpr double year = 365.25 * day;
constexpr double longest_years = 1000;

}  // namespace

void time_left_text(char* out, size_t size, double seconds) {
    // NaN fails every comparison: it takes the first branch, as a negative
    // duration does.
    if (!(seconds >= minute)) {
        snprintf(out, size, "< 1 min left");
    } else if (seconds < hour) {
        snprintf(out, size, "%u min left", static_cast<unsigned>(seconds / minute));
    } else if (seconds < day) {
        const auto whole = static_cast<uint32_t>(seconds);
        snprintf(out, size, "%u h %u min left", whole / 3600, whole % 3600 / 60);
    } else if (seconds < year) {
        const auto whole = static_cast<uint32_t>(seconds);
        const uint32_t days = whole / 86400;
        snprintf(out, size, "%u day%s %u h left", days, days == 1 ? "" : "s", whole % 86400 / 3600);
    } else if (seconds < longest_years * year) {
        // Tenths of a year, rounded down: 3.19 years read 3.1.
        const auto tenths = static_cast<unsigned>(std::floor(seconds / (year / 10)));
        snprintf(out, size, "%u.%u years left", tenths / 10, tenths % 10);
    } else {
        snprintf(out, size, "at least %.0f years left", longest_years);
    }
}
