// The remaining file: reads the factors file, checks every line as a true
// divisor of its candidate, then walks the input file once more and
// streams the terms that no true line eliminates, in the input's format,
// to a new version of the file (util/replacement.h: a temporary file in
// the same folder, renamed into place), so that a killed run leaves either
// no file or the previous one under the name. --apply-only does the same without sieving. A failure to write it
// at the end of a run is reported and handed back as the run's status, so
// that the driver still prints the count line and the statistics.
#include "files/remaining.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/codec.h"
#include "files/factor_lines.h"
#include "files/input_identity.h"
#include "files/remaining_depth.h"
#include "files/term_lines.h"
#include "host/host.h"
#include "platform/file.h"
#include "platform/same_file.h"
#include "util/message.h"
#include "util/replacement.h"

namespace {

constexpr int max_examples = 3;  // ignored lines shown verbatim, per kind

// What writing the remaining file reads: its options, the run's parameters
// and form, and the first prime the run sieved.
struct job {
    const remaining_options& options;
    search_params& params;
    const form_desc& form;
    uint64_t pmin;
    const codec& format;  // the input's codec, which writes the remaining file
};

// The temporary file while it is written: a run that ends on an error
// (a changed input file, say) removes it on the way out.
char pending_temp[4096];

void remove_pending_temp() {
    if (pending_temp[0]) file_remove(pending_temp);
}

// The input file's contents when the run started, before its first pass
// read them: the remaining file is made from the file as it is at the end,
// so a file that differs then holds candidates the run may never have
// sieved (known: false when the file could not be read at the start; the
// scan then ends the run).
struct start_contents {
    bool known = false;
    input_identity id{0, 0};
};
start_contents input_at_start;

void record_input_at_start(const search_params& params) {
    FILE* f = host_fopen(params.input_path, "r");
    if (!f) return;
    input_at_start.id = input_identity_read(f, params.input_path);
    input_at_start.known = !ferror(f);
    fclose(f);
}

// True when the input (read from its start, then rewound) no longer has
// the contents it had when the run started.
bool input_changed(const search_params& params, FILE* in) {
    if (!input_at_start.known) return false;
    const input_identity now = input_identity_read(in, params.input_path);
    const bool read_error = ferror(in);
    rewind(in);  // also clears the error flag; the walk that follows reports one again
    return read_error || now.contents != input_at_start.id.contents;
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

// False, after the message, when the file cannot be read.
bool load_factors(const job& j, factor_table* t) {
    const search_params& params = j.params;
    FILE* f = host_fopen(params.factors_path, "r");
    if (!f) {
        search_error("Cannot open factors file `%s': %s\n", params.factors_path, strerror(errno));
        return false;
    }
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
        } else if (!j.format.sign_matches(params, fl.c)) {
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
    if (error) {
        search_error("Error reading factors file `%s'\n", params.factors_path);
        return false;
    }
    std::sort(t->lines.begin(), t->lines.end(), [](const elimination& a, const elimination& b) {
        if (a.k != b.k || a.n != b.n) return key_less(a, b);
        return a.p != b.p ? a.p < b.p : a.minus < b.minus;
    });
    for (size_t i = 1; i < t->lines.size(); ++i) {
        const elimination &a = t->lines[i - 1], &b = t->lines[i];
        if (a.k == b.k && a.n == b.n && a.p == b.p && a.minus == b.minus) ++t->repeated;
    }
    return true;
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
        char text[factor_line_size];
        format_factor_line(text, sizeof text, e->p, e->k, e->n, e->minus ? -1 : 1);
        t->outside.add(e->line, text);
    }
}

struct writer {
    FILE* out;
    factor_table* factors;
    const search_params& params;
    const codec& format;
    term_writer state;
    uint64_t read = 0, removed = 0, written = 0;
};

void write_term(void* context, const input_entry& t) {
    auto* w = static_cast<writer*>(context);
    ++w->read;
    if (t.block_start) w->state.pending_header = true;
    if (eliminate(w->factors, t.k, t.n)) {
        ++w->removed;
        return;
    }
    ++w->written;
    w->format.write_term(w->out, w->params, t, w->state);
}

// Whether the sieve met every candidate of the input: each one in this
// run's k range on its grid and its n range (nmin <= n < nmax: a factor at
// nmax itself is never reported), and no malformed line that ended the
// terms the sieve read (the lines after it were never sieved).
struct coverage {
    bool covered = true;
    bool early = false;  // a malformed line at `line` ended the terms
    uint32_t line = 0;
    uint64_t k = 0;  // the first candidate outside the ranges
    uint32_t n = 0;
};

struct coverage_walk {
    const search_params& params;
    coverage c;
};

void cover_term(void* context, const input_entry& t) {
    auto* walk = static_cast<coverage_walk*>(context);
    const search_params& params = walk->params;
    coverage* c = &walk->c;
    if (!c->covered) return;
    if (t.k >= params.kmin && t.k <= params.kmax && t.k % params.modulus == params.modshift &&
        t.n >= params.nmin && t.n < params.nmax)
        return;
    *c = {false, false, 0, t.k, t.n};
}

// One walk over the input (then rewound).
coverage input_coverage(search_params& params, const form_desc& form, FILE* in) {
    coverage_walk walk{params, {}};
    const input_stop stop = input_walk(in, params, form, cover_term, &walk);
    if (stop.early && walk.c.covered) walk.c = {false, true, stop.line, 0, 0};
    rewind(in);
    return walk.c;
}

// The header with its sieve depth raised to sieved_to when the rule of
// remaining_depth allows it; when it does not, one line on standard error
// says why the recorded depth stays. An input that changed during the run
// keeps its depth: its candidates are those of the file as it is now,
// which the run may not have read. Every other field is kept.
std::string raise_depth(const job& j, FILE* in, std::string line, uint64_t sieved_to, bool changed) {
    const search_params& params = j.params;
    const char* remaining_path = j.options.path;
    const size_t digits = line.find_first_not_of(" \t");
    const size_t digits_end = line.find_first_not_of("0123456789", digits);
    if (digits == std::string::npos || digits_end == digits || digits_end - digits >= 20) return line;
    const uint64_t recorded = strtoull(line.c_str() + digits, nullptr, 10);
    if (changed) {
        search_error("Remaining file `%s': sieve depth %" PRIu64 " kept: the input file `%s' changed during the "
                     "run\n", remaining_path, recorded, params.input_path);
        return line;
    }
    // The walk over the file is only needed when nothing else keeps the depth.
    coverage c;
    const bool may_rise = sieved_to > recorded && j.pmin <= recorded;
    if (may_rise) c = input_coverage(j.params, j.form, in);
    const depth_decision d = remaining_depth(recorded, j.pmin, sieved_to, may_rise && c.covered);
    const char* name = remaining_path;
    switch (d.outcome) {
        case depth_outcome::raised:
            line.replace(digits, digits_end - digits, std::to_string(d.depth));
            break;
        case depth_outcome::nothing_sieved:
            break;
        case depth_outcome::already_deeper:
            search_error("Remaining file `%s': sieve depth %" PRIu64 " kept: it is not below %" PRIu64 ", where this run "
                         "ended\n", name, recorded, sieved_to);
            break;
        case depth_outcome::gap:
            search_error("Remaining file `%s': sieve depth %" PRIu64 " kept: this run started above it, at pmin "
                         "%" PRIu64 ", so the primes in between were not sieved\n", name, recorded,
                         j.pmin);
            break;
        case depth_outcome::not_covered:
            if (c.early)
                search_error("Remaining file `%s': sieve depth %" PRIu64 " kept: the input file's lines from line %u "
                             "on were not sieved\n", name, recorded, c.line);
            else
                search_error("Remaining file `%s': sieve depth %" PRIu64 " kept: the candidate k=%" PRIu64 " n=%u lies outside "
                             "this run's ranges %" PRIu64 " <= k <= %" PRIu64 ", %u <= n < %u\n", name, recorded,
                             c.k, c.n, params.kmin, params.kmax, params.nmin, params.nmax);
            break;
    }
    return line;
}

// Removes the temporary file and reports that the remaining file cannot
// be written; returns the run's status.
int fail_write(const char* remaining_path, file_replacement& out, int error) {
    out.abandon();
    pending_temp[0] = '\0';
    search_error("Cannot write remaining file `%s': %s\n", remaining_path, strerror(error));
    return 1;
}

int fail_input_read(const search_params& params, file_replacement& out) {
    out.abandon();
    pending_temp[0] = '\0';
    search_error("Error reading input file `%s'\n", params.input_path);
    return -140;
}

void print_summary(const char* remaining_path, const writer& w, const factor_table& t) {
    search_error("Remaining file `%s': %" PRIu64 " candidates read, %" PRIu64 " removed, %" PRIu64
                 " written; factor lines: %" PRIu64 " applied (%" PRIu64 " repeated), ignored %" PRIu64
                 " malformed, %" PRIu64 " false, %" PRIu64 " not in input\n",
                 remaining_path, w.read, w.removed, w.written, t.applied, t.repeated,
                 t.malformed.count, t.false_lines.count, t.outside.count);
    for (const ignored_kind* kind : {&t.malformed, &t.false_lines, &t.outside})
        for (const std::string& e : kind->examples)
            search_error("  ignored (%s), %s\n", kind->name, e.c_str());
}

// Opens the temporary file the remaining file is written to and names it
// for removal at exit until it takes the remaining file's place; false
// (errno set) when it cannot be opened.
bool open_temp(file_replacement& out) {
    if (!out.open()) return false;
    static bool registered = false;
    if (!registered) registered = atexit(remove_pending_temp) == 0;
    snprintf(pending_temp, sizeof pending_temp, "%s", out.temp_name());
    static char buffer[1 << 16];
    setvbuf(out.file(), buffer, _IOFBF, sizeof buffer);
    return true;
}

// Copies the input's lines from the malformed one that ended the walk on
// unchanged: they may hold candidates, and dropping them would lose work.
// Returns 0, or the status the run must end with after the message (the
// temporary file is then closed and removed).
int copy_unread_lines(const search_params& params, FILE* in, file_replacement& out, const input_stop& stop) {
    if (stop.offset < 0 || fseek(in, stop.offset, SEEK_SET) != 0) {
        out.abandon();
        pending_temp[0] = '\0';
        search_error("Cannot copy the unread lines of input file `%s'\n", params.input_path);
        return 1;
    }
    char chunk[1 << 14];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) fwrite(chunk, 1, got, out.file());
    if (ferror(in)) return fail_input_read(params, out);
    search_error("Warning: malformed line %u in input file `%s': it and the lines after it are copied to "
                 "the remaining file unchanged\n", stop.line, params.input_path);
    return 0;
}

