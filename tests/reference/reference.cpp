// sieve_reference: brute-force list of the factor lines that marlok and
// gemlok must write for a given range, used by the end-to-end tests as an
// independent oracle. It shares no code with the programs: the primes of the
// range come from a plain segmented sieve by the odd primes below 2^16 and a
// Miller-Rabin test, and for every prime p and every n the one k below p with
// p | k*2^n+c is computed directly in 128-bit modular arithmetic; the
// reporting rules (residue grid, k and n range, a candidate other than p
// itself, no odd prime factor below 2^15) are applied here from scratch.
// Segments of the range are shared out among threads; the output does not
// depend on their number.
//
// Options, as the programs take them: -p pmin, -P pmax, -k kmin, -K kmax,
// -n nmin, -N nmax, -M modulus, -s modshift, -R (Riesel: c = -1), and
//   --twin      the twin form: c = -1 and c = +1, each member tested alone
//               (defaults M = 6, s = 3 instead of 2 and 1);
//   --odd-only  report odd k only, for runs whose algorithm finds no even k;
//   --direct    compute 2^-n mod p from scratch for every n (square and
//               multiply, then a modular inverse) instead of halving the
//               residue from one n to the next: slow, for checking the
//               incremental walk on small ranges.
// Output: the factor lines "p | k*2^n+c" on standard output, ordered by p,
// then n, then c. Errors: one line on standard error, exit status 1.
#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

typedef unsigned __int128 u128;

[[noreturn]] void fail(const char* text)
{
    fprintf(stderr, "sieve_reference: %s\n", text);
    exit(1);
}

// ---------------------------------------------------------------- numbers

// The number syntax of the programs: strtoul base 0, then one optional
// suffix: k m g t p (2^10 .. 2^50), K M G T P (10^3 .. 10^15), eX (times
// 10^X) or bX (times 2^X). Returns false for malformed or overflowing text.
bool parse_number(const char* text, uint64_t& out)
{
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(text, &end, 0);
    if (errno != 0 || end == text)
        return false;
    u128 value = v;
    const u128 limit = (u128)1 << 64;
    auto scale = [&](u128 factor, unsigned times) {
        for (unsigned i = 0; i < times; i++) {
            value *= factor;
            if (value >= limit)
                return false;
        }
        return true;
    };
    if (*end != '\0') {
        char c = *end++;
        const char* binary = strchr("kmgtp", c);
        const char* decimal = strchr("KMGTP", c);
        if (c != '\0' && binary) {
            if (*end != '\0' || !scale(1024, (unsigned)(binary - "kmgtp") + 1))
                return false;
        } else if (c != '\0' && decimal) {
            if (*end != '\0' || !scale(1000, (unsigned)(decimal - "KMGTP") + 1))
                return false;
        } else if (c == 'e' || c == 'E' || c == 'b' || c == 'B') {
            char* e_end = nullptr;
            errno = 0;
            unsigned long long e = strtoull(end, &e_end, 0);
            if (errno != 0 || e_end == end || *e_end != '\0' || e > 200)
                return false;
            if (!scale((c == 'e' || c == 'E') ? 10 : 2, (unsigned)e))
                return false;
        } else {
            return false;
        }
    }
    out = (uint64_t)value;
    return true;
}

uint64_t number_option(const char* name, const char* text, uint64_t lo, uint64_t hi)
{
    uint64_t v = 0;
    if (!parse_number(text, v) || v < lo || v > hi) {
        fprintf(stderr, "sieve_reference: bad value `%s' for %s\n", text, name);
        exit(1);
    }
    return v;
}

// floor(log2 x) for x >= 2, 0 below.
unsigned lg(uint64_t x)
{
    unsigned l = 0;
    while (x >= 2) {
        x >>= 1;
        l++;
    }
    return l;
}

// --------------------------------------------------- modular arithmetic

uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t m)
{
    return (uint64_t)((u128)a * b % m);
}

uint64_t pow_mod(uint64_t base, uint64_t e, uint64_t m)
{
    uint64_t result = 1 % m;
    base %= m;
    while (e != 0) {
        if (e & 1)
            result = mul_mod(result, base, m);
        base = mul_mod(base, base, m);
        e >>= 1;
    }
    return result;
}

// a^-1 mod m by the extended Euclidean algorithm; gcd(a, m) = 1 required.
uint64_t inverse_mod(uint64_t a, uint64_t m)
{
    __int128 r0 = m, r1 = a % m, t0 = 0, t1 = 1;
    while (r1 != 0) {
        __int128 q = r0 / r1;
        __int128 r2 = r0 - q * r1;
        r0 = r1;
        r1 = r2;
        __int128 t2 = t0 - q * t1;
        t0 = t1;
        t1 = t2;
    }
    if (r0 != 1)
        fail("internal error: no inverse");
    if (t0 < 0)
        t0 += m;
    return (uint64_t)t0;
}

