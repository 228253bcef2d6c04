// Kernel microbenchmark: cost of the big-step walk of proth_kernel and
// twin_kernel (one shift_mod and one odd-part test per prime and block of
// nstep exponents, six primes in lockstep) and of inverse_power_of_two, on
// batches of six primes near 10^12, 10^15 and just below 2^62.
//
// The kernels are linked alone: their sink counts the solutions, and the
// kernel parameters are defined here and set the way search
// initialisation derives them (k grid, nstep, nstart, start_power,
// start_bits).
#include <benchmark/benchmark.h>
#include <primesieve.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/arith_x87.h"
#include "kernels/kernels.h"
#if __has_include("kernels/group.h")
#include "kernels/avx2.h"
#include "kernels/avx512.h"
#include "kernels/cpu.h"
#include "kernels/group.h"
#include "kernels/plan.h"
#define BENCH_HAVE_GROUPS 1
#endif

kernel_params params;

// ---- the counting sink ----
// Solutions are counted and folded into a checksum so that the compiler
// cannot drop the kernel's tests; nothing is filtered or written.
static uint64_t solutions_seen = 0;
static uint64_t solution_hash = 0;

static void count_solution(void*, uint64_t p, uint64_t k, uint32_t n, int c) {
    ++solutions_seen;
    solution_hash = solution_hash * 31 + (p ^ (k << 20) ^ n ^ static_cast<uint64_t>(c));
}
static const solution_sink counting_sink{count_solution, nullptr};

// ---- search parameters as search initialisation sets them ----
struct bench_range {
    uint64_t kmin, kmax;
    uint32_t nmin, nmax;
    uint32_t modulus, modshift;
    int sign;
};

// Rounds k onto the residue grid, then derives nstep, nstart, start_power
// and start_bits for a run whose smallest prime is pmin.
static void bench_set_params(uint64_t pmin, const bench_range& r) {
    params = kernel_params{};
    params.kmin = r.modulus * (r.kmin / r.modulus) + r.modshift;
    params.kmax = r.modulus * (r.kmax / r.modulus) + r.modshift;
    params.nmin = r.nmin;
    params.nmax = r.nmax;
    params.search_sign = r.sign;
    params.use_alt = 0;

    // Smallest j >= 1 with kmax * 2^j >= pmin (kmax < pmin < 2^62, no wrap).
    uint32_t nstep = 1;
    while ((static_cast<unsigned __int128>(params.kmax) << nstep) < pmin) ++nstep;
    if (params.nmax - params.nmin + 1 < nstep) nstep = params.nmax - params.nmin + 1;
    params.nstep = nstep;
    params.nstart = nstep > 2 ? params.nmin + nstep * ((params.nmax - params.nmin) / nstep)
                              : params.nmin;

    uint32_t nstart = params.nstart;
    int top_bit = nstart < 2 ? 0 : 31 - __builtin_clz(nstart);
    if (top_bit <= 5) {
        params.start_power = 0;
        params.start_bits = top_bit;
    } else {
        uint32_t top6 = nstart >> (top_bit - 5);
        uint64_t power = 1ull << (64 - top6);
        params.start_power = power >= pmin ? 0 : power;
        params.start_bits = top_bit - 6;
    }
}

// Blocks of nstep exponents below the top one, as the figures count them.
static double bench_blocks() {
    return static_cast<double>(params.nmax - params.nmin) / params.nstep;
}

// ---- batches ----
// Each level holds batch_count consecutive batches of consecutive primes;
// the benchmarks cycle through them, so that the kernel's branches see
// varied residues as in a run rather than one batch over and over.
constexpr int batch_count = 16;

struct prime_level {
    const char* name;
    uint64_t pmin;        // the run's pmin: the level's smallest prime
    uint64_t primes[6 * batch_count];
    const uint64_t* batch(uint64_t i) const { return primes + 6 * (i % batch_count); }
};

static prime_level levels[3] = {{"1e12", 0, {}}, {"1e15", 0, {}}, {"2^62", 0, {}}};

static void bench_make_batches() {
    const uint64_t starts[2] = {1000000000000ull, 1000000000000000ull};
    for (int l = 0; l < 2; ++l) {
        primesieve::iterator it(starts[l]);
        for (uint64_t& p : levels[l].primes) p = it.next_prime();
        levels[l].pmin = levels[l].primes[0];
    }
    // The largest primes below 2^62, ascending.
    primesieve::iterator it(1ull << 62);
    for (int i = 6 * batch_count - 1; i >= 0; --i) levels[2].primes[i] = it.prev_prime();
    levels[2].pmin = levels[2].primes[0];
}

