// Run-time choice between the six-prime x87 kernels, the portable kernels,
// the vector group walks and the OpenCL device walk. kernel_select reads
// SIEVE_KERNEL (auto, x87, avx512, avx2, portable, opencl; off x86-64 only
// auto and portable) and, unless it names the portable or the OpenCL
// kernels, the processor's features, once, after the search parameters are
// final, and says on standard error which kernel is used.
//
// The choice is a group runner per form, with the walk and the drain some
// runners need: null runners mean the default six-prime kernels,
// proth_kernel and twin_kernel (x87 on x86-64, the portable ones
// elsewhere; also the state before kernel_select, as in unit tests that
// never call it); otherwise the batch hooks collect groups of batches and
// hand them to the pointed-to group runner: group.h's, which runs the walk
// that walk points to, portable.h's, which runs the portable kernels, or
// opencl_device.h's, which hand the primes to the device walk (drain then
// hands on the solutions they still hold).
#pragma once
#include <cstdint>

struct walk_kernel;

struct kernel_choice {
    void (*proth_group)(const uint64_t* primes, int nbatch, int live) = nullptr;
    void (*twin_group)(const uint64_t* primes, int nbatch, int live) = nullptr;
    const walk_kernel* walk = nullptr;
    // Set by paths that keep primes beyond a group (the OpenCL launches):
    // search_flush calls it after the group runner, and it hands on every
    // solution still pending.
    void (*drain)() = nullptr;
};

inline kernel_choice kernel_path;

// What the processor and operating system support.
struct cpu_vector_support {
    bool avx512;  // AVX-512F and DQ (with VL) usable: CPUID leaf 7 and XCR0
    bool ifma;    // AVX-512 IFMA as well
    bool avx2;    // AVX2 and FMA usable: CPUID leaves 1 and 7 and XCR0
};
cpu_vector_support cpu_vector_features();

// Smallest nstep for which auto picks the vector walk (below it solutions
// are frequent and the six-prime kernels are as fast), and the range the
// vector walk supports at all.
constexpr uint32_t vector_auto_min_nstep = 10;
constexpr uint32_t vector_min_nstep = 3, vector_max_nstep = 62;

// Reads SIEVE_KERNEL, sets kernel_path and prints "Using ... kernel". An
// unknown value, or avx512 or avx2 on a processor without it, ends the
// process with status 1. auto takes the first vector walk the processor
// supports, AVX-512 before AVX2. SIEVE_TEST_HIDE_AVX512=1 makes it treat
// the processor as one without AVX-512, so tests can check what such
// processors get. search_init's file declares it weak once more, so that
// unit tests of the search set-up, which link search_init without any
// kernel, still link (and keep the x87 default); every program links
// dispatch.cpp. Only the caller's reference is weak: a weak definition
// would lose to the empty weak reference of whichever object a Windows
// (PE) link meets first.
void kernel_select();
