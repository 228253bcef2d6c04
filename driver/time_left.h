// The time a run still needs, as the duration at the end of a status line.
#pragma once
#include <cstddef>

// The duration as text: "< 1 min left" below a minute, "M min left" below
// an hour, "H h M min left" below a day, "D days H h left" (or "1 day H h
// left") below a year of 365.25 days, "Y.Y years left" below 1000 years and
// "at least 1000 years left" from there (also for an endless time). Every
// figure is rounded down, so the text never promises an end sooner than the
// duration gives; a negative or undefined duration reads "< 1 min left".
void time_left_text(char* out, size_t size, double seconds);
