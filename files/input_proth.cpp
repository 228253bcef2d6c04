// Input files of the Proth/Riesel form. ABCD: blocks of one k, a header
// "ABCD k*2^$a+1 [n]" (or -1) followed by lines holding the differences to
// the next n. NewPGen: a header "number:P:c:2:type" followed by "k n" lines.
// The scanning pass detects the format, takes the sign of the form from
// the file and finds its ranges; the reading pass marks its terms in the
// candidate table. Both walk the terms the same way (input_walk), so they
// agree on where a file ends.
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "files/input.h"
#include "files/input_common.h"
#include "files/input_header.h"
#include "search/params.h"

namespace {

struct abcd_header {
    input_number k, n;
    char sign;
    uint32_t line;  // where it starts
    uint32_t end;   // its last line (a blank in the pattern may span lines)
};

// "ABCD %lu*2^$a%c1 [%lu]", starting on line; h->end is set also when it
// does not match (where the stream stopped). The closing bracket is not
// needed: the rest of the line is skipped.
bool read_abcd_header(FILE* f, uint32_t line, abcd_header* h) {
    header_reader r{f, line};
    h->line = line;
    header_text(r, "ABCD ");
    header_number(r, &h->k);
    header_text(r, "*2^$a");
    header_char(r, &h->sign);
    header_text(r, "1 [");
    const bool got = header_number(r, &h->n);
    header_text(r, "]");
    h->end = r.line;
    return got;
}

// "%lu:P:%*c:2:%ld": the sieve depth and the type. The type only has to be
// one of the four; one that does not fit 64 bits is none of them.
struct newpgen_fields {
    input_number depth;
    long type;
    uint32_t end;  // the header's last line
};

bool read_newpgen_header(FILE* f, newpgen_fields* h, uint32_t line = 1) {
    header_reader r{f, line};
    input_number type;
    char ignored;
    header_number(r, &h->depth);
    header_text(r, ":P:");
    header_char(r, &ignored);
    header_text(r, ":2:");
    if (!header_number(r, &type)) return false;
    h->type = type.too_large || type.value > LONG_MAX ? 0
              : type.negative                         ? -static_cast<long>(type.value)
                                                      : static_cast<long>(type.value);
    h->end = r.line;
    return true;
}

// Every header's sign must be + or -, and the same in the whole file: the
// first header's sets the form.
void check_sign(uint32_t line, char sign, bool first) {
    if (sign != '+' && sign != '-') input_fail_sign(line, false);
    const int c = sign == '+' ? 1 : -1;
    if (first) params.search_sign = c;
    else if (c != params.search_sign) input_fail_sign(line, true);
}

// The terms of an ABCD file whose first header h has been read (the
// stream is on its last line). The walk counts lines as it goes, those
// within a header too, so that a malformed line can be named without
// asking the stream where it is.
template <class Sink>
input_stop abcd_walk(FILE* f, abcd_header h, Sink& sink, input_progress progress) {
    check_sign(h.line, h.sign, true);
    if (progress == input_progress::scan) printf("Scanning ABCD file...\n");
    if (progress == input_progress::read) printf("Reading ABCD file.\n");
    fflush(stdout);
    input_skip_line(f);
    uint32_t line = h.end + 1;  // the line the stream is on
    for (;;) {
        // A k or n that does not fit its field is no term of this program:
        // held at the top, an n would ask for a table of 2^32 rows, and a
        // k would be written back to a remaining file as another k.
        const uint64_t k = input_field(h.k, "k", UINT64_MAX);
        uint32_t n = static_cast<uint32_t>(input_field(h.n, "n", UINT32_MAX));
        sink(input_entry{k, n, n, true, h.line});
        int c;
        for (;;) {
            c = getc_unlocked(f);
            if (c == '\n') ++line;
            if (c == '\n' || c == '\r') continue;  // empty lines, in both passes
            if (!input_is_digit(c)) break;
            const uint64_t next = input_add(n, input_term_value(f, c));
            if (next > UINT32_MAX) input_fail_n(line);
            n = static_cast<uint32_t>(next);
            sink(input_entry{k, n, n, false, line});
            ++line;
        }
        if (c != EOF) ungetc(c, f);
        if (progress == input_progress::read && input_progress_due(k)) {
            printf("\rRead K=%" PRIu64 "\r", k);
            fflush(stdout);
        }
        // White space in front of a header is allowed.
        c = input_skip_space(f, &line);
        if (c == EOF) return {};
        ungetc(c, f);
        if (!read_abcd_header(f, line, &h)) return ferror(f) ? input_stop{} : input_stop_line(f, line);
        check_sign(h.line, h.sign, false);
        input_skip_line(f);
        line = h.end + 1;
        if (progress == input_progress::scan && input_progress_due(h.k.value)) {
            printf("\rFound K=%" PRIu64 "\r", h.k.value);
            fflush(stdout);
        }
    }
}

bool first_abcd_header(FILE* f, abcd_header* h) { return read_abcd_header(f, 1, h); }

// Marks the term (k, n) when it lies in the ranges. The row bit of k is
// (k - kmin) / M; a k off the residue grid has no bit of its own (it would
// land on a neighbour's) and is skipped like any other term out of range.
struct abcd_store {
    uint32_t count = 0;  // every term read counts
    void operator()(const input_entry& t) {
        ++count;
        if (t.k < params.kmin || t.k > params.kmax) return;
        const uint64_t offset = t.k - params.kmin;
        if (offset % params.modulus != 0) return;
        input_store(offset / params.modulus, t.n);
    }
};

// A bad header: when the file is of the twin form (a twin ABCD header with
// equal exponents, or a twin NewPGen header of type 3), the failure says
// which program reads it.
[[noreturn]] void fail_header(FILE* f) {
    rewind(f);
    uint64_t e1, e2, a;
    const int got = fscanf(f, "ABCD (6*$a+3)*2^%" SCNu64 "+1 & (6*$a+3)*2^%" SCNu64 "-1 [%" SCNu64 "]", &e1, &e2, &a);
    bool twin = got == 3 && e1 == e2;
    if (!twin) {
        rewind(f);
        uint64_t number;
        char type;
        twin = fscanf(f, "%" SCNu64 ":T:%*c:2:%c", &number, &type) == 2 && type == '3';
    }
    if (twin) input_fail_other_form("twin", "k*2^n-1 and k*2^n+1", "gemlok");
    input_fail_header();
}

// The NewPGen header, read again; the type was checked by the scan.
// Returns its last line.
uint32_t newpgen_header(FILE* f) {
    newpgen_fields h;
    if (!read_newpgen_header(f, &h)) input_fail_header();
    return h.end;
}

}  // namespace