// One strong-probable-prime round of Miller-Rabin for odd n > 2.
bool strong_probable_prime(uint64_t n, uint64_t base)
{
    base %= n;
    if (base == 0)
        return true;
    uint64_t d = n - 1;
    unsigned r = 0;
    while ((d & 1) == 0) {
        d >>= 1;
        r++;
    }
    uint64_t x = pow_mod(base, d, n);
    if (x == 1 || x == n - 1)
        return true;
    for (unsigned i = 1; i < r; i++) {
        x = mul_mod(x, x, n);
        if (x == n - 1)
            return true;
    }
    return false;
}

// Deterministic for every 64-bit n: the first twelve primes as bases.
bool is_prime(uint64_t n)
{
    static const uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    if (n < 2)
        return false;
    for (uint64_t b : bases) {
        if (n == b)
            return true;
        if (n % b == 0)
            return false;
    }
    for (uint64_t b : bases)
        if (!strong_probable_prime(n, b))
            return false;
    return true;
}

// Odd primes below limit, by a plain sieve of Eratosthenes.
std::vector<uint32_t> odd_primes_below(uint32_t limit)
{
    std::vector<char> composite(limit, 0);
    std::vector<uint32_t> primes;
    for (uint32_t i = 3; i < limit; i += 2) {
        if (composite[i])
            continue;
        primes.push_back(i);
        for (uint64_t j = (uint64_t)i * i; j < limit; j += 2 * i)
            composite[j] = 1;
    }
    return primes;
}

// ------------------------------------------------------------- the search

struct settings {
    uint64_t pmin = 0, pmax = 0, kmin = 0, kmax = 0;
    uint32_t nmin = 0, nmax = 0, modulus = 0, modshift = 0;
    bool twin = false, riesel = false, odd_only = false, direct = false;
};

settings opt;
uint64_t kmin_grid, kmax_grid;           // the k range rounded onto the grid
std::vector<uint32_t> small_primes;      // odd primes below 2^15
std::vector<uint16_t> small_pow_table;   // 2^n mod q, row n - nmin, column q
bool have_small_pow_table = false;

uint32_t small_pow2(uint32_t n, size_t qi)
{
    if (have_small_pow_table)
        return small_pow_table[(size_t)(n - opt.nmin) * small_primes.size() + qi];
    uint32_t q = small_primes[qi];
    return (uint32_t)pow_mod(2, n % (q - 1), q);
}

void build_small_pow_table()
{
    const size_t rows = (size_t)opt.nmax - opt.nmin;  // n from nmin to nmax - 1
    const size_t cols = small_primes.size();
    if (rows == 0 || rows * cols > ((size_t)1 << 24))
        return;
    small_pow_table.resize(rows * cols);
    for (size_t qi = 0; qi < cols; qi++) {
        uint32_t q = small_primes[qi];
        uint32_t v = (uint32_t)pow_mod(2, opt.nmin % (q - 1), q);
        for (size_t r = 0; r < rows; r++) {
            small_pow_table[r * cols + qi] = (uint16_t)v;
            v = v * 2 % q;
        }
    }
    have_small_pow_table = true;
}

// True when some odd prime q < 2^15 divides k*2^n + c (the candidate itself
// being such a prime included).
bool has_small_factor(uint64_t k, uint32_t n, int c)
{
    for (size_t qi = 0; qi < small_primes.size(); qi++) {
        uint32_t q = small_primes[qi];
        uint64_t v = (k % q) * small_pow2(n, qi) + (c > 0 ? 1 : q - 1);
        if (v % q == 0)
            return true;
    }
    return false;
}

struct factor {
    uint64_t p, k;
    uint32_t n;
    int c;
};

// A candidate equal to p itself is prime, so p is no factor to report.
bool is_the_prime(uint64_t p, uint64_t k, uint32_t n, int c)
{
    return n < 64 && ((u128)k << n) + (u128)(__int128)c == (u128)p;
}

bool reportable(uint64_t p, uint64_t k, uint32_t n, int c)
{
    if (k < kmin_grid || k > kmax_grid)
        return false;
    if (k % opt.modulus != opt.modshift)
        return false;
    if (opt.odd_only && (k & 1) == 0)
        return false;
    if (is_the_prime(p, k, n, c))
        return false;
    return !has_small_factor(k, n, c);
}

// Every reportable factor of the primes ps[0 .. count-1] (count <= lanes),
// for c = +1 (PLUS) and/or c = -1 (MINUS). The primes walk the n range side
// by side only so that their independent halvings overlap in the processor;
// each is searched on its own.
const int lanes = 8;

