// The kernel choice among a table's families (registry.h, plan.cpp): which
// family a table of this test's own families yields for a processor,
// SIEVE_KERNEL and nstep, and the start-up lines and exits of plan_kernels
// for those picks; then the table this target links.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernels/cpu.h"
#include "kernels/group.h"
#include "kernels/options.h"
#include "kernels/plan.h"
#include "kernels/registry.h"

namespace {

// Which family's select ran last (this test's families record it).
const kernel_family* selected = nullptr;
void record_select(kernel_plan&, const kernel_params&, const kernel_choice& choice) { selected = &choice.family; }
// The weighing family takes every run whose k count is 1.
bool weigh_single_k(kernel_plan&, const kernel_params& kp, const kernel_choice& choice) {
    if (kp.k_count != 1) return false;
    selected = &choice.family;  // what it was weighed against
    return true;
}

// Two walks that need a feature each (wide before narrow, as auto
// prefers them), a six-prime family that is auto's default, another that
// is the fallback, a weighing family and a device family.
const kernel_family wide = {.name = "wide", .cpu_ok = [](const cpu_features& c) { return c.avx512; },
                            .needs = "WIDE", .nstep_min = 3, .nstep_max = 62, .auto_nstep_min = 10,
                            .select = record_select};
const kernel_family narrow = {.name = "narrow", .cpu_ok = [](const cpu_features& c) { return c.avx2; },
                              .needs = "NARROW", .nstep_min = 3, .nstep_max = 40, .auto_nstep_min = 12,
                              .select = record_select};
const kernel_family plain = {.name = "plain", .select = record_select};
const kernel_family safe = {.name = "safe", .select = record_select};
const kernel_family weighing = {.name = "weighing", .select = record_select, .weigh = weigh_single_k};
const kernel_family device = {.name = "device", .select = record_select, .device = true};
const kernel_family* const families[] = {&wide, &narrow, &plain, &safe, &weighing, &device};
const kernel_registry table = {.families = families, .auto_default = &plain, .fallback = &safe,
                               .unknown = "SIEVE_KERNEL=%.40s: not in this test's table\n",
                               .no_device = "no device here"};

cpu_features features(bool avx2, bool avx512) {
    cpu_features c{};
    c.avx2 = avx2;
    c.avx512 = avx512;
    return c;
}

struct pick_case {
    const char* want;
    bool avx2, avx512;
    uint32_t nstep;
    kernel_pick_outcome outcome;
    const kernel_family* family;  // what runs (null unless chosen)
    bool outside;
};

TEST(KernelPick, TableOfCases) {
    using o = kernel_pick_outcome;
    const pick_case cases[] = {
        // auto: the first walk the processor runs, within its auto range,
        // else the default; a later walk is not tried when the first one
        // the processor runs does not serve the nstep.
        {"auto", true, true, 30, o::chosen, &wide, false},
        {"auto", true, false, 30, o::chosen, &narrow, false},
        {"auto", false, false, 30, o::chosen, &plain, false},
        {"auto", true, true, 9, o::chosen, &plain, false},
        {"auto", true, false, 11, o::chosen, &plain, false},
        {"auto", true, false, 41, o::chosen, &plain, false},
        {"auto", true, true, 62, o::chosen, &wide, false},
        {"auto", true, true, 63, o::chosen, &plain, false},
        // Forced: the family named, from its own nstep_min; outside its
        // range the fallback; never a family auto would take instead.
        {"wide", true, true, 3, o::chosen, &wide, false},
        {"wide", true, true, 2, o::chosen, &safe, true},
        {"narrow", true, true, 41, o::chosen, &safe, true},
        {"narrow", true, true, 30, o::chosen, &narrow, false},
        {"plain", true, true, 30, o::chosen, &plain, false},
        {"safe", false, false, 1, o::chosen, &safe, false},
        {"device", false, false, 1, o::chosen, &device, false},
        // A processor without the feature, and names not in the table.
        {"wide", true, false, 30, o::lacks, nullptr, false},
        {"narrow", false, true, 30, o::lacks, nullptr, false},
        {"WIDE", true, true, 30, o::unknown, nullptr, false},
        {"wid", true, true, 30, o::unknown, nullptr, false},
        {"", true, true, 30, o::unknown, nullptr, false},
    };
    for (const pick_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.want << " avx2 " << c.avx2 << " avx512 " << c.avx512 << " nstep "
                                        << c.nstep);
        const kernel_pick p = pick_kernel(table, features(c.avx2, c.avx512), c.want, c.nstep);
        EXPECT_EQ(p.outcome, c.outcome);
        if (c.outcome == o::chosen) {
            EXPECT_EQ(p.family, c.family);
        }
        EXPECT_EQ(p.outside, c.outside);
        if (c.outcome == o::lacks) {
            EXPECT_EQ(std::string(p.named->name), c.want);
        }
    }
}

