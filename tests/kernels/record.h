// The solutions a test stub records: what the kernels hand to the candidate
// check, or what the candidate check hands to the factor report.
#pragma once
#include <cstdint>
#include <ostream>
#include <tuple>
#include <vector>

struct solution {
    uint64_t p, k;
    uint32_t n;
    int c;
    auto key() const { return std::tie(p, k, n, c); }
    bool operator==(const solution& o) const { return key() == o.key(); }
    bool operator<(const solution& o) const { return key() < o.key(); }
};

inline std::ostream& operator<<(std::ostream& os, const solution& s) {
    return os << "(" << s.p << ", " << s.k << ", " << s.n << ", " << (s.c > 0 ? "+1" : "-1") << ")";
}

extern std::vector<solution> recorded;
