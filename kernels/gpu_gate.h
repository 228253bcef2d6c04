// The gate every call of the running workers into the device runtime
// (the GPU driver's API) passes: the thread that ends the process closes
// it and waits until no thread is inside the runtime, and a thread that
// comes to the gate after that waits for the end instead of entering. So
// the runtime's exit-time code never runs under a thread that is still
// inside it.
#pragma once
#include <utility>

void gpu_gate_enter();
void gpu_gate_leave();
// Registered with the end of the process (platform/ending.h) once the runtime
// is loaded.
void gpu_gate_close();

// Calls f(args...) inside the gate and returns its result.
template <typename F, typename... A>
auto in_runtime(F f, A... args) {
    gpu_gate_enter();
    auto result = f(args...);
    gpu_gate_leave();
    return result;
}
