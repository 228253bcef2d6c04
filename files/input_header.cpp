// Reading header lines piece by piece (see input_header.h). The pieces
// consume exactly what the formatted read's patterns consume, so that a
// second attempt at another format goes on where the first one stopped.
#include "files/input_header.h"

bool header_text(header_reader& r, const char* text) {
    for (; r.ok && *text; ++text) {
        if (input_is_space(*text)) {
            const int c = input_skip_space(r.f, &r.line);
            if (c != EOF) ungetc(c, r.f);
            continue;
        }
        const int c = getc_unlocked(r.f);
        if (c == *text) continue;
        if (c != EOF) ungetc(c, r.f);
        r.ok = false;
    }
    return r.ok;
}

bool header_number(header_reader& r, input_number* v) {
    if (!r.ok) return false;
    const int c = input_skip_space(r.f, &r.line);
    v->line = r.line;
    r.ok = input_read_number(r.f, c, v);
    return r.ok;
}

bool header_char(header_reader& r, char* c) {
    if (!r.ok) return false;
    const int got = getc_unlocked(r.f);
    r.ok = got != EOF;
    if (got == '\n') ++r.line;
    if (r.ok) *c = static_cast<char>(got);
    return r.ok;
}
