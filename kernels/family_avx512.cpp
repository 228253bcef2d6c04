// The AVX-512 vector walk family of the registry (avx512.h). Compiled
// without the AVX-512 flags: its CPU check runs before the walk is known
// usable.
#include "kernels/avx512.h"
#include "kernels/cpu.h"
#include "kernels/plan.h"
#include "kernels/registry.h"

extern const kernel_family avx512_family = {
    .name = "avx512",
    .cpu_ok = [](const cpu_features& cpu) { return cpu.avx512; },
    .needs = "AVX-512F/DQ/VL",
    .nstep_min = vector_min_nstep,
    .nstep_max = vector_max_nstep,
    .auto_nstep_min = vector_auto_min_nstep,
    .cost = walk_family::avx512,
    .walk = &avx512_walk,
    .select = select_walk,
};
