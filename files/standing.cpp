// The candidates still standing: a bitmap of eliminated candidates beside
// the candidate table, and their count.
#include "files/standing.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "driver/settings.h"
#include "files/factor_lines.h"
#include "platform/file.h"
#include "search/form.h"
#include "search/params.h"
#include "util/xalloc.h"

namespace {

uint8_t** rows = nullptr;  // one per n of the table, null until used
uint64_t row_count = 0, row_bytes = 0;
uint64_t candidates = 0;  // set bits of the candidate table
uint64_t eliminated = 0;  // set bits of rows

// Candidates (row * row bits + bit) eliminated by a prime at or above
// settled, with the smallest prime that eliminated them: every result
// below settled is in, so an elimination below it is final.
std::unordered_map<uint64_t, uint64_t> unsettled;
uint64_t settled = 0;
size_t settle_at = 0;  // unsettled's size at which position is asked
uint64_t (*position)() = nullptr;
constexpr size_t settle_minimum = 1 << 14;

void settle(uint64_t p) {
    if (p > settled) {
        settled = p;
        std::erase_if(unsettled, [p](const auto& e) { return e.second < p; });
    }
    // Asked again once as many more are kept: a constant cost per mark.
    settle_at = 2 * unsettled.size() > settle_minimum ? 2 * unsettled.size() : settle_minimum;
}

void mark(uint64_t k, uint32_t n, uint64_t p, bool kept) {
    if (!rows || n < params.nmin || n > params.nmax || k % params.modulus != params.modshift) return;
    const uint64_t q = k / params.modulus;
    if (q < params.kindex_base || q > params.kindex_top) return;
    const uint64_t i = q - params.kindex_base;
    const uint64_t r = n - params.nmin;
    const uint8_t bit = static_cast<uint8_t>(1u << (i & 7));
    if (!(params.candidate_table[r][i >> 3] & bit)) return;
    if (!rows[r]) {
        rows[r] = static_cast<uint8_t*>(xmalloc(row_bytes, "the table of candidates standing"));
        memset(rows[r], 0, row_bytes);
    }
    const uint64_t key = r * row_bytes * 8 + i;
    if (rows[r][i >> 3] & bit) {
        // Eliminated before: a smaller prime moves its elimination down.
        const auto e = unsettled.find(key);
        if (e != unsettled.end() && p < e->second) e->second = p;
        return;
    }
    rows[r][i >> 3] |= bit;
    ++eliminated;
    if (!kept || p < settled) return;
    unsettled.emplace(key, p);
    if (unsettled.size() >= settle_at && position) settle(position());
}

}  // namespace

void standing_init() {
    if (!params.candidate_table) return;
    row_count = static_cast<uint64_t>(params.nmax) - params.nmin + 1;
    row_bytes = (params.kindex_top - params.kindex_base + 8) / 8;
    candidates = 0;
    for (uint64_t r = 0; r < row_count; ++r)
        for (uint64_t b = 0; b < row_bytes; ++b)
            candidates += static_cast<unsigned>(__builtin_popcount(params.candidate_table[r][b]));
    rows = static_cast<uint8_t**>(xmalloc(row_count * sizeof(uint8_t*), "the table of candidates standing"));
    for (uint64_t r = 0; r < row_count; ++r) rows[r] = nullptr;
    eliminated = 0;
    unsettled.clear();
    settled = 0;
    settle_at = settle_minimum;
}

void standing_set_position(uint64_t (*fn)()) { position = fn; }

void standing_mark(uint64_t k, uint32_t n, uint64_t p) { mark(k, n, p, true); }

void standing_seed(const char* factors_name) {
    if (!rows) return;
    FILE* f = file_open(factors_name, "r");  // as the factors file was opened
    if (!f) return;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t got;
    while ((got = getline(&line, &capacity, f)) >= 0) {
        factor_line fl;
        if (!factor_line_parse(line, static_cast<size_t>(got), &fl)) continue;
        if (fl.p < settings.pmin || fl.p >= settings.pmax) continue;
        if (!form.twin && fl.c != params.search_sign) continue;
        // Factors are reported for n < nmax only.
        if (fl.n >= params.nmax || !factor_line_true(fl)) continue;
        // The work of earlier runs counts as done below any point.
        mark(fl.k, fl.n, fl.p, false);
    }
    free(line);
    fclose(f);
}

void standing_clear() {
    if (!rows) return;
    for (uint64_t r = 0; r < row_count; ++r) {
        free(rows[r]);
        rows[r] = nullptr;
    }
    eliminated = 0;
    unsettled.clear();
}

uint64_t standing_left_at(uint64_t p) {
    settle(p);
    // The eliminations kept are those by no prime below p.
    return candidates - eliminated + unsettled.size();
}

void standing_fini() {
    standing_clear();
    unsettled = {};
    free(rows);
    rows = nullptr;
}
