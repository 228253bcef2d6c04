// Clocks shared by all parts of the program.
#pragma once
#include <cstdint>

// Wall-clock time in microseconds.
uint64_t now_us();
// Processor time (user + system) of the whole process in microseconds.
uint64_t cpu_us();