static bool quick = false;

static bench_range proth_range() {
    return {1201, 9999, 100, quick ? 200000u : 2000000u, 2, 1, 1};
}
static bench_range twin_range() {
    return {3, 9999, 100, quick ? 200000u : 2000000u, 6, 3, 1};
}

// The twin end-to-end workload's ranges (bench/run_e2e.py), to compare the
// kernel alone with the whole program on the same parameters.
static bench_range twin_e2e_range() {
    return {3, 99999, 1000, quick ? 100000u : 400000u, 6, 3, 1};
}

// ---- benchmarks ----
static void bench_proth(benchmark::State& state, int level) {
    set_fpu_mode();
    const prime_level& lv = levels[level];
    bench_set_params(lv.pmin, proth_range());
    uint64_t round = 0;
    for (auto _ : state) {
        proth_kernel(params, counting_sink, lv.batch(round++), 6);
        benchmark::ClobberMemory();
    }
    state.counters["nstep"] = params.nstep;
    state.counters["per_prime_block"] =
        benchmark::Counter(6 * bench_blocks(), benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

static void bench_twin(benchmark::State& state, int level) {
    set_fpu_mode();
    const prime_level& lv = levels[level];
    bench_set_params(lv.pmin, twin_range());
    uint64_t round = 0;
    for (auto _ : state) {
        twin_kernel(params, counting_sink, lv.batch(round++), 6);
        benchmark::ClobberMemory();
    }
    state.counters["nstep"] = params.nstep;
    state.counters["per_prime_block"] =
        benchmark::Counter(6 * bench_blocks(), benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

static void bench_twin_e2e(benchmark::State& state, int level) {
    set_fpu_mode();
    const prime_level& lv = levels[level];
    bench_set_params(lv.pmin, twin_e2e_range());
    uint64_t round = 0;
    for (auto _ : state) {
        twin_kernel(params, counting_sink, lv.batch(round++), 6);
        benchmark::ClobberMemory();
    }
    state.counters["nstep"] = params.nstep;
    state.counters["per_prime_block"] =
        benchmark::Counter(6 * bench_blocks(), benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

#ifdef BENCH_HAVE_GROUPS
// The vector group walks (AVX-512 or AVX2): eight batches (48 primes) per
// call, the path the batch hooks take when the processor has the
// extensions and nstep fits.
static void bench_group(benchmark::State& state, int level, bool twin, const walk_kernel* walk) {
    set_fpu_mode();
    const prime_level& lv = levels[level];
    bench_set_params(lv.pmin, twin ? twin_range() : proth_range());
    kernel_plan plan;
    plan.walk = walk;
    uint64_t round = 0;
    for (auto _ : state) {
        const uint64_t* group = lv.primes + group_primes * (round++ % (batch_count / group_batches));
        if (twin)
            twin_group(params, counting_sink, plan, group, group_batches, 6);
        else
            proth_group(params, counting_sink, plan, group, group_batches, 6);
        benchmark::ClobberMemory();
    }
    state.counters["nstep"] = params.nstep;
    state.counters["per_prime_block"] = benchmark::Counter(
        group_primes * bench_blocks(),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
#endif

static void bench_inverse(benchmark::State& state, int level) {
    set_fpu_mode();
    const prime_level& lv = levels[level];
    // nstart near 2,000,000 whatever the quick setting.
    bench_range r = proth_range();
    r.nmax = 2000000;
    bench_set_params(lv.pmin, r);
    uint64_t x[6];
    uint64_t round = 0;
    for (auto _ : state) {
        inverse_power_of_two(lv.batch(round++), params.nstart, params.start_power, params.start_bits, x);
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    state.counters["nstart"] = params.nstart;
    state.counters["per_prime"] = benchmark::Counter(
        6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- summary: ratios of figures measured in this run ----
class summary_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            for (const char* name : {"per_prime_block", "per_prime"}) {
                auto c = run.counters.find(name);
                if (c == run.counters.end()) continue;
                // The smallest of the repetitions: the least disturbed one.
                double ns = c->second.value * 1e9;
                auto old = figures.find(run.benchmark_name());
                if (old == figures.end() || ns < old->second) figures[run.benchmark_name()] = ns;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nns per prime per n-block (big-step loop), and ns per prime for the start power\n"
                    "(smallest of the repetitions)\n");
        std::printf("%-6s %12s %12s %10s %14s %14s\n", "p", "proth", "twin", "twin/proth",
                    "proth/p=1e12", "inverse_pow2");
        double base = find("proth_kernel/p=1e12");
        for (const prime_level& lv : levels) {
            std::string n = lv.name;
            double pr = find("proth_kernel/p=" + n), tw = find("twin_kernel/p=" + n);
            double inv = find("inverse_power_of_two/p=" + n);
            std::printf("%-6s %12.3f %12.3f %10.3f %14.3f %14.1f\n", lv.name, pr, tw,
                        pr > 0 ? tw / pr : 0.0, base > 0 ? pr / base : 0.0, inv);
        }
        for (const char* isa : {"avx512", "avx2"}) {
            const std::string tag = isa;
            if (find("proth_group_" + tag + "/p=1e12") <= 0) continue;
            std::printf("\n%s group walks (48 primes per call), ns per prime per n-block\n",
                        tag == "avx512" ? "AVX-512" : "AVX2");
            std::printf("%-6s %12s %12s %14s %14s\n", "p", "proth", "twin", "x87/vec proth",
                        "x87/vec twin");
            for (const prime_level& lv : levels) {
                std::string n = lv.name;
                double pg = find("proth_group_" + tag + "/p=" + n), tg = find("twin_group_" + tag + "/p=" + n);
                double pr = find("proth_kernel/p=" + n), tw = find("twin_kernel/p=" + n);
                std::printf("%-6s %12.3f %12.3f %14.3f %14.3f\n", lv.name, pg, tg,
                            pg > 0 ? pr / pg : 0.0, tg > 0 ? tw / tg : 0.0);
            }
        }
        std::printf("twin kernel on the twin end-to-end ranges (k 3..99999, n 1000..400000), "
                    "p=1e12: %.3f ns per prime per n-block\n",
                    find("twin_kernel_e2e_ranges/p=1e12"));
        std::printf("(counting sink saw %llu solutions, hash %016llx)\n",
                    static_cast<unsigned long long>(solutions_seen),
                    static_cast<unsigned long long>(solution_hash));
    }

private:
    double find(const std::string& prefix) const {
        for (const auto& [name, value] : figures)
            if (name.rfind(prefix, 0) == 0) return value;
        return 0;
    }
    std::map<std::string, double> figures;
};

// ---- machine facts ----
static std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

static std::string cpu_flags() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string w; words >> w;) flags.insert(w);
        std::string have;
        for (const char* f : {"avx2", "avx512f", "avx512ifma"})
            have += std::string(have.empty() ? "" : " ") + f + (flags.count(f) ? "=yes" : "=no");
        return have;
    }
    return "unknown";
}

int main(int argc, char** argv) {
    // --quick: short n range and short measuring time, for a smoke run.
    // Otherwise three repetitions by default (a later flag overrides it).
    static char min_time[] = "--benchmark_min_time=0.05";
    static char repetitions[] = "--benchmark_repetitions=3";
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    std::vector<char*> args = {argv[0], quick ? min_time : repetitions};
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") != 0) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());

    set_fpu_mode();
    bench_make_batches();
    benchmark::AddCustomContext("cpu_model", cpu_model());
    benchmark::AddCustomContext("cpu_flags", cpu_flags());
    benchmark::AddCustomContext("compiler", "g++ " __VERSION__);
    benchmark::AddCustomContext("n_range", quick ? "100..200000" : "100..2000000");

    for (int l = 0; l < 3; ++l)
        benchmark::RegisterBenchmark((std::string("proth_kernel/p=") + levels[l].name).c_str(),
                                     bench_proth, l);
    for (int l = 0; l < 3; ++l)
        benchmark::RegisterBenchmark((std::string("twin_kernel/p=") + levels[l].name).c_str(),
                                     bench_twin, l);
    benchmark::RegisterBenchmark("twin_kernel_e2e_ranges/p=1e12", bench_twin_e2e, 0);
#ifdef BENCH_HAVE_GROUPS
    const struct {
        const char* tag;
        const walk_kernel* walk;
        bool available;
    } walks[] = {{"avx512", &avx512_walk, cpu_features_read().avx512},
                 {"avx2", &avx2_walk, cpu_features_read().avx2}};
    for (const auto& w : walks) {
        if (!w.available) continue;
        for (int twin = 0; twin < 2; ++twin)
            for (int l = 0; l < 3; ++l)
                benchmark::RegisterBenchmark(
                    (std::string(twin ? "twin_group_" : "proth_group_") + w.tag + "/p=" + levels[l].name).c_str(),
                    bench_group, l, twin == 1, w.walk);
    }
#endif
    for (int l = 0; l < 3; ++l)
        benchmark::RegisterBenchmark(
            (std::string("inverse_power_of_two/p=") + levels[l].name).c_str(), bench_inverse, l);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
