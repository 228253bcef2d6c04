// Batch hooks: full batches and padded partial batches reach the form's
// kernel in the plan with the number of live primes, so that padding
// copies of the last prime are never reported twice; the twin form
// refuses nstep <= 2 at its first batch. Built once per form.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <unistd.h>

#include "search/batch.h"
#include "search/search.h"
#include "search/session.h"

#ifndef SEARCH_TEST_TWIN
#error "SEARCH_TEST_TWIN (0 or 1) must be defined"
#endif
#define EXPECTED_KERNEL (SEARCH_TEST_TWIN ? 't' : 'p')

namespace {

const uint64_t primes[6] = {1000003, 1000033, 1000037, 1000039, 1000081, 1000099};

// What the batch hooks hand the plan's six-prime kernels.
struct kernel_call {
    char kernel;  // 'p' Proth/Riesel, 't' twin
    uint64_t batch[6];
    int live;
    const kernel_params* kp;
    void* sink_ctx;
};
std::vector<kernel_call> kernel_calls;

void record(char kernel, const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    kernel_call c{kernel, {}, live, &kp, sink.ctx};
    for (int i = 0; i < 6; ++i) c.batch[i] = batch[i];
    kernel_calls.push_back(c);
}
void record_proth(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    record('p', kp, sink, batch, live);
}
void record_twin(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    record('t', kp, sink, batch, live);
}

int sink_marker;

const search_form& batch_form = SEARCH_TEST_TWIN ? twin_form : proth_form;

class SearchBatch : public testing::Test {
protected:
    void SetUp() override {
        search_session_start(session, batch_form);
        worker.session = &session;
        search_kernels& kernels = session.kernels;
        kernels.plan.proth_batch = record_proth;
        kernels.plan.twin_batch = record_twin;
        kernels.params.nstep = 20;
        kernels.sink = {nullptr, &sink_marker};
        kernel_calls.clear();
    }
    search_session session;
    search_worker worker;  // without a pending slot
};

TEST_F(SearchBatch, FullBatch) {
    batch_form.batch(&worker, primes);
    ASSERT_EQ(kernel_calls.size(), 1u);
    EXPECT_EQ(kernel_calls[0].kernel, EXPECTED_KERNEL);
    EXPECT_EQ(kernel_calls[0].live, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(kernel_calls[0].batch[i], primes[i]);
    // The search's kernel parameters and sink go with every call.
    EXPECT_EQ(kernel_calls[0].kp, &session.kernels.params);
    EXPECT_EQ(kernel_calls[0].sink_ctx, &sink_marker);
}

TEST_F(SearchBatch, FlushPadsWithTheLastPrimeAndPassesTheLiveCount) {
    for (int count = 0; count <= 6; ++count) {
        SCOPED_TRACE(count);
        kernel_calls.clear();
        batch_form.flush(&worker, primes, count);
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

TEST_F(SearchBatch, ThreadHooksSetTheFloatingPointMode) {
#if defined(__x86_64__)
    // 64-bit significand and round toward zero: control word bits 8-11 set.
    uint16_t cw = 0x037F;  // the default: 64-bit significand, round to nearest
    asm volatile("fldcw %0" : : "m"(cw));
    search_worker* w = search_thread_init(session, 2);
    asm volatile("fnstcw %0" : "=m"(cw));
    EXPECT_EQ(cw & 0x0F00, 0x0F00);
    search_thread_fini(w);
    asm volatile("fnstcw %0" : "=m"(cw));
    EXPECT_EQ(cw & 0x0F00, 0x0F00);
#else
    search_thread_fini(search_thread_init(session, 2));
#endif
    EXPECT_TRUE(kernel_calls.empty());
}

#if SEARCH_TEST_TWIN
// The twin form has no small-p walk: nstep <= 2 ends the run with status 1
// at the first batch (or flushed partial batch), before any kernel runs.
TEST_F(SearchBatch, TwinSmallPIsAnError) {
    for (uint32_t nstep : {1u, 2u}) {
        session.kernels.params.nstep = nstep;
        EXPECT_EXIT(
            {
                batch_form.batch(&worker, primes);
                fputs("returned\n", stderr);
                _exit(0);
            },
            testing::ExitedWithCode(1), "^Error: twin searching not implemented for such a small P.\n$");
        EXPECT_EXIT(
            {
                batch_form.flush(&worker, primes, 3);
                fputs("returned\n", stderr);
                _exit(0);
            },
            testing::ExitedWithCode(1), "^Error: twin searching not implemented for such a small P.\n$");
        batch_form.flush(&worker, primes, 0);  // nothing to search: no error
    }
    EXPECT_TRUE(kernel_calls.empty());
}
#endif

}  // namespace