template <bool PLUS, bool MINUS>
void search_primes(const uint64_t* ps, int count, std::vector<factor>& out)
{
    const uint32_t nmin = opt.nmin, nmax = opt.nmax;
    const bool direct = opt.direct;
    const uint64_t kmin = kmin_grid, kspan = kmax_grid - kmin_grid;
    uint64_t p[lanes], half_p[lanes], x[lanes];  // x = 2^-n mod p
    for (int i = 0; i < lanes; i++) {
        p[i] = ps[i < count ? i : 0];
        half_p[i] = (p[i] >> 1) + 1;  // (x + p)/2 = (x >> 1) + half_p for odd x
        x[i] = inverse_mod(pow_mod(2, nmin, p[i]), p[i]);
    }
    for (uint32_t n = nmin; n < nmax; n++) {
        if (n != nmin && direct) {
            for (int i = 0; i < lanes; i++)
                x[i] = inverse_mod(pow_mod(2, n, p[i]), p[i]);
        } else if (n != nmin) {
            for (int i = 0; i < lanes; i++)
                x[i] = (x[i] >> 1) + (half_p[i] & (0 - (x[i] & 1)));  // x/2 mod p
        }
        bool hit = false;
        for (int i = 0; i < lanes; i++) {
            if (MINUS)
                hit |= x[i] - kmin <= kspan;          // k = 2^-n
            if (PLUS)
                hit |= p[i] - x[i] - kmin <= kspan;   // k = -2^-n
        }
        if (!hit)
            continue;
        for (int i = 0; i < count; i++) {
            if (MINUS && x[i] - kmin <= kspan && reportable(p[i], x[i], n, -1))
                out.push_back({p[i], x[i], n, -1});
            if (PLUS && p[i] - x[i] - kmin <= kspan && reportable(p[i], p[i] - x[i], n, 1))
                out.push_back({p[i], p[i] - x[i], n, 1});
        }
    }
}

// Self-check of every line before it is printed: p | k*2^n + c exactly.
void verify(const factor& f)
{
    uint64_t v = mul_mod(f.k % f.p, pow_mod(2, f.n, f.p), f.p);
    v = f.c > 0 ? (v + 1) % f.p : (v + f.p - 1) % f.p;
    if (v != 0)
        fail("internal error: a computed factor does not divide its candidate");
}

// Primes of the odd numbers lo, lo + 2, ... below hi, handed to
// search_prime; composite is a scratch buffer of at least (hi - lo)/2 + 1.
void search_segment(uint64_t lo, uint64_t hi, const std::vector<uint32_t>& sieve_primes,
                    std::vector<char>& composite, std::vector<factor>& found)
{
    std::fill(composite.begin(), composite.end(), 0);
    for (uint32_t q : sieve_primes) {
        uint64_t qq = (uint64_t)q * q;
        if (qq >= hi)
            break;
        uint64_t first = lo <= qq ? qq : (lo + q - 1) / q * q;
        if ((first & 1) == 0)
            first += q;
        for (uint64_t m = first; m < hi; m += 2 * (uint64_t)q)
            composite[(m - lo) / 2] = 1;
    }
    uint64_t batch[lanes];
    int count = 0;
    auto flush = [&]() {
        size_t before = found.size();
        if (opt.twin)
            search_primes<true, true>(batch, count, found);
        else if (opt.riesel)
            search_primes<false, true>(batch, count, found);
        else
            search_primes<true, false>(batch, count, found);
        // Above 2^32 a number that gave lines gets the full primality test.
        size_t keep = before;
        for (size_t i = before; i < found.size(); i++)
            if (found[i].p >> 32 == 0 || is_prime(found[i].p))
                found[keep++] = found[i];
        found.resize(keep);
        count = 0;
    };
    for (uint64_t p = lo; p < hi; p += 2) {
        if (composite[(p - lo) / 2])
            continue;
        // Below 2^32 the sieve by the primes below 2^16 is exact; above,
        // a base-2 round discards nearly every composite.
        if (p >> 32 != 0 && !strong_probable_prime(p, 2))
            continue;
        batch[count++] = p;
        if (count == lanes)
            flush();
    }
    if (count != 0)
        flush();
    std::sort(found.begin(), found.end(), [](const factor& a, const factor& b) {
        return a.p != b.p ? a.p < b.p : a.n != b.n ? a.n < b.n : a.c < b.c;
    });
}

