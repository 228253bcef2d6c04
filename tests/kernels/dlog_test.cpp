// The discrete-log kernels (kernels/dlog.h) against brute force: for primes
// of every size up to 2^62 (with 2 of small order, p - 1 rich in 2, 3 and 5,
// and p just below 2^62; and composites, which a prime source limited by -Q
// hands on), k sets that include large k, k >= p and a multiple
// of p, classes of n that leave out residues, every sign, the kernels hand
// on exactly the (p, k, n, c) with p | k*2^n + c, n in range and in a kept
// class, in the walk's order. And the cost model's choice between them and
// the walk on the workloads around its boundary.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "kernels/cpu.h"
#include "kernels/dlog.h"
#include "kernels/dlog_cost.h"
#include "kernels/options.h"
#include "kernels/plan.h"
#include "record.h"
#include "ref.h"

namespace {

// Targets built by hand: every k with the classes whose r is kept by keep.
struct hand_targets {
    std::vector<dlog_k> ks;
    std::vector<dlog_class> classes;
    dlog_index index;
    dlog_targets t{};
    template <typename Keep>
    hand_targets(const std::vector<uint64_t>& k_list, uint32_t modulus, uint8_t signs, Keep keep) {
        for (uint64_t k : k_list) {
            dlog_k dk{k, (uint32_t)classes.size(), 0};
            for (uint32_t r = 0; r < modulus; r++)
                if (keep(k, r))
                    classes.push_back({(uint16_t)r, signs});
            dk.count = (uint32_t)classes.size() - dk.first;
            ks.push_back(dk);
        }
        t = {modulus, ks.data(), (uint32_t)ks.size(), classes.data(), classes.size(),
             classes.size() * (uint64_t)__builtin_popcount(signs), signs == 3, nullptr};
        dlog_make_index(t, index);
    }
};

uint64_t prime_from(uint64_t x, bool down, uint64_t step = 2) {
    x |= 1;
    while (!ref::is_prime(x)) x = down ? x - step : x + step;
    return x;
}

// The first prime p = 1 (mod m) at or above x.
uint64_t prime_one_mod(uint64_t x, uint64_t m) {
    x = x - x % m + m + 1;
    while (!ref::is_prime(x)) x += m;
    return x;
}

struct dlog_case {
    const char* name;
    std::vector<uint64_t> primes;
    int form;  // +1 Proth, -1 Riesel, 0 twin
    uint32_t nmin, nmax, modulus;
    bool sparse;  // leave out classes
    bool few_k = false;  // five k: the batch's powers go together
};

std::vector<dlog_case> cases() {
    const uint64_t top = 1ull << 62;
    std::vector<uint64_t> near_top, mid, rich, small_order, small;
    for (uint64_t p = top; near_top.size() < 6;) near_top.push_back(p = prime_from(p - 2, true));
    for (uint64_t p = 1000000000000ull; mid.size() < 6;) mid.push_back(p = prime_from(p + 2, false));
    for (uint64_t p = top - (1ull << 40); rich.size() < 6;) rich.push_back(p = prime_one_mod(p, 720));
    // p = 1 (mod 720720): every character refines the classes (modulo 48,
    // and modulo 45 with the 2-part wholly beyond them, where the twin
    // signs fall into different subclasses) into a longer stride.
    std::vector<uint64_t> richer;
    for (uint64_t p = 1000000000000ull; richer.size() < 6;) richer.push_back(p = prime_one_mod(p, 720720));
    // 2 has order 31, 61, 13, 17, 19 and 11 here.
    small_order = {2147483647ull, 2305843009213693951ull, 8191, 131071, 524287, 23};
    for (uint64_t p = 101; small.size() < 6;) small.push_back(p = prime_from(p + 2, false));
    // Three primes on each side of 2^50, where the vector products hand
    // over to the 64-bit ones.
    std::vector<uint64_t> near_2_50;
    for (uint64_t p = 1ull << 50; near_2_50.size() < 3;) near_2_50.push_back(p = prime_from(p - 2, true));
    for (uint64_t p = 1ull << 50; near_2_50.size() < 6;) near_2_50.push_back(p = prime_from(p + 2, false));
    // Composites free of small factors, as a prime source limited by -Q
    // hands on: the search must stay exact for them too.
    std::vector<uint64_t> composite;
    for (uint64_t a = 1000000, b = 3000000000ull; composite.size() < 6;) {
        a = prime_from(a + 2, false);
        b = prime_from(b + 2, false);
        composite.push_back(a * b);
    }
    return {
        {"proth_near_2_62", near_top, +1, 100, 5000, 720, false},
        {"riesel_near_2_62_sparse", near_top, -1, 1, 3000, 720, true},
        {"twin_near_2_62", near_top, 0, 50, 4000, 360, false},
        {"proth_1e12_sparse", mid, +1, 7, 6000, 48, true},
        {"riesel_near_2_50", near_2_50, -1, 20, 6000, 720, false},
        {"proth_few_k_1e12", mid, +1, 100, 20000, 240, false, true},
        {"twin_few_k_p_minus_1_richer", richer, 0, 10, 20000, 45, true, true},
        {"twin_near_2_50", near_2_50, 0, 20, 5000, 240, true},
        {"twin_p_minus_1_rich", rich, 0, 100, 5000, 720, true},
        {"riesel_p_minus_1_rich", rich, -1, 2, 4000, 720, false},
        {"proth_p_minus_1_richer", richer, +1, 3, 20000, 48, false},
        {"twin_p_minus_1_richer", richer, 0, 10, 20000, 45, true},
        {"proth_small_order", small_order, +1, 3, 3000, 720, false},
        {"twin_small_order", small_order, 0, 1, 2500, 16, true},
        {"riesel_small_p", small, -1, 3, 2000, 1, false},
        {"twin_small_p", small, 0, 10, 900, 240, false},
        {"proth_composite", composite, +1, 5, 4000, 720, false},
        {"twin_composite", composite, 0, 5, 3000, 720, true},
    };
}

class DlogKernel : public testing::TestWithParam<dlog_case> {};

TEST_P(DlogKernel, EqualsBruteForce) {
    const dlog_case& dc = GetParam();
    std::mt19937_64 rng(std::hash<std::string>{}(dc.name));
    const std::vector<int> signs = dc.form == 0 ? std::vector<int>{-1, 1} : std::vector<int>{dc.form};
    // Sparse: drop the classes r = 0 (mod 3), and for k = 1 (mod 4) those
    // with r = 1 (mod 4) too.
    const bool sparse = dc.sparse;
    auto keep = [sparse](uint64_t k, uint32_t r) { return !sparse || (r % 3 != 0 && (k % 4 != 1 || r % 4 != 1)); };
    // k: small ones, ones with a chosen solution at each prime (p-sized, so
    // the kernels' arithmetic sees full residues), k >= p and k = p.
    std::vector<uint64_t> ks = dc.few_k ? std::vector<uint64_t>{1201} : std::vector<uint64_t>{1, 3, 5, 1201};
    for (size_t at = 0; at < (dc.few_k ? 3 : dc.primes.size()); at++) {
        const uint64_t p = dc.primes[at];
        for (int c : dc.few_k ? std::vector<int>{signs[0]} : signs) {
            // -c/2^n for an n of a kept class.
            uint64_t k;
            uint32_t n = dc.nmin + (uint32_t)(rng() % (dc.nmax - dc.nmin + 1));
            while (k = ref::mulmod(c > 0 ? p - 1 : 1, ref::inv_pow2(n, p), p), !keep(k, n % dc.modulus))
                n = n < dc.nmax ? n + 1 : dc.nmin;
            ks.push_back(k);
        }
    }
    if (!dc.few_k) ks.push_back(dc.primes[0] + 3);
    ks.push_back(dc.primes[1]);
    std::sort(ks.begin(), ks.end());
    ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
    hand_targets ht(ks, dc.modulus, dc.form == 0 ? 3 : (dc.form > 0 ? 2 : 1), keep);

    kernel_params k{};
    k.nmin = dc.nmin;
    k.nmax = dc.nmax;
    k.nstep = 7;
    k.nstart = dc.nmin + 7 * ((dc.nmax - dc.nmin) / 7);
    k.search_sign = dc.form == 0 ? 1 : dc.form;
    k.dlog = &ht.t;

    // The portable kernels and those this processor picks (the AVX2 ones
    // on x86-64 with AVX2: the same output).
    six_prime_kernel picked_proth, picked_twin;
    dlog_pick(cpu_features_read(), picked_proth, picked_twin);
    const six_prime_kernel variants[] = {dc.form == 0 ? dlog_twin : dlog_proth,
                                         dc.form == 0 ? picked_twin : picked_proth};
    for (int v = 0; v < 2; v++)
    for (int live : {6, 4}) {
        recorded.clear();
        std::vector<solution> want;
        for (size_t at = 0; at + 6 <= dc.primes.size(); at += 6) {
            uint64_t batch[6];
            for (int i = 0; i < 6; i++) batch[i] = dc.primes[at + (i < live ? i : live - 1)];
            variants[v](k, recording_sink, batch, live);
            // The walk's order: blocks of nstep from nstart down, then the
            // batch slot, then the larger n (then k and c, for k >= p).
            std::vector<std::tuple<uint32_t, int, int64_t, uint64_t, int, solution>> order;
            for (int i = 0; i < live; i++) {
                const uint64_t p = batch[i];
                for (uint32_t n = dc.nmin; n <= dc.nmax; n++)
                    for (uint64_t kk : ks)
                        for (int c : signs)
                            if (ref::divides(p, kk, n, c) && keep(kk, n % dc.modulus)) {
                                const uint32_t block = n >= k.nstart ? 0 : (k.nstart - n + 6) / 7;
                                order.push_back({block, i, -(int64_t)n, kk, c, solution{p, kk, n, c}});
                            }
            }
            std::sort(order.begin(), order.end());
            for (const auto& o : order) want.push_back(std::get<5>(o));
        }
        EXPECT_GE(want.size(), dc.few_k ? 3 : (size_t)live * signs.size()) << "the case has solutions";
        EXPECT_EQ(recorded, want) << dc.name << " live " << live << (v ? " (picked kernels)" : " (portable)");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DlogKernel, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<dlog_case>& i) { return std::string(i.param.name); });

// The cost model's choice on the workloads around its boundary.
struct choice_case {
    const char* name;
    dlog_workload w;
    walk_family walk;
    bool dlog;
};

TEST(DlogCost, ChoosesTheFasterSearch) {
    // Class counts as the search set-up finds them (k 1201: 108 of 720
    // classes; the ten k 1201..1219: 1053 of 360).
    const choice_case table[] = {
        {"one k, n to 2e6", {1, 108, 720, 1999901, 30, false}, walk_family::avx2, true},
        {"ten k, n to 2e6", {10, 1053, 360, 1999901, 27, false}, walk_family::avx2, true},
        {"one k, n to 2e6, six-prime walk", {1, 108, 720, 1999901, 30, false}, walk_family::six_prime, true},
        {"one twin k, n to 2e6", {1, 160, 720, 1999901, 30, true}, walk_family::avx2, true},
        {"one k, n to 20000", {1, 108, 720, 19901, 30, false}, walk_family::avx2, false},
        {"one k, n to 1000", {1, 108, 720, 901, 30, false}, walk_family::six_prime, false},
        {"W1: 4,400 k", {4400, 4400 * 100, 720, 1999901, 27, false}, walk_family::avx2, false},
        {"W2: 50,000 k", {50000, 50000ull * 100, 720, 99001, 34, false}, walk_family::avx2, false},
        {"256 k, n to 2e6", {256, 256 * 60, 360, 1999901, 22, false}, walk_family::avx2, false},
    };
    for (const choice_case& c : table) {
        const dlog_estimate e = dlog_estimate_costs(c.w, c.walk);
        EXPECT_EQ(dlog_preferred(e), c.dlog) << c.name << ": dlog " << e.dlog_ns << " ns, walk " << e.walk_ns;
    }
}

TEST(DlogCost, BoundaryInNRange) {
    // For one k the choice flips once as the n range grows: the walk below
    // some length, the discrete-log search above, and never back.
    bool seen_dlog = false;
    uint64_t flip = 0;
    for (uint64_t n = 100; n <= 4000000; n += n / 8) {
        const bool d = dlog_preferred(dlog_estimate_costs({1, 108, 720, n, 30, false}, walk_family::avx2));
        if (d && !seen_dlog) flip = n;
        EXPECT_TRUE(d || !seen_dlog) << "back to the walk at n range " << n;
        seen_dlog |= d;
    }
    EXPECT_TRUE(seen_dlog);
    EXPECT_GT(flip, 1000u);
    EXPECT_LT(flip, 1000000u);
}

// The plan never asks for targets of a search with more k than auto weighs.
TEST(DlogPlan, ManyKNeverMakeTargets) {
    kernel_params k{};
    k.nmin = 100;
    k.nmax = 2000000;
    k.nstep = 27;
    k.k_count = dlog_auto_max_k + 1;
    static bool asked;
    asked = false;
    k.make_dlog_targets = [](void*) -> const dlog_targets* {
        asked = true;
        return nullptr;
    };
    setenv("SIEVE_KERNEL", "auto", 1);
    kernel_plan plan;
    plan_kernels(plan, k, device_options{});
    EXPECT_FALSE(asked);
    EXPECT_EQ(plan.dlog, nullptr);
    unsetenv("SIEVE_KERNEL");
}

}  // namespace
