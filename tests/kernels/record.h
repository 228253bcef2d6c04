// The solutions a test records: what the kernels hand to the recording
// sink, or what the search's candidate check hands to the factor report.
#pragma once
#include <cstdint>
#include <ostream>
#include <tuple>
#include <vector>

#include "kernels/kernels.h"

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

inline std::vector<solution> recorded;

// The sink of the kernel tests: records every solution, in order.
inline void record_solution(void*, uint64_t p, uint64_t k, uint32_t n, int c) { recorded.push_back({p, k, n, c}); }
inline const solution_sink recording_sink{record_solution, nullptr};
