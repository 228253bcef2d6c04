// The factor line's formatter and its strict parser.
#include "files/factor_line.h"

#include <cinttypes>
#include <cstdio>

namespace {

using u128 = unsigned __int128;

// Decimal digits at text[*at] into *value, which must fit below max + 1.
bool number(const char* text, size_t length, size_t* at, uint64_t max, uint64_t* value) {
    size_t i = *at;
    u128 v = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        // The limit is tested after each digit, so v is at most max before the next multiplication
        // and stays far inside 128 bits. With max 4294967295, the text 4294967296 is refused at
        // its last digit.
        if (v > max) return false;
        ++i;
    }
    // An empty run of digits is no number, and *at and *value are left as they were.
    if (i == *at) return false;
    *at = i;
    *value = static_cast<uint64_t>(v);
    return true;
}

bool literal(const char* text, size_t length, size_t* at, const char* word) {
    size_t i = *at;
    for (; *word; ++word, ++i)
        if (i >= length || text[i] != *word) return false;
    *at = i;
    return true;
}

}  // namespace

size_t format_factor_line(char* buf, size_t size, uint64_t p, uint64_t k, uint32_t n, int c) {
    const int length = snprintf(buf, size, "%" PRIu64 " | %" PRIu64 "*2^%u%+d", p, k, n, c);
    // snprintf returns the full length even when buf is too small, so a result of size or more
    // means the text was cut.
    return length < 0 ? 0 : static_cast<size_t>(length);
}

bool factor_line_parse(const char* text, size_t length, factor_line* out) {
    size_t at = 0;
    uint64_t p, k, n;
    if (!number(text, length, &at, UINT64_MAX, &p) || !literal(text, length, &at, " | ") ||
        !number(text, length, &at, UINT64_MAX, &k) || !literal(text, length, &at, "*2^") ||
        !number(text, length, &at, UINT32_MAX, &n))
        return false;
    int c;
    // A failed literal leaves at unmoved, so "-1" is tried at the same place.
    if (literal(text, length, &at, "+1")) c = 1;
    else if (literal(text, length, &at, "-1")) c = -1;
    else return false;
    // Only white space may remain: "+12" matches "+1" and then fails here on the 2.
    for (; at < length; ++at)
        if (text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '\n') return false;
    *out = {p, k, static_cast<uint32_t>(n), c};
    return true;
}
