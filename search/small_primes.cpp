// The small-prime table of the candidate check: the odd primes from a given
// start up to 2*16389 + 1 = 32779, by a sieve of Eratosthenes over the odd
// numbers.
#include <cstdlib>

#include "search/candidate.h"
#include "util/xalloc.h"

namespace {

constexpr int sieve_top = 16389;  // flag i stands for 2i + 1

}  // namespace

void small_primes_init(search_params& params, int start) {
    bool composite[sieve_top + 1] = {};
    composite[0] = true;  // 1
    for (int j = 3; j <= 181; j += 2) {
        if (composite[j / 2]) continue;
        for (int i = j * j / 2; i <= sieve_top; i += j) composite[i] = true;
    }
    const int first = start > 0 ? start / 2 : 0;
    uint32_t count = 0;
    for (int i = first; i <= sieve_top; i++) count += !composite[i];

    free(params.small_prime_table);
    uint32_t* table = (uint32_t*)xmalloc(count * sizeof(uint32_t), "the small-prime table");
    uint32_t j = 0;
    for (int i = first; i <= sieve_top; i++)
        if (!composite[i]) table[j++] = 2 * i + 1;
    params.small_prime_table = table;
    params.small_prime_count = count;
}
