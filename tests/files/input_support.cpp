// Test support for the input-file passes (see input_support.h): the
// search parameters a test sets, generated files and the runs of both
// passes over them.
#include "tests/files/input_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "files/codec.h"

// The passes get this path through test_params.input_path, and read_line puts the same string into
// the expected message.
const char* const test_input_path = "terms.txt";
// Shared by every helper here. A test calls input_reset first to set the modulus, since
// input_prepare divides by it. input_prepare then fills in the ranges and the table pointer that
// the reading pass, table_terms and in_ranges depend on.
search_params test_params;

// The name alone does not decide: a codec that does not read test_form is passed over even when
// its name matches. The result is null when none fits.
const codec* test_codec(const char* name) {
    for (const codec* c : codec_table)
        if (codec_reads(*c, test_form) && strcmp(c->name, name) == 0) return c;
    return nullptr;
}

const char* test_format() { return input_codec(test_params, test_form).name; }

namespace {

// Trial division by odd numbers up to the square root; bound itself is excluded. 2 is left out
// because k*2^n + 1 and k*2^n - 1 are odd for every n above 0.
std::vector<uint32_t> odd_primes_below(uint32_t bound) {
    std::vector<uint32_t> primes;
    for (uint32_t p = 3; p < bound; p += 2) {
        bool prime = true;
        for (uint32_t q = 3; q * q <= p; q += 2)
            if (p % q == 0) prime = false;
        if (prime) primes.push_back(p);
    }
    return primes;
}

// (k mod p) * (2^n mod p) + c is divisible by p.
bool divides(uint64_t p, uint64_t k_mod, uint64_t pow_mod, int c) {
    // For c = -1 this adds p - 1 instead of subtracting 1, so a zero product cannot wrap below
    // zero. With p = 5, k = 3, n = 1: 6 + 4 = 10, so 5 divides 3*2 - 1. Both residues are below a
    // 32-bit p, so the sum fits in 64 bits.
    return (k_mod * pow_mod + (c > 0 ? 1 : p - 1)) % p == 0;
}

// Pointers into the buffers of table_bytes; they go stale when those rows are replaced, so the two
// are rebuilt together.
std::vector<uint8_t*> table_rows;
std::vector<std::vector<uint8_t>> table_bytes;

struct text_cookie {
    std::string text;
    size_t at = 0;
};

ssize_t cookie_read(void* c, char* buf, size_t size) {
    auto* t = static_cast<text_cookie*>(c);
    // Returning 0 here would mean a normal end of file; -1 makes stdio set the stream's error flag
    // once the text is used up.
    if (t->at >= t->text.size()) return -1;  // the read error
    size_t n = std::min(size, t->text.size() - t->at);
    memcpy(buf, t->text.data() + t->at, n);
    t->at += n;
    return static_cast<ssize_t>(n);
}

int cookie_close(void*) { return 0; }

// One failing stream at a time; static, so that a death test's child that
// ends without closing it leaves no leak behind.
text_cookie failing_cookie;

}  // namespace

term_set gen_terms(uint64_t kmin, uint64_t kmax, uint32_t nmin, uint32_t nmax, uint32_t m, uint32_t s,
                   int sign, uint32_t bound) {
    const std::vector<uint32_t> primes = odd_primes_below(bound);
    // pow2[j][n - nmin] = 2^n mod primes[j]
    std::vector<std::vector<uint64_t>> pow2(primes.size());
    for (size_t j = 0; j < primes.size(); ++j) {
        uint64_t r = 1;
        // Brings r to 2^nmin mod p; the next loop stores r before doubling it, so entry 0 belongs
        // to nmin.
        for (uint32_t n = 0; n < nmin; ++n) r = r * 2 % primes[j];
        for (uint32_t n = nmin; n <= nmax; ++n, r = r * 2 % primes[j]) pow2[j].push_back(r);
    }
    term_set terms;
    // Starts at the grid point in kmin's block of m, which can lie below kmin. With m = 6, s = 3,
    // kmin = 23 it starts at 21, which is skipped, and 27 comes next.
    for (uint64_t k = kmin - kmin % m + s; k <= kmax; k += m) {
        if (k < kmin) continue;
        for (uint32_t n = nmin; n <= nmax; ++n) {
            bool survives = true;
            for (size_t j = 0; j < primes.size() && survives; ++j) {
                const uint64_t p = primes[j], km = k % p, pm = pow2[j][n - nmin];
                // A twin needs both numbers free of p. The loop stops at the first prime that
                // divides.
                survives = sign == 0 ? !divides(p, km, pm, -1) && !divides(p, km, pm, 1) : !divides(p, km, pm, sign);
            }
            if (survives) terms.insert({k, n});
        }
    }
    return terms;
}

