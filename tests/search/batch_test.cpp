// Batch hooks: full batches and padded partial batches reach the form's
// kernel with the number of live primes, so that padding copies of the
// last prime are never reported twice. Built once per form.
#include <gtest/gtest.h>

#include "search/search.h"
#include "tests/search/stub_kernels.h"

#ifndef SEARCH_TEST_TWIN
#error "SEARCH_TEST_TWIN (0 or 1) must be defined"
#endif
#define EXPECTED_KERNEL (SEARCH_TEST_TWIN ? 't' : 'p')

namespace {

const uint64_t primes[6] = {1000003, 1000033, 1000037, 1000039, 1000081, 1000099};

TEST(SearchBatch, FullBatch) {
    kernel_calls.clear();
    search_batch(3, primes);
    ASSERT_EQ(kernel_calls.size(), 1u);
    EXPECT_EQ(kernel_calls[0].kernel, EXPECTED_KERNEL);
    EXPECT_EQ(kernel_calls[0].live, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(kernel_calls[0].batch[i], primes[i]);
}

TEST(SearchBatch, FlushPadsWithTheLastPrimeAndPassesTheLiveCount) {
    for (int count = 0; count <= 6; ++count) {
        SCOPED_TRACE(count);
        kernel_calls.clear();
        search_flush(0, primes, count);
        if (count == 0) {
            EXPECT_TRUE(kernel_calls.empty());
            continue;
        }
        ASSERT_EQ(kernel_calls.size(), 1u);
        const kernel_call& call = kernel_calls[0];
        EXPECT_EQ(call.kernel, EXPECTED_KERNEL);
        EXPECT_EQ(call.live, count);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(call.batch[i], primes[i < count ? i : count - 1]);
    }
}

TEST(SearchBatch, ThreadHooksSetTheFloatingPointMode) {
    kernel_calls.clear();
    fpu_mode_calls = 0;
    search_thread_init(2);
    EXPECT_EQ(fpu_mode_calls, 1);
    search_thread_fini(2);
    EXPECT_EQ(fpu_mode_calls, 1);
    EXPECT_TRUE(kernel_calls.empty());
}

}  // namespace