bool input_scan(FILE* f, input_ranges* out) {
    input_scan_ranges found;
    abcd_header h;
    if (first_abcd_header(f, &h)) {
        params.input_format = 2;
        abcd_walk(f, h, found, input_progress::scan);
        return input_scan_done(f, found, out);
    }
    // Not ABCD: the NewPGen attempt goes on where the first one stopped.
    newpgen_fields nh;
    if (!read_newpgen_header(f, &nh, h.end) || !input_newpgen_proth_type(nh.type)) {
        // A header that could not be read (a folder, an I/O error) is a
        // read error, not a malformed header.
        if (ferror(f)) input_fail_read();
        fail_header(f);
    }
    input_field(nh.depth, "the sieve depth", UINT64_MAX);
    params.input_format = 1;
    params.search_sign = static_cast<int8_t>(nh.type & 0xff);  // 1, 257: +1; -1, 255: -1
    input_newpgen_walk(f, found, nh.end);
    return input_scan_done(f, found, out);
}

void input_read(FILE* f) {
    if (params.input_format == 1) {
        input_newpgen_read(f, newpgen_header(f));
        return;
    }
    abcd_header h;
    if (!first_abcd_header(f, &h)) fail_header(f);
    abcd_store store;
    const input_stop stop = abcd_walk(f, h, store, input_progress::read);
    input_abcd_done(f, store.count, stop);
}

uint64_t input_depth(FILE* f) {
    newpgen_fields h;
    if (!read_newpgen_header(f, &h) || !input_newpgen_proth_type(h.type)) return 0;
    // A depth that does not fit records none here; the scan refuses the file.
    return h.depth.negative || h.depth.too_large ? 0 : h.depth.value;
}

input_stop input_walk(FILE* f, input_sink sink, void* context) {
    input_pointer_sink to{sink, context};
    if (params.input_format == 1) return input_newpgen_walk(f, to, newpgen_header(f));
    abcd_header h;
    if (!first_abcd_header(f, &h)) input_fail_header();
    return abcd_walk(f, h, to, input_progress::none);
}
