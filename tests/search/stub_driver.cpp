// Test stand-in for the run driver's pieces the search part uses: the run
// settings and plain-number value parsers (no suffixes, in place of
// util/numbers.cpp).
#include <cerrno>
#include <cstdlib>

#include "driver/settings.h"
#include "util/numbers.h"

run_settings settings;

int parse_ulong(uint64_t* out, const char* text, uint64_t min, uint64_t max) {
    if (!text || !*text) return -1;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 0);
    if (*end) return -1;
    if (errno || v > max || v < min) return -2;
    *out = v;
    return 0;
}

int parse_uint(uint32_t* out, const char* text, uint32_t min, uint32_t max) {
    uint64_t v = 0;
    int rc = parse_ulong(&v, text, min, max);
    if (rc == 0) *out = static_cast<uint32_t>(v);
    return rc;
}
