// The candidates still standing: a bitmap of eliminated candidates beside
// the candidate table, and their count.
#include "files/standing.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/factor_lines.h"
#include "platform/file.h"
#include "util/xalloc.h"

namespace {

// Each mark is checked against the candidate table, sets one bit in a lazily made row and raises
// the eliminated count. If its prime is not yet below the settled point, it also enters a map of
// provisional eliminations. The count at a point is then the candidates minus the eliminated plus
// the provisional entries left once settling has dropped the smaller primes. standing_init must
// run first, since without its row array marks are ignored.
constexpr size_t settle_minimum = 1 << 14;

// The point only moves forward; a lower p drops nothing. With 10000 entries left the next query
// comes at 20000, with 5000 at the minimum, 16384.
void settle(candidates_standing& s, uint64_t p) {
    if (p > s.settled) {
        s.settled = p;
        std::erase_if(s.unsettled, [p](const auto& e) { return e.second < p; });
    }
    // Asked again once as many more are kept: a constant cost per mark.
    s.settle_at = 2 * s.unsettled.size() > settle_minimum ? 2 * s.unsettled.size() : settle_minimum;
}

void mark(candidates_standing& s, uint64_t k, uint32_t n, uint64_t p, bool kept) {
    if (!s.rows) return;
    const search_params& params = *s.params;
    if (n < params.nmin || n > params.nmax || k % params.modulus != params.modshift) return;
    const uint64_t q = k / params.modulus;
    // Checked before the subtraction below, which would otherwise wrap and index outside the row.
    if (q < params.kindex_base || q > params.kindex_top) return;
    const uint64_t i = q - params.kindex_base;
    const uint64_t r = n - params.nmin;
    const uint8_t bit = static_cast<uint8_t>(1u << (i & 7));
    if (!(params.candidate_table[r][i >> 3] & bit)) return;
    if (!s.rows[r]) {
        s.rows[r] = static_cast<uint8_t*>(xmalloc(s.row_bytes, "the table of candidates standing"));
        memset(s.rows[r], 0, s.row_bytes);
    }
    // Unique per candidate, because i stays below row_bytes * 8.
    const uint64_t key = r * s.row_bytes * 8 + i;
    if (s.rows[r][i >> 3] & bit) {
        // Eliminated before: a smaller prime moves its elimination down.
        const auto e = s.unsettled.find(key);
        // No entry means the elimination is already final, so a smaller prime changes nothing.
        if (e != s.unsettled.end() && p < e->second) e->second = p;
        return;
    }
    s.rows[r][i >> 3] |= bit;
    ++s.eliminated;
    // Without an entry the candidate counts as gone at every point asked from now on.
    if (!kept || p < s.settled) return;
    s.unsettled.emplace(key, p);
    if (s.unsettled.size() >= s.settle_at && s.position) settle(s, s.position());
}

}  // namespace

void standing_init(candidates_standing& s, const search_params& params) {
    s.params = &params;
    if (!params.candidate_table) return;
    s.row_count = static_cast<uint64_t>(params.nmax) - params.nmin + 1;
    // Bits rounded up to whole bytes: a span of 0 to 8 is 9 bits, and (8 + 8) / 8 gives 2 bytes.
    s.row_bytes = (params.kindex_top - params.kindex_base + 8) / 8;
    s.candidates = 0;
    for (uint64_t r = 0; r < s.row_count; ++r)
        for (uint64_t b = 0; b < s.row_bytes; ++b)
            s.candidates += static_cast<unsigned>(__builtin_popcount(params.candidate_table[r][b]));
    s.rows = static_cast<uint8_t**>(xmalloc(s.row_count * sizeof(uint8_t*), "the table of candidates standing"));
    for (uint64_t r = 0; r < s.row_count; ++r) s.rows[r] = nullptr;
    s.eliminated = 0;
    s.unsettled.clear();
    s.settled = 0;
    s.settle_at = settle_minimum;
}

void standing_set_position(candidates_standing& s, uint64_t (*fn)()) { s.position = fn; }

void standing_mark(candidates_standing& s, uint64_t k, uint32_t n, uint64_t p) { mark(s, k, n, p, true); }

void standing_seed(candidates_standing& s, const char* factors_name, bool twin, uint64_t pmin, uint64_t pmax) {
    if (!s.rows) return;
    FILE* f = file_open(factors_name, "r");  // as the factors file was opened
    if (!f) return;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t got;
    while ((got = getline(&line, &capacity, f)) >= 0) {
        factor_line fl;
        if (!factor_line_parse(line, static_cast<size_t>(got), &fl)) continue;
        // Half-open range: a factor equal to pmin counts, one equal to pmax does not.
        if (fl.p < pmin || fl.p >= pmax) continue;
        if (!twin && fl.c != s.params->search_sign) continue;
        // Factors are reported for n < nmax only.
        if (fl.n >= s.params->nmax || !factor_line_true(fl)) continue;
        // The work of earlier runs counts as done below any point.
        mark(s, fl.k, fl.n, fl.p, false);
    }
    // getline reuses and grows this one buffer, so it is freed once, after the loop.
    free(line);
    fclose(f);
}

// The row array itself stays, so marking can go on afterwards and makes rows anew.
void standing_clear(candidates_standing& s) {
    if (!s.rows) return;
    for (uint64_t r = 0; r < s.row_count; ++r) {
        free(s.rows[r]);
        s.rows[r] = nullptr;
    }
    s.eliminated = 0;
    s.unsettled.clear();
}

uint64_t standing_left_at(candidates_standing& s, uint64_t p) {
    // With entries at primes 120 and 150, p = 130 drops the first and adds the second back as
    // still standing.
    settle(s, p);
    // The eliminations kept are those by no prime below p.
    return s.candidates - s.eliminated + s.unsettled.size();
}

void standing_fini(candidates_standing& s) {
    standing_clear(s);
    s.unsettled = {};
    free(s.rows);
    // Null again, so later marks return early and a second call frees nothing twice.
    s.rows = nullptr;
}
