// Processor features on targets that have no reader of their own. The
// 64-bit small-p algorithms are always usable (every supported target has
// 64-bit multiplication), there is no vendor that skips the benchmark and
// no vector walk, so the start-up benchmark decides between the standard
// and the alternate algorithm whenever the choice is open.
#include "kernels/cpu.h"

const cpu_features& cpu_features_read() {
    static const cpu_features features = {.sse2 = true};
    return features;
}
