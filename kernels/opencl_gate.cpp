// The OpenCL runtime gate: a count of the threads inside the runtime and a
// closed flag. Entering counts first and then looks at the flag, closing
// sets the flag and then waits for the count to reach 0 (both sequentially
// consistent), so either the entering thread sees the gate closed and backs
// out, or the closing thread sees it inside and waits for it to leave.
#include "kernels/opencl_gate.h"

#include <atomic>
#include <cstdint>

#include "platform/ending.h"

namespace {

std::atomic<uint32_t> inside{0};
std::atomic<bool> closed{false};
// Entries of this thread not yet left: a thread that ends the process from
// inside the runtime (a failed allocation there) waits only for the others.
thread_local uint32_t mine = 0;

}  // namespace

void opencl_gate_enter() {
    inside.fetch_add(1);
    ++mine;
    if (closed.load()) {
        opencl_gate_leave();
        ending_wait();
    }
}

void opencl_gate_leave() {
    --mine;
    inside.fetch_sub(1);
    if (closed.load()) inside.notify_all();
}

void opencl_gate_close() {
    closed.store(true);
    for (uint32_t n = inside.load(); n != mine; n = inside.load()) inside.wait(n);
}
