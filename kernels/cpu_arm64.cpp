// Processor features on ARM64 Linux: the HWCAP and HWCAP2 words of the
// auxiliary vector (getauxval), which the kernel fills from the ID
// registers. As on every target off x86-64, the 64-bit small-p algorithms
// are always usable and the start-up benchmark decides between them; the
// vector features are read so that the programs can report them, although
// the portable kernels are the only ones built here.
#include <sys/auxv.h>

#include "kernels/cpu.h"

namespace {

// Bits of AT_HWCAP and AT_HWCAP2 (Linux arch/arm64 uapi hwcap.h).
constexpr unsigned long hwcap_asimd = 1ul << 1, hwcap_pmull = 1ul << 4, hwcap_sve = 1ul << 22;
constexpr unsigned long hwcap2_sve2 = 1ul << 1;

cpu_features read_features() {
    const unsigned long hwcap = getauxval(AT_HWCAP), hwcap2 = getauxval(AT_HWCAP2);
    cpu_features s{};
    s.sse2 = true;
    s.asimd = (hwcap & hwcap_asimd) != 0;
    s.pmull = (hwcap & hwcap_pmull) != 0;
    s.sve = (hwcap & hwcap_sve) != 0;
    s.sve2 = (hwcap2 & hwcap2_sve2) != 0;
    return s;
}

}  // namespace

const cpu_features& cpu_features_read() {
    static const cpu_features features = read_features();
    return features;
}