// Writes the remaining file from the input (at its start, format and sign
// known) and the factors file, for a run that sieved every prime of
// pmin <= p < sieved_to (0: nothing was sieved). Returns 0, or the status
// the run must end with after the message (the file is then left as it
// was). The caller closes the input.
int write_remaining(const job& j, FILE* in, uint64_t sieved_to) {
    search_params& params = j.params;
    const char* remaining_path = j.options.path;
    factor_table factors;
    if (!load_factors(j, &factors)) return 1;
    file_replacement out(remaining_path);
    if (strlen(out.temp_name()) >= sizeof pending_temp) {
        search_error("Name too long: `%s'\n", remaining_path);
        return 1;
    }
    // Every true factor line still removes its candidate, whatever the
    // file now holds; only what the file claims beyond that must not be
    // taken from this run.
    const bool changed = sieved_to != 0 && input_changed(params, in);
    if (changed)
        search_error("Warning: input file `%s' changed during the run: the remaining file is written from its "
                     "present contents, and candidates it did not hold at the start were not sieved\n",
                     params.input_path);
    // The header first: deciding its depth may take a walk over the input.
    std::string header;
    if (j.format.depth_header) header = raise_depth(j, in, j.format.depth_header(in), sieved_to, changed) + "\n";
    if (!open_temp(out)) return fail_write(remaining_path, out, errno);
    writer w{out.file(), &factors, params, j.format, {}};
    fputs(header.c_str(), out.file());
    const input_stop stop = j.format.walk(in, params, write_term, &w);
    if (ferror(in)) return fail_input_read(params, out);
    if (j.format.write_empty && w.written == 0 && !stop.early) j.format.write_empty(out.file(), params);  // readable, as holding nothing
    if (stop.early)
        if (const int status = copy_unread_lines(params, in, out, stop)) return status;
    bool at_path = false;
    if (const int error = out.commit(&at_path)) return fail_write(remaining_path, out, error);
    pending_temp[0] = '\0';
    count_outside(&factors);
    print_summary(remaining_path, w, factors);
    return 0;
}

