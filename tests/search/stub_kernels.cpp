// Test stand-in for the kernels: records every call instead of searching.
#include "tests/search/stub_kernels.h"

#include "kernels/arith.h"
#include "kernels/kernels.h"

// Both kernels append to one list, so it keeps their calls in order across kernels; nothing here
// clears the records, which add up until a test does.
std::vector<kernel_call> kernel_calls;
int fpu_mode_calls = 0;
std::vector<int> small_primes_starts;

static void record(char kernel, const uint64_t* batch, int live) {
    kernel_call c{kernel, {}, live};
    // All six entries are copied whatever live is, so batch must have six readable values even
    // when live is 1.
    for (int i = 0; i < 6; ++i) c.batch[i] = batch[i];
    kernel_calls.push_back(c);
}

void proth_kernel(const uint64_t* batch, int live) { record('p', batch, live); }
void twin_kernel(const uint64_t* batch, int live) { record('t', batch, live); }
void set_fpu_mode() { ++fpu_mode_calls; }
void small_primes_init(int start) { small_primes_starts.push_back(start); }