void run_search()
{
    const std::vector<uint32_t> sieve_primes = odd_primes_below(65536);
    small_primes = odd_primes_below(32768);
    build_small_pow_table();

    // Segments of span numbers, shared out among threads; the results are
    // kept per segment and printed in order.
    const uint64_t span = (uint64_t)1 << 21;
    const uint64_t first = opt.pmin | 1;
    const uint64_t segments = (opt.pmax - first + span - 1) / span;
    std::vector<std::vector<factor>> found(segments);
    std::atomic<uint64_t> next{0};
    auto work = [&]() {
        std::vector<char> composite(span / 2);
        for (uint64_t i; (i = next.fetch_add(1)) < segments;) {
            uint64_t lo = first + i * span;
            uint64_t hi = opt.pmax - lo > span ? lo + span : opt.pmax;
            search_segment(lo, hi, sieve_primes, composite, found[i]);
        }
    };
    unsigned nthreads = std::thread::hardware_concurrency();
    nthreads = nthreads == 0 ? 1 : nthreads > 16 ? 16 : nthreads;
    if (nthreads > segments)
        nthreads = (unsigned)segments;
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < nthreads; t++)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    for (const std::vector<factor>& segment : found) {
        for (const factor& f : segment) {
            verify(f);
            printf("%lu | %lu*2^%u%+d\n", (unsigned long)f.p, (unsigned long)f.k, f.n, f.c);
        }
    }
}

void parse_options(int argc, char** argv)
{
    static const option long_options[] = {
        {"pmin", required_argument, nullptr, 'p'},   {"pmax", required_argument, nullptr, 'P'},
        {"kmin", required_argument, nullptr, 'k'},   {"kmax", required_argument, nullptr, 'K'},
        {"nmin", required_argument, nullptr, 'n'},   {"nmax", required_argument, nullptr, 'N'},
        {"modulus", required_argument, nullptr, 'M'}, {"modshift", required_argument, nullptr, 's'},
        {"riesel", no_argument, nullptr, 'R'},       {"twin", no_argument, nullptr, 1},
        {"odd-only", no_argument, nullptr, 2},       {"direct", no_argument, nullptr, 3},
        {nullptr, 0, nullptr, 0}};
    const char* short_options = "p:P:k:K:n:N:M:s:R";
    const uint64_t top = 4611686018427387903ULL;  // 2^62 - 1

    // The form decides the grid defaults, which -M and -s then change in
    // the order given: so look for --twin first.
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--twin") == 0)
            opt.twin = true;
    opt.modulus = opt.twin ? 6 : 2;
    opt.modshift = opt.twin ? 3 : 1;

    int c;
    while ((c = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
        switch (c) {
        case 'p': opt.pmin = number_option("-p", optarg, 3, top); break;
        case 'P': opt.pmax = number_option("-P", optarg, 4, top + 1); break;
        case 'k': opt.kmin = number_option("-k", optarg, 1, top); break;
        case 'K': opt.kmax = number_option("-K", optarg, 1, top); break;
        case 'n': opt.nmin = (uint32_t)number_option("-n", optarg, 1, 2147483647); break;
        case 'N': opt.nmax = (uint32_t)number_option("-N", optarg, 1, 2147483647); break;
        case 'M':
            opt.modulus = (uint32_t)number_option("-M", optarg, 1, 2147483647);
            if (opt.modshift >= opt.modulus)
                opt.modshift = opt.modulus / 2;
            break;
        case 's': opt.modshift = (uint32_t)number_option("-s", optarg, 1, 2147483647); break;
        case 'R': opt.riesel = true; break;
        case 1: break;
        case 2: opt.odd_only = true; break;
        case 3: opt.direct = true; break;
        default: fail("usage: sieve_reference -p P0 -P P1 -k K0 -K K1 [-n N0] -N N1 "
                      "[-M M] [-s S] [-R] [--twin] [--odd-only] [--direct]");
        }
    }
    if (optind != argc)
        fail("unexpected argument");
    if (opt.twin && opt.riesel)
        fail("-R and --twin exclude each other");

    if (opt.pmin < 3)
        opt.pmin = 3;
    if (opt.pmax == 0) {
        if (opt.pmin > top - 1000000000)
            fail("pmax must be greater than pmin");
        opt.pmax = opt.pmin + 1000000000;
    }
    if (opt.pmin >= opt.pmax)
        fail("pmax must be greater than pmin");
    if (opt.kmin == 0 || opt.kmax == 0 || opt.nmax == 0)
        fail("kmin, kmax and nmax are required");
    if (opt.kmin > opt.kmax)
        fail("kmin <= kmax is required");
    if (opt.kmax >= opt.pmin)
        fail("kmax < pmin is required");
    if (opt.kmax - opt.kmin > 206158430207ULL)
        fail("kmax-kmin < 3*2^36 is required");
    if (opt.nmin == 0)
        opt.nmin = 2 * lg(opt.pmin) - lg(opt.kmax) - 1;
    if (opt.nmin > opt.nmax)
        fail("nmin <= nmax is required");

    kmin_grid = (uint64_t)opt.modulus * (opt.kmin / opt.modulus) + opt.modshift;
    kmax_grid = (uint64_t)opt.modulus * (opt.kmax / opt.modulus) + opt.modshift;
}

}  // namespace

int main(int argc, char** argv)
{
    parse_options(argc, argv);
    run_search();
    return 0;
}
