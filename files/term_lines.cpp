// The term lines of the remaining file, shared by the codecs.
#include "files/term_lines.h"

#include <cctype>

void put_number(FILE* out, uint64_t v, char end) {
    // A formatted write per term would dominate the time of large files.
    char text[24];
    char* at = text + sizeof text;
    *--at = end;
    do *--at = static_cast<char>('0' + v % 10);
    while (v /= 10);
    fwrite_unlocked(at, 1, static_cast<size_t>(text + sizeof text - at), out);
}

std::string newpgen_header_text(FILE* in, bool twin) {
    // The fields are taken as the reader takes them, so that a header
    // written over two lines (a line end as the ignored character, or in
    // front of the Proth/Riesel type) is kept whole.
    std::string text;
    int c;
    while ((c = getc_unlocked(in)) != EOF && isspace(c)) {
    }
    // The depth up to its colon, then "P:" or "T:", the ignored character
    // and ":2:".
    for (; c != EOF && c != ':'; c = getc_unlocked(in)) text += static_cast<char>(c);
    for (int i = 0; c != EOF && i < 7; ++i, c = getc_unlocked(in)) text += static_cast<char>(c);
    if (twin) {
        if (c != EOF) text += static_cast<char>(c);  // the type, one character
    } else {
        for (; c != EOF && isspace(c); c = getc_unlocked(in)) text += static_cast<char>(c);
        if (c == '+' || c == '-') {
            text += static_cast<char>(c);
            c = getc_unlocked(in);
        }
        for (; c != EOF && isdigit(c); c = getc_unlocked(in)) text += static_cast<char>(c);
    }
    rewind(in);
    return text;
}

void newpgen_write_term(FILE* out, const search_params&, const input_entry& t, term_writer&) {
    put_number(out, t.k, ' ');
    put_number(out, t.n, '\n');
}
