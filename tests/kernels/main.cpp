// Test entry of the kernel tests: the kernels need the x87 mode that every
// worker thread sets before its first batch.
#include <gtest/gtest.h>

#include "kernels/arith.h"

int main(int argc, char** argv) {
    set_fpu_mode();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
