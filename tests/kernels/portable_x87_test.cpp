// The portable kernels against the x87 kernels on x86-64: the same start
// residues, and the same solutions in the same order for both forms, the
// small-P walks and partly live batches, over random ranges and primes up
// to 2^62; runs of batches and SIEVE_KERNEL=portable keep that order
// through the batch hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "kernels/arith_portable.h"
#include "kernels/arith_x87.h"
#include "kernels/options.h"
#include "kernels/plan.h"
#include "kernels/kernels.h"
#include "kernels/portable.h"
#include "search/batch.h"
#include "search/search.h"
#include "search/session.h"
#include "tests/kernels/record.h"
#include "tests/kernels/ref.h"

namespace {

struct range_case {
    uint64_t plo, phi, kmin, kmax;
    uint32_t nmin, nmax;
};

// Big-step cases from nstep 3 to 62 and small-P cases (nstep 1, 2).
const range_case cases[] = {
    {1000, 2000, 1, 199, 0, 300},                         // nstep 3
    {100000, 200000, 5, 777, 0, 2000},                    // nstep 8
    {1ull << 20, 1ull << 24, 1, 4095, 17, 1999},
    {1000000000000ull, 1000100000000ull, 1201, 9999, 100, 20000},
    {1ull << 40, 1ull << 41, 1, 1, 0, 500},               // kmax 1: nstep 40
    {1ull << 61, (1ull << 62) - 1, 1, 2047, 0, 3000},     // near 2^62
    {(1ull << 62) - (1ull << 30), (1ull << 62) - 1, 3, 3, 1, 400},  // nstep 61
    {(1ull << 62) - (1ull << 30), (1ull << 62) - 1, 1, 1, 1, 400},  // nstep 62
    {100, 400, 1, 99, 0, 60},                             // small P
    {300, 400, 1, 99, 0, 80},                             // nstep 2
    {1ull << 40, 1ull << 41, (1ull << 39) + 1, (1ull << 39) + 1000001, 20, 200},
};

std::vector<solution> run(six_prime_kernel kernel, const uint64_t* batch, int live) {
    recorded.clear();
    kernel(kp, recording_sink, batch, live);
    return recorded;
}

TEST(PortableVsX87, StartResiduesAreEqual) {
    std::mt19937_64 rng(51);
    for (const range_case& rc : cases)
        for (int rep = 0; rep < 4; rep++) {
            const auto batch = ref::random_batch(rng, rc.plo, rc.phi);
            const uint32_t nstart = rep == 0 ? rc.nmax : (uint32_t)rng();
            const auto [sp, bits] = ref::start_power_for(nstart, rc.plo);
            uint64_t a[6], b[6];
            inverse_power_of_two(batch.data(), nstart, sp, bits, a);
            inverse_power_of_two_portable(batch.data(), nstart, sp, bits, b);
            for (int i = 0; i < 6; i++) ASSERT_EQ(a[i], b[i]) << "p=" << batch[i] << " nstart=" << nstart;
        }
}

TEST(PortableVsX87, SameCallsInTheSameOrder) {
    std::mt19937_64 rng(52);
    size_t total = 0;
    for (const range_case& rc : cases)
        for (int sign : {+1, -1})
            for (int alt : {0, 1})
                for (int rep = 0; rep < 3; rep++) {
                    const auto batch = ref::random_batch(rng, rc.plo, rc.phi);
                    ref::setup_search(rc.plo, rc.kmin, rc.kmax, rc.nmin, rc.nmax, sign, alt);
                    const int live = rep == 2 ? 1 + (int)(rng() % 6) : 6;
                    SCOPED_TRACE(testing::Message() << "p0=" << batch[0] << " n " << rc.nmin << ".." << rc.nmax
                                                    << " nstep=" << kp.nstep << " sign=" << sign
                                                    << " alt=" << alt << " live=" << live);
                    const auto want = run(proth_kernel, batch.data(), live);
                    EXPECT_EQ(run(proth_kernel_portable, batch.data(), live), want);
                    total += want.size();
                    if (kp.nstep > 2 && sign == 1 && alt == 0) {
                        const auto twin_want = run(twin_kernel, batch.data(), live);
                        EXPECT_EQ(run(twin_kernel_portable, batch.data(), live), twin_want);
                        total += twin_want.size();
                    }
                }
    // The cases are chosen to produce solutions; an empty comparison would
    // prove nothing.
    EXPECT_GT(total, 1000u);
}

// Batch after batch: the same solutions as the x87 kernel on each batch in
// turn, the last one partly live.
TEST(PortableVsX87, RunsOfBatchesKeepTheBatchOrder) {
    std::mt19937_64 rng(53);
    ref::setup_search(100000, 5, 777, 0, 2000, -1);
    std::vector<uint64_t> primes;
    for (int b = 0; b < 8; b++) {
        const auto batch = ref::random_batch(rng, 100000, 200000);
        primes.insert(primes.end(), batch.begin(), batch.end());
    }
    for (int nbatch : {1, 3, 8})
        for (int live : {1, 4, 6}) {
            for (bool twin : {false, true}) {
                recorded.clear();
                for (int b = 0; b < nbatch; b++)
                    (twin ? twin_kernel : proth_kernel)(kp, recording_sink, primes.data() + 6 * b,
                                                        b + 1 == nbatch ? live : 6);
                const auto want = recorded;
                ASSERT_FALSE(want.empty());
                recorded.clear();
                for (int b = 0; b < nbatch; b++)
                    (twin ? twin_kernel_portable : proth_kernel_portable)(kp, recording_sink, primes.data() + 6 * b,
                                                                          b + 1 == nbatch ? live : 6);
                EXPECT_EQ(recorded, want) << "nbatch " << nbatch << " live " << live << " twin " << twin;
            }
        }
}

// SIEVE_KERNEL=portable plans the portable six-prime kernels, whatever
// the n stepping (the small-P walks are part of the portable kernel), and
// the Proth batch hooks then hand on what the x87 kernel would, in order.
TEST(PortableVsX87, SelectedThroughTheBatchHooks) {
    search_session session;  // the batch hooks' kernels, on one worker
    search_worker worker;
    worker.session = &session;
    search_kernels& kernels = session.kernels;
    ref::setup_search(100, 1, 99, 0, 60, 1);  // nstep 1: small P
    setenv("SIEVE_KERNEL", "portable", 1);
    kernels = search_kernels{};
    plan_kernels(kernels.plan, kp, device_options{});
    unsetenv("SIEVE_KERNEL");
    EXPECT_EQ(kernels.plan.proth_batch, proth_kernel_portable);
    EXPECT_EQ(kernels.plan.twin_batch, twin_kernel_portable);
    EXPECT_EQ(kernels.plan.proth_group, nullptr);
    EXPECT_EQ(kernels.plan.twin_group, nullptr);
    EXPECT_EQ(kernels.plan.walk, nullptr);
    kernels.params = kp;
    kernels.sink = recording_sink;

    std::mt19937_64 rng(54);
    std::vector<uint64_t> primes;
    for (int b = 0; b < 11; b++) {
        const auto batch = ref::random_batch(rng, 100, 400);
        primes.insert(primes.end(), batch.begin(), batch.end());
    }
    recorded.clear();
    for (int b = 0; b < 10; b++) proth_kernel(kp, recording_sink, primes.data() + 6 * b, 6);
    uint64_t padded[6];
    proth_kernel(kp, recording_sink, padded, batch_pad(primes.data() + 60, 3, padded));  // a flushed partial batch
    const auto want = recorded;
    recorded.clear();
    for (int b = 0; b < 10; b++) proth_batch(&worker, primes.data() + 6 * b);
    proth_flush(&worker, primes.data() + 60, 3);
    EXPECT_EQ(recorded, want);
    kernels = search_kernels{};
}

}  // namespace
