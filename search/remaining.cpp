// The remaining file: reads the factors file, checks every line as a true
// divisor of its candidate, then walks the input file once more and
// streams the terms that no true line eliminates to a temporary file in
// the same folder, in the input's format, and renames it into place, so
// that a killed run leaves either no file or the previous one under the
// name. --apply-only does the same without sieving.
#include "search/remaining.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/clock.h"
#include "driver/settings.h"
#include "host/host.h"
#include "platform/file.h"
#include "search/factor_lines.h"
#include "search/message.h"
#include "search/params.h"

namespace {

constexpr int max_examples = 3;  // ignored lines shown verbatim, per kind

// The temporary file while it is written: a run that ends on an error
// (a changed input file, say) removes it on the way out.
char pending_temp[4096];

void remove_pending_temp() {
    if (pending_temp[0]) file_remove(pending_temp);
}

// A true factor line of a candidate this form's file can hold.
struct elimination {
    uint64_t k, p;
    uint32_t n;
    uint32_t line : 30;  // line number in the factors file (held at 2^30 - 1)
    uint32_t minus : 1;  // the line's c is -1
    uint32_t matched : 1;  // the input holds the candidate
};

bool key_less(const elimination& a, const elimination& b) { return a.k != b.k ? a.k < b.k : a.n < b.n; }

struct ignored_kind {
    const char* name;
    uint64_t count = 0;
    std::vector<std::string> examples;  // "line N: text"

