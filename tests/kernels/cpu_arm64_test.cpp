// The ARM64 reader of the processor features (kernels/cpu_arm64.cpp): it
// reports the 64-bit small-p algorithms as usable, no x86 feature, and the
// vector features the system lists.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kernels/cpu.h"

namespace {

// The Features line of /proc/cpuinfo with a space at both ends, or "" where
// the system shows none (an emulator may show its host's file).
std::string cpuinfo_features() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Features", 0) == 0) return " " + line.substr(line.find(':') + 1) + " ";
    return "";
}

TEST(CpuArm64, FeaturesOfThisProcessor) {
    const cpu_features& cpu = cpu_features_read();
    EXPECT_TRUE(cpu.sse2);
    EXPECT_FALSE(cpu.intel || cpu.avx2 || cpu.avx512 || cpu.ifma);
    // Advanced SIMD is part of every ARMv8-A processor Linux runs on.
    EXPECT_TRUE(cpu.asimd);
    EXPECT_TRUE(cpu.sve || !cpu.sve2);  // SVE2 extends SVE
    // Where the system lists the features, the reader agrees with it.
    const std::string listed = cpuinfo_features();
    if (listed.empty()) return;
    EXPECT_EQ(cpu.asimd, listed.find(" asimd ") != std::string::npos);
    EXPECT_EQ(cpu.pmull, listed.find(" pmull ") != std::string::npos);
    EXPECT_EQ(cpu.sve, listed.find(" sve ") != std::string::npos);
    EXPECT_EQ(cpu.sve2, listed.find(" sve2 ") != std::string::npos);
}

}  // namespace
