// Fuzz harness of the value parsers: parse_ulong and parse_uint on any text
// with any bounds. Checks the result contract: 0, -1 or -2; a stored value
// within the bounds; the destination untouched on failure; plain decimal
// text gives its exact value.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/numbers.h"

namespace {

uint64_t take64(const uint8_t*& data, size_t& size) {
    uint64_t v = 0;
    const size_t n = size < 8 ? size : 8;
    memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

// Decimal digits only, and no leading 0 (which would make it octal).
bool plain_decimal(const char* t) {
    if (!*t || (t[0] == '0' && t[1] != '\0')) return false;
    for (; *t; ++t)
        if (*t < '0' || *t > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t min = take64(data, size), max = take64(data, size);
    // Half the inputs get the bounds of real options, so that the
    // interesting (accepted) paths are reached often.
    if (min & 1) {
        min = 0;
        max = (max & 2) ? 4611686018427387904ull : 4294967295u;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a NUL
    const char* t = text.c_str();

    uint64_t v64 = 0x5a5a5a5a5a5a5a5aull;
    const int r64 = parse_ulong(&v64, t, min, max);
    if (r64 != 0 && r64 != -1 && r64 != -2) abort();
    if (r64 == 0 && (v64 < min || v64 > max)) abort();
    if (r64 != 0 && v64 != 0x5a5a5a5a5a5a5a5aull) abort();
    if (plain_decimal(t)) {
        errno = 0;
        const unsigned long long exact = strtoull(t, nullptr, 10);
        const bool fits = errno == 0 && exact >= min && exact <= max;
        if (fits != (r64 == 0)) abort();
        if (fits && v64 != exact) abort();
    }

    const uint32_t min32 = static_cast<uint32_t>(min), max32 = static_cast<uint32_t>(max);
    uint32_t v32 = 0xa5a5a5a5u;
    const int r32 = parse_uint(&v32, t, min32, max32);
    if (r32 != 0 && r32 != -1 && r32 != -2) abort();
    if (r32 == 0 && (v32 < min32 || v32 > max32)) abort();
    if (r32 != 0 && v32 != 0xa5a5a5a5u) abort();
    return 0;
}
