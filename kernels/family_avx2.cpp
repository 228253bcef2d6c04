// The AVX2 vector walk family of the registry (avx2.h). Compiled without
// the AVX2 flags: its CPU check runs before the walk is known usable.
#include "kernels/avx2.h"
#include "kernels/cpu.h"
#include "kernels/plan.h"
#include "kernels/registry.h"

extern const kernel_family avx2_family = {
    .name = "avx2",
    .cpu_ok = [](const cpu_features& cpu) { return cpu.avx2; },
    .needs = "AVX2/FMA",
    .nstep_min = vector_min_nstep,
    .nstep_max = vector_max_nstep,
    .auto_nstep_min = vector_auto_min_nstep,
    .cost = walk_family::avx2,
    .walk = &avx2_walk,
    .select = select_walk,
};