// plan_kernels with SIEVE_KERNEL set to want (null: unset), on the
// processor cpu: what it says on standard error.
std::string plan_said(const char* want, const cpu_features& cpu, uint32_t nstep, const device_options& o,
                      uint64_t k_count = 0) {
    if (want)
        setenv("SIEVE_KERNEL", want, 1);
    else
        unsetenv("SIEVE_KERNEL");
    kernel_params kp{};
    kp.nstep = nstep;
    kp.k_count = k_count;
    kernel_plan plan;
    selected = nullptr;
    testing::internal::CaptureStderr();
    plan_kernels(plan, kp, o, table, cpu);
    unsetenv("SIEVE_KERNEL");
    return testing::internal::GetCapturedStderr();
}

TEST(KernelPlan, LinesAndExits) {
    const device_options none{};
    device_options both{};
    both.device_given = both.launch_given = true;
    const cpu_features cpu = features(true, false);

    EXPECT_EQ(plan_said(nullptr, cpu, 30, none), "");
    EXPECT_EQ(selected, &narrow);
    EXPECT_EQ(plan_said("", cpu, 30, none), "");  // empty is unset
    EXPECT_EQ(selected, &narrow);

    // Forced outside its range: the fallback's kernels and the reason.
    kernel_plan plan;
    plan.proth_group = proth_group;  // must be cleared
    setenv("SIEVE_KERNEL", "narrow", 1);
    kernel_params kp{};
    kp.nstep = 50;
    testing::internal::CaptureStderr();
    plan_kernels(plan, kp, none, table, cpu);
    unsetenv("SIEVE_KERNEL");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Using safe kernel (nstep=50 is outside the narrow kernel's 3..40)\n");
    EXPECT_EQ(plan.proth_group, nullptr);

    // Auto weighs the weighing family against its pick, not a forced one.
    EXPECT_EQ(plan_said("auto", cpu, 30, none, 1), "");
    EXPECT_EQ(selected, &narrow);  // recorded by weigh_single_k, select not run
    EXPECT_EQ(plan_said("plain", cpu, 30, none, 1), "");
    EXPECT_EQ(selected, &plain);

    // Device options: one warning with the table's reason, none for the
    // device family.
    EXPECT_EQ(plan_said("plain", cpu, 30, both),
              "Warning: --device and --launch have no effect: no OpenCL kernel runs (no device here)\n");
    device_options launch_only{};
    launch_only.launch_given = true;
    EXPECT_EQ(plan_said(nullptr, cpu, 5, launch_only),
              "Warning: --launch has no effect: no OpenCL kernel runs (no device here)\n");
    EXPECT_EQ(plan_said("device", cpu, 30, both), "");
    EXPECT_EQ(selected, &device);
}

TEST(KernelPlan, RefusalsEndWithStatusOne) {
    const device_options none{};
    kernel_params kp{};
    kp.nstep = 30;
    kernel_plan plan;
    setenv("SIEVE_KERNEL", "sse9", 1);
    EXPECT_EXIT(plan_kernels(plan, kp, none, table, features(true, true)), testing::ExitedWithCode(1),
                "^SIEVE_KERNEL=sse9: not in this test's table\n$");
    setenv("SIEVE_KERNEL", "wide", 1);
    EXPECT_EXIT(plan_kernels(plan, kp, none, table, features(true, false)), testing::ExitedWithCode(1),
                "^SIEVE_KERNEL=wide: this processor lacks WIDE\n$");
    unsetenv("SIEVE_KERNEL");
}

// The table this target links: every name it offers is taken by
// SIEVE_KERNEL, auto's default and the fallback are six-prime families of
// the table, and a name it does not offer gets its unknown line.
TEST(LinkedKernels, EveryListedNameIsTaken) {
    const cpu_features none{};
    ASSERT_FALSE(linked_kernels.families.empty());
    for (const kernel_family* f : linked_kernels.families) {
        SCOPED_TRACE(f->name);
        const kernel_pick p = pick_kernel(linked_kernels, none, f->name, 30);
        EXPECT_EQ(p.named, f);
        EXPECT_EQ(p.outcome, f->cpu_ok ? kernel_pick_outcome::lacks : kernel_pick_outcome::chosen);
    }
    EXPECT_NE(linked_kernels.auto_default, nullptr);
    EXPECT_NE(linked_kernels.fallback->proth, nullptr);
    EXPECT_EQ(pick_kernel(linked_kernels, none, "auto", 30).family, linked_kernels.auto_default);
    EXPECT_EQ(pick_kernel(linked_kernels, none, "sse9", 30).outcome, kernel_pick_outcome::unknown);
}

}  // namespace
