// The algorithm benchmark: both loops really execute (each step depends on
// an opaque register value), and both results take part in the decision.
// The bit-scan loop is the target's (cpu.h).
#include "kernels/benchmark.h"

#include <ctime>

#include "kernels/cpu.h"

namespace {

uint64_t process_us() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

benchmark_result small_p_benchmark(uint64_t mul_count, uint32_t bsf_count) {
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
    const uint32_t sum = bit_scan_sum(bsf_count);
    uint64_t t3 = process_us();
    r.bsf_us = t3 - t2;
    r.bit_sum = sum;
    return r;
}

int benchmark_use_alt(const benchmark_result& r) {
    bool standard = r.bsf_us < r.mul_us && r.bit_sum != static_cast<uint32_t>(r.product);
    return standard ? 0 : 1;
}