std::string write_proth_abcd(const term_set& terms, char sign) {
    std::string out;
    char line[128];
    uint64_t block_k = 0;
    uint32_t last_n = 0;
    bool first = true;
    for (const input_term& t : terms) {  // ordered by k, then n
        // The flag opens the first block even when its k is 0, the initial value of block_k.
        if (first || t.k != block_k) {
            snprintf(line, sizeof line, "ABCD %lu*2^$a%c1 [%u]\n", t.k, sign, t.n);
            block_k = t.k;
            first = false;
        } else {
            // Later lines hold the step from the previous n: 10, 13, 20 become [10] in the header,
            // then 3 and 7.
            snprintf(line, sizeof line, "%u\n", t.n - last_n);
        }
        last_n = t.n;
        out += line;
    }
    return out;
}

std::string write_twin_abcd(const term_set& terms) {
    std::map<uint32_t, std::vector<uint64_t>> blocks;  // n -> ascending a
    // The set is ordered by k, so each n receives its a values already ascending and the
    // differences below cannot wrap. k = 21 gives a = 3, and 6*3 + 3 = 21.
    for (const input_term& t : terms) blocks[t.n].push_back((t.k - 3) / 6);
    std::string out;
    char line[128];
    for (const auto& [n, as] : blocks) {
        snprintf(line, sizeof line, "ABCD (6*$a+3)*2^%u+1 & (6*$a+3)*2^%u-1 [%lu]\n", n, n, as[0]);
        out += line;
        for (size_t i = 1; i < as.size(); ++i) {
            snprintf(line, sizeof line, "%lu\n", as[i] - as[i - 1]);
            out += line;
        }
    }
    return out;
}

std::string write_newpgen(const term_set& terms, char letter, const std::string& type) {
    std::vector<input_term> by_n(terms.begin(), terms.end());
    std::sort(by_n.begin(), by_n.end(),
              [](const input_term& a, const input_term& b) { return a.n != b.n ? a.n < b.n : a.k < b.k; });
    std::string out = std::string("1000000007:") + letter + ":1:2:" + type + "\n";
    char line[64];
    for (const input_term& t : by_n) {
        snprintf(line, sizeof line, "%lu %u\n", t.k, t.n);
        out += line;
    }
    return out;
}

void input_reset(uint32_t m, uint32_t s) {
    // Also drops the old candidate_table pointer, whose storage is cleared below.
    test_params = search_params{};
    test_params.modulus = m;
    test_params.modshift = s;
    test_params.input_path = test_input_path;
    table_rows.clear();
    table_bytes.clear();
}

void input_prepare(const input_ranges& file, const input_options& o) {
    // An option can only narrow the file's range. An absent lower bound is 0, which max ignores;
    // upper bounds need the explicit test for 0.
    test_params.kmin = std::max(o.kmin, file.kmin);
    test_params.kmax = o.kmax == 0 || o.kmax > file.kmax ? file.kmax : o.kmax;
    test_params.nmin = std::max(o.nmin, file.nmin);
    // The file's largest n plus one, kept from wrapping when the file holds
    // n = 2^32 - 1.
    const uint64_t file_top = std::min<uint64_t>(uint64_t{file.nmax} + 1, UINT32_MAX);
    // With a largest file n of 100 the top becomes 101: an option of 101 is kept, and 102 or 0
    // gives 101.
    test_params.nmax = o.nmax == 0 || o.nmax > file_top ? static_cast<uint32_t>(file_top) : o.nmax;
    const uint64_t m = test_params.modulus, s = test_params.modshift;
    // Rounding goes by block index and can move a bound either way: with m = 6, s = 3, a kmin of
    // 23 becomes 21 and a kmax of 20 becomes 21.
    test_params.kindex_base = test_params.kmin / m;
    test_params.kindex_top = test_params.kmax / m;
    test_params.kmin = m * test_params.kindex_base + s;
    test_params.kmax = m * test_params.kindex_top + s;
    // One bit per index, both ends included, rounded up to whole bytes: a difference of 8 means 9
    // bits, and 16 / 8 = 2 bytes.
    const size_t row_bytes = (test_params.kindex_top - test_params.kindex_base + 8) / 8;
    table_bytes.assign(test_params.nmax - test_params.nmin + 1, std::vector<uint8_t>(row_bytes, 0));
    table_rows.clear();
    // Must follow the assign above, which replaces the buffers these pointers refer to.
    for (auto& row : table_bytes) table_rows.push_back(row.data());
    test_params.candidate_table = table_rows.data();
}