FILE* open_input(const search_params& params) {
    FILE* f = host_fopen(params.input_path, "r");
    if (!f) search_fail(-108, "%s: %s\n", params.input_path, strerror(errno));
    return f;
}

// A remaining file written over the factors file or the input file would
// destroy what it is made from: refused before anything is read or sieved.
void refuse_same_file(const char* remaining_path, const search_params& params, const form_desc& form) {
    const char* factors = params.factors_path ? params.factors_path : form.factors_name;
    if (same_file(remaining_path, factors))
        search_fail(1, "Remaining file `%s' is the factors file `%s': give --remaining another file name\n",
                    remaining_path, factors);
    if (same_file(remaining_path, params.input_path))
        search_fail(1, "Remaining file `%s' is the input file `%s': give --remaining another file name\n",
                    remaining_path, params.input_path);
}

}  // namespace

void remaining_init(const remaining_options& options, search_params& params, const form_desc& form) {
    const char* remaining_path = options.path;
    if (options.apply_only) {
        if (!params.input_path || !params.factors_path || !remaining_path)
            search_fail(1, "--apply-only needs -i (input file), -f (factors file) and --remaining (remaining file)\n");
        refuse_same_file(remaining_path, params, form);
        FILE* in = open_input(params);
        input_ranges ranges;
        input_scan(in, params, form, &ranges);  // format, sign, and a well-formed file
        rewind(in);
        // Nothing was sieved: the first prime is not read.
        const int status = write_remaining(job{options, params, form, 0, input_codec(params, form)}, in, 0);
        fclose(in);
        fflush(stdout);
        host_exit(status);
    }
    if (remaining_path && !params.input_path)
        search_fail(1, "--remaining needs an input file (-i)\n");
    if (!remaining_path) return;
    refuse_same_file(remaining_path, params, form);
    record_input_at_start(params);
}

int remaining_finish(const remaining_options& options, search_params& params, const form_desc& form, uint64_t pmin,
                     bool complete, uint64_t reached) {
    const char* remaining_path = options.path;
    if (!remaining_path || !params.input_path) return 0;
    if (!complete) {
        search_error("Range incomplete: remaining file `%s' not written\n", remaining_path);
        return 0;
    }
    FILE* in = host_fopen(params.input_path, "r");
    if (!in) {
        search_error("%s: %s\n", params.input_path, strerror(errno));
        return -108;
    }
    const int status = write_remaining(job{options, params, form, pmin, input_codec(params, form)}, in, reached);
    fclose(in);
    return status;
}