    void add(uint64_t line, const std::string& text) {
        ++count;
        if (examples.size() >= max_examples) return;
        std::string shown = text.substr(0, 100);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
        examples.push_back("line " + std::to_string(line) + ": " + shown);
    }
};

struct factor_table {
    std::vector<elimination> lines;  // sorted by (k, n)
    uint64_t applied = 0, repeated = 0;
    ignored_kind malformed{"malformed", 0, {}}, false_lines{"false", 0, {}}, outside{"not in input", 0, {}};
};

std::string line_text(const char* text, size_t length) {
    while (length && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    return std::string(text, length);
}

bool blank(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (!strchr(" \t\r\n", text[i])) return false;
    return true;
}

[[noreturn]] void fail_factors_open() {
    search_fail(1, "%sCannot open factors file `%s': %s\n", msg_prefix(), params.factors_path, strerror(errno));
}

void load_factors(factor_table* t) {
    FILE* f = host_fopen(params.factors_path, "r");
    if (!f) fail_factors_open();
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t got;
    uint64_t line = 0;
    while ((got = getline(&buffer, &capacity, f)) >= 0) {
        ++line;
        const size_t length = static_cast<size_t>(got);
        // Empty lines (after a write that failed half-way, say) and the
        // BOINC applications' "no factors" mark name no candidate.
        if (blank(buffer, length) || line_text(buffer, length) == "no factors") continue;
        factor_line fl;
        if (!factor_line_parse(buffer, length, &fl)) {
            t->malformed.add(line, line_text(buffer, length));
        } else if (!factor_line_true(fl)) {
            t->false_lines.add(line, line_text(buffer, length));
        } else if (!remaining_sign_matches(fl.c)) {
            t->outside.add(line, line_text(buffer, length));
        } else {
            elimination e{fl.k, fl.p, fl.n, 0, fl.c < 0 ? 1u : 0u, 0};
            e.line = static_cast<uint32_t>(std::min<uint64_t>(line, (1u << 30) - 1));
            t->lines.push_back(e);
        }
    }
    free(buffer);
    const bool error = ferror(f);
    fclose(f);
    if (error) search_fail(1, "%sError reading factors file `%s'\n", msg_prefix(), params.factors_path);
    std::sort(t->lines.begin(), t->lines.end(), [](const elimination& a, const elimination& b) {
        if (a.k != b.k || a.n != b.n) return key_less(a, b);
        return a.p != b.p ? a.p < b.p : a.minus < b.minus;
    });
    for (size_t i = 1; i < t->lines.size(); ++i) {
        const elimination &a = t->lines[i - 1], &b = t->lines[i];
        if (a.k == b.k && a.n == b.n && a.p == b.p && a.minus == b.minus) ++t->repeated;
    }
}

// Marks the lines of candidate (k, n); true when there is one.
bool eliminate(factor_table* t, uint64_t k, uint32_t n) {
    const elimination key{k, 0, n, 0, 0, 0};
    auto it = std::lower_bound(t->lines.begin(), t->lines.end(), key, key_less);
    bool found = false;
    for (; it != t->lines.end() && it->k == k && it->n == n; ++it) {
        it->matched = 1;
        found = true;
    }
    return found;
}

// Lines of true factors whose candidate the input does not hold.
void count_outside(factor_table* t) {
    std::vector<const elimination*> unmatched;
    for (const elimination& e : t->lines) {
        if (e.matched) ++t->applied;
        else unmatched.push_back(&e);
    }
    std::sort(unmatched.begin(), unmatched.end(),
              [](const elimination* a, const elimination* b) { return a->line < b->line; });
    for (const elimination* e : unmatched) {
        char text[96];
        snprintf(text, sizeof text, "%" PRIu64 " | %" PRIu64 "*2^%u%+d", e->p, e->k, e->n, e->minus ? -1 : 1);
        t->outside.add(e->line, text);
    }
}

// Writes v in decimal and then end; a formatted write per term would
// dominate the time of large files.
void put_number(FILE* out, uint64_t v, char end) {
    char text[24];
    char* at = text + sizeof text;
    *--at = end;
    do *--at = static_cast<char>('0' + v % 10);
    while (v /= 10);
    fwrite_unlocked(at, 1, static_cast<size_t>(text + sizeof text - at), out);
}

struct writer {
    FILE* out;
    factor_table* factors;
    bool abcd;
    bool pending_header = false;  // a block has begun and none of its terms is written yet
    uint64_t last = 0;            // value of the last term written in the block
    uint64_t read = 0, removed = 0, written = 0;
};

void write_term(void* context, const input_entry& t) {
    auto* w = static_cast<writer*>(context);
    ++w->read;
    if (w->abcd && t.block_start) w->pending_header = true;
    if (eliminate(w->factors, t.k, t.n)) {
        ++w->removed;
        return;
    }
    ++w->written;
    if (!w->abcd) {
        put_number(w->out, t.k, ' ');
        put_number(w->out, t.n, '\n');
        return;
    }
    if (w->pending_header) {
        // The first survivor of a block heads it: a removed header term
        // hands its place to the next one.
        remaining_abcd_header(w->out, t);
        w->pending_header = false;
    } else {
        put_number(w->out, t.value - w->last, '\n');
    }
    w->last = t.value;
}

// The NewPGen header line, its sieve depth raised to pmax when this run
// has sieved on from that depth; every other field as it was. Anything
// after the header fields on its line (terms, which the walk reads) is
// left to the walk.
std::string newpgen_header(FILE* in, bool sieved) {
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t got = getline(&buffer, &capacity, in);
    std::string line = got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    free(buffer);
    rewind(in);
    size_t end = 0, colons = 0;
    while (end < line.size() && (colons < 4 || !isspace(static_cast<unsigned char>(line[end]))))
        if (line[end++] == ':') ++colons;
    line.resize(end);
    const size_t digits = line.find_first_not_of(" \t\r\n");
    const size_t digits_end = line.find_first_not_of("0123456789", digits);
    if (sieved && digits != std::string::npos && digits_end != digits && digits_end - digits < 20) {
        const uint64_t depth = strtoull(line.c_str() + digits, nullptr, 10);
        if (settings.pmin <= depth && settings.pmax > depth)
            line.replace(digits, digits_end - digits, std::to_string(settings.pmax));
    }
    return line + "\n";
}

[[noreturn]] void fail_write(const std::string& temp, int error) {
    file_remove(temp.c_str());
    search_fail(1, "%sCannot write remaining file `%s': %s\n", msg_prefix(), remaining_path, strerror(error));
}

void print_summary(const writer& w, const factor_table& t) {
    search_error("%sRemaining file `%s': %" PRIu64 " candidates read, %" PRIu64 " removed, %" PRIu64
                 " written; factor lines: %" PRIu64 " applied (%" PRIu64 " repeated), ignored %" PRIu64
                 " malformed, %" PRIu64 " false, %" PRIu64 " not in input\n",
                 msg_prefix(), remaining_path, w.read, w.removed, w.written, t.applied, t.repeated,
                 t.malformed.count, t.false_lines.count, t.outside.count);
    for (const ignored_kind* kind : {&t.malformed, &t.false_lines, &t.outside})
        for (const std::string& e : kind->examples)
            search_error("%s  ignored (%s), %s\n", msg_prefix(), kind->name, e.c_str());
}

// Writes the remaining file from the input (at its start, format and sign
// known) and the factors file; sieved: this run completed its range.
void write_remaining(FILE* in, bool sieved) {
    factor_table factors;
    load_factors(&factors);
    const std::string temp = std::string(remaining_path) + "." + std::to_string(getpid()) + ".tmp";
    if (temp.size() >= sizeof pending_temp) search_fail(1, "%sName too long: `%s'\n", msg_prefix(), remaining_path);
    FILE* out = file_open(temp.c_str(), "w");
    if (!out) fail_write(temp, errno);
    static bool registered = false;
    if (!registered) registered = atexit(remove_pending_temp) == 0;
    snprintf(pending_temp, sizeof pending_temp, "%s", temp.c_str());
    static char buffer[1 << 16];
    setvbuf(out, buffer, _IOFBF, sizeof buffer);
    writer w{out, &factors, params.input_format != 1};
    if (params.input_format == 1) fputs(newpgen_header(in, sieved).c_str(), out);
    const input_stop stop = input_walk(in, write_term, &w);
    if (ferror(in)) {
        file_remove(temp.c_str());
        search_fail(-140, "%sError reading input file `%s'\n", msg_prefix(), params.input_path);
    }
    if (stop.early) {
        // The lines the walk could not read go over unchanged: they may
        // hold candidates, and dropping them would lose work.
        if (stop.offset < 0 || fseek(in, stop.offset, SEEK_SET) != 0) {
            file_remove(temp.c_str());
            search_fail(1, "%sCannot copy the unread lines of input file `%s'\n", msg_prefix(), params.input_path);
        }
        char chunk[1 << 14];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) fwrite(chunk, 1, got, out);
        if (ferror(in)) {
            file_remove(temp.c_str());
            search_fail(-140, "%sError reading input file `%s'\n", msg_prefix(), params.input_path);
        }
        search_error("%sWarning: malformed line %u in input file `%s': it and the lines after it are copied to "
                     "the remaining file unchanged\n", msg_prefix(), stop.line, params.input_path);
    }
    fclose(in);
    bool at_path = false;
    if (const int error = file_replace(out, temp.c_str(), remaining_path, &at_path)) fail_write(temp, error);
    pending_temp[0] = '\0';
    count_outside(&factors);
    print_summary(w, factors);
}

FILE* open_input() {
    FILE* f = host_fopen(params.input_path, "r");
    if (!f) search_fail(-108, "%s: %s\n", params.input_path, strerror(errno));
    return f;
}

}  // namespace

void remaining_init() {
    if (remaining_apply_only) {
        if (!params.input_path || !params.factors_path || !remaining_path)
            search_fail(1, "%s--apply-only needs -i (input file), -f (factors file) and --remaining (remaining file)\n",
                        msg_prefix());
        FILE* in = open_input();
        input_ranges ranges;
        input_scan(in, &ranges);  // format, sign, and a well-formed file
        rewind(in);
        write_remaining(in, false);
        fflush(stdout);
        host_exit(0);
    }
    if (remaining_path && !params.input_path)
        search_fail(1, "%s--remaining needs an input file (-i)\n", msg_prefix());
}

void remaining_finish(bool complete) {
    if (!remaining_path || !params.input_path) return;
    if (!complete) {
        search_error("%sRange incomplete: remaining file `%s' not written\n", msg_prefix(), remaining_path);
        return;
    }
    write_remaining(open_input(), true);
}