term_set table_terms() {
    term_set found;
    const uint64_t bits = test_params.kindex_top - test_params.kindex_base + 1;
    for (size_t row = 0; row < table_bytes.size(); ++row) {
        // Bits past the last index of a row must stay clear as well.
        for (uint64_t i = 0; i < table_bytes[row].size() * 8; ++i) {
            // Bits count from the lowest of each byte, so index 10 is bit 2 of byte 1.
            if (!(table_bytes[row][i >> 3] >> (i & 7) & 1)) continue;
            // A stray bit is reported but the loop goes on, and its term still enters the result.
            EXPECT_LT(i, bits) << "bit past the row's last index set in row " << row;
            found.insert({test_params.modulus * (test_params.kindex_base + i) + test_params.modshift,
                          static_cast<uint32_t>(test_params.nmin + row)});
        }
    }
    return found;
}

// Needs input_prepare first: kmin is then a grid point, so a distance from it divisible by the
// modulus means k is on the grid.
term_set in_ranges(const term_set& terms) {
    term_set kept;
    for (const input_term& t : terms)
        if (t.k >= test_params.kmin && t.k <= test_params.kmax && t.n >= test_params.nmin && t.n <= test_params.nmax &&
            (t.k - test_params.kmin) % test_params.modulus == 0)
            kept.insert(t);
    return kept;
}

FILE* text_file(const std::string& text) {
    FILE* f = tmpfile();
    if (!f) abort();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return f;
}

FILE* failing_file(const std::string& text) {
    cookie_io_functions_t io{};
    io.read = cookie_read;
    io.close = cookie_close;
    // Replacing the whole cookie also puts the read position back to 0, so an earlier failing
    // stream must no longer be in use.
    failing_cookie = text_cookie{text};
    return fopencookie(&failing_cookie, "r", io);
}

// The table can only be sized once the scan has delivered the ranges, and it must exist before the
// reading pass sets bits in it. Each capture is collected before the next starts, as googletest
// allows one stdout capture at a time.
pass_output run_passes(const std::string& text, const input_options& o) {
    pass_output out;
    FILE* f = text_file(text);
    testing::internal::CaptureStdout();
    input_scan(f, test_params, test_form, &out.ranges);
    out.scan_out = testing::internal::GetCapturedStdout();
    rewind(f);
    input_prepare(out.ranges, o);
    testing::internal::CaptureStdout();
    input_read(f, test_params, test_form);  // closes f
    out.read_out = testing::internal::GetCapturedStdout();
    out.stored = table_terms();
    return out;
}

void scan_and_read(const std::string& text, const input_options& o) {
    FILE* f = text_file(text);
    input_ranges r{};
    input_scan(f, test_params, test_form, &r);
    rewind(f);
    input_prepare(r, o);
    input_read(f, test_params, test_form);  // closes f
}

void scan_text(const std::string& text) {
    input_ranges r;
    input_scan(text_file(text), test_params, test_form, &r);
}

void read_text(const std::string& text, const input_ranges& table_ranges) {
    // Empty options leave the given ranges in force, apart from the grid rounding and the extra n
    // at the top.
    input_prepare(table_ranges, {});
    input_read(text_file(text), test_params, test_form);
}

void stdout_to_capture() {
    fflush(stdout);
    fflush(stderr);
    // This has to come before descriptor 2 is redirected, or standard output would follow it to
    // /dev/null. The flushes send text buffered earlier to its old destination.
    dup2(2, 1);  // standard output into the capture
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);  // and standard error out of it
    close(null);
}

void drop_stdout() {
    // Text buffered before this call still reaches the old output.
    fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
}

input_ranges ranges_of(const term_set& terms) {
    // Starts from inverted extremes so that the first term sets all four fields; an empty set
    // returns them unchanged, with each minimum above its maximum.
    input_ranges r{UINT64_MAX, 0, UINT32_MAX, 0};
    for (const input_term& t : terms) {
        r.kmin = std::min(r.kmin, t.k);
        r.kmax = std::max(r.kmax, t.k);
        r.nmin = std::min(r.nmin, t.n);
        r.nmax = std::max(r.nmax, t.n);
    }
    return r;
}

void expect_ranges(const input_ranges& got, const input_ranges& want) {
    EXPECT_EQ(got.kmin, want.kmin);
    EXPECT_EQ(got.kmax, want.kmax);
    EXPECT_EQ(got.nmin, want.nmin);
    EXPECT_EQ(got.nmax, want.nmax);
}

std::string read_line(const char* format_name, size_t count) {
    return "Read " + std::to_string(count) + " terms from " + format_name + " format input file `" +
           test_input_path + "'\n";
}
