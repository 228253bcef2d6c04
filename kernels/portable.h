// The portable kernels: the six-prime Proth/Riesel and twin kernels with
// the arithmetic of arith_portable.h, exact for every odd p < 2^62 and
// handing the sink the same solutions in the same order as the x87
// kernels (kernels.h). Off x86-64 they are the programs' only kernels; on
// x86-64 the plan (registry: family_portable.cpp) picks them or the x87 ones.
#pragma once
#include <cstdint>

#include "kernels/kernels.h"

void proth_kernel_portable(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live);
void twin_kernel_portable(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live);
