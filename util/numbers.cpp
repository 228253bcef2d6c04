// Number parsers of the option values: integers with a size suffix or a
// power (1e15, 2b30, 128k, 5T) within bounds, and positive decimals. Both
// the driver's and the search's options use them.
#include "util/numbers.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Multiplies *number by factor, times times, refusing (false) before any
// step that would pass max.
bool scale(uint64_t* number, uint64_t factor, unsigned long times, uint64_t max) {
    if (*number == 0) return true;  // stays 0, however large the exponent
    for (unsigned long i = 0; i < times; i++) {
        if (*number > max / factor) return false;
        *number *= factor;
    }
    return true;
}

}  // namespace

int parse_ulong(uint64_t* out, const char* text, uint64_t min, uint64_t max) {
    // strtoul would take a minus sign and wrap the number around 2^64
    // (-18446744073709551614 as 2); no value may be negative.
    if (strchr(text, '-')) return -1;
    char* end = nullptr;
    errno = 0;
    unsigned long long number = strtoull(text, &end, 0);  // 64 bits also where long has 32
    if (end == text) return -1;  // no digits at all: not a number
    if (errno != 0 || number > max) return -2;
    uint64_t value = number;
    const char c = *end;
    if (c != '\0') {
        static const char binary[] = "kmgtp";
        static const char decimal[] = "KMGTP";
        if (const char* b = strchr(binary, c)) {
            if (end[1] != '\0') return -1;
            const int shift = 10 * static_cast<int>(b - binary + 1);
            if (value > (max >> shift)) return -2;
            value <<= shift;
        } else if (const char* d = strchr(decimal, c)) {
            if (end[1] != '\0') return -1;
            if (!scale(&value, 1000, static_cast<unsigned long>(d - decimal + 1), max)) return -2;
        } else if (c == 'e' || c == 'E' || c == 'b' || c == 'B') {
            const char* rest = end + 1;
            char* rest_end = nullptr;
            errno = 0;
            unsigned long exponent = strtoul(rest, &rest_end, 0);
            if (rest_end == rest || *rest_end != '\0') return -1;
            if (errno != 0) return -2;
            const uint64_t factor = (c == 'e' || c == 'E') ? 10 : 2;
            if (!scale(&value, factor, exponent, max)) return -2;
        } else {
            return -1;
        }
    }
    if (value < min) return -2;
    *out = value;
    return 0;
}

int parse_positive(double* out, const char* text, double max) {
    const char* at = text;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+') ++at;
    const char* digits = at;
    while (isdigit(static_cast<unsigned char>(*at))) ++at;
    bool any = at > digits;
    if (*at == '.') {
        const char* fraction = ++at;
        while (isdigit(static_cast<unsigned char>(*at))) ++at;
        any = any || at > fraction;
    }
    if (!any) return -1;
    if (*at == 'e' || *at == 'E') {
        ++at;
        if (*at == '-' || *at == '+') ++at;
        const char* exponent = at;
        while (isdigit(static_cast<unsigned char>(*at))) ++at;
        if (at == exponent) return -1;
    }
    if (*at != '\0') return -1;
    const double value = strtod(text, nullptr);
    if (negative || !(value > 0) || !(value <= max)) return -2;
    *out = value;
    return 0;
}

int parse_uint(uint32_t* out, const char* text, uint32_t min, uint32_t max) {
    uint64_t value = 0;
    int rc = parse_ulong(&value, text, min, max);
    if (rc == 0) *out = static_cast<uint32_t>(value);
    return rc;
}
