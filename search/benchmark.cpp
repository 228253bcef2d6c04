// The algorithm benchmark: both loops really execute (each step depends on
// an opaque register value), and both results take part in the decision.
#include "search/benchmark.h"

#include <ctime>

namespace {

uint64_t process_us() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

benchmark_result search_benchmark(uint64_t mul_count, uint32_t bsf_count) {
    benchmark_result r;
    uint64_t t0 = process_us();
    uint64_t x = 7;
    for (uint64_t i = 0; i < mul_count; ++i) {
        x *= 7;
        asm volatile("" : "+r"(x));  // keep the chain: no closed form
    }
    uint64_t t1 = process_us();
    r.mul_us = t1 - t0;
    r.product = x;

    uint64_t t2 = process_us();
    uint32_t sum = 0;
    // The value 0 has no set bit and adds nothing, so the scans start at 1.
    for (uint32_t v = 1; v < bsf_count; ++v) {
        uint32_t index;
        asm("bsfl %1, %0" : "=r"(index) : "rm"(v) : "cc");
        sum += index;
    }
    uint64_t t3 = process_us();
    r.bsf_us = t3 - t2;
    r.bit_sum = sum;
    return r;
}

int benchmark_use_alt(const benchmark_result& r) {
    bool standard = r.bsf_us < r.mul_us && r.bit_sum != static_cast<uint32_t>(r.product);
    return standard ? 0 : 1;
}
