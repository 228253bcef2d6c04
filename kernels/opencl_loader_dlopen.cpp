// Loading of the OpenCL loader library on POSIX systems: dlopen of
// libOpenCL.so.1 (the ICD loader's stable name; the unversioned name
// exists only with the development package), or of the file that
// SIEVE_OPENCL_LIBRARY names, and dlsym of each entry point.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "kernels/opencl_api.h"

namespace {

const char* library_name = "libOpenCL.so.1";

template <typename F>
bool resolve(void* lib, F& slot, const char* name, char* why, size_t size) {
    slot = reinterpret_cast<F>(dlsym(lib, name));
    if (!slot) snprintf(why, size, "the OpenCL library %.200s lacks %s", library_name, name);
    return slot != nullptr;
}

}  // namespace

bool opencl_load(opencl_api& cl, char* why, size_t size) {
    const char* chosen = getenv("SIEVE_OPENCL_LIBRARY");
    if (chosen && *chosen) library_name = chosen;
    void* lib = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* err = dlerror();
        snprintf(why, size, "no OpenCL library: cannot load %.200s (%.200s); install an OpenCL loader and runtime",
                 library_name, err ? err : "not found");
        return false;
    }
#define SIEVE_RESOLVE(name) \
    if (!resolve(lib, cl.name, "cl" #name, why, size)) return false
    SIEVE_RESOLVE(GetPlatformIDs);
    SIEVE_RESOLVE(GetPlatformInfo);
    SIEVE_RESOLVE(GetDeviceIDs);
    SIEVE_RESOLVE(GetDeviceInfo);
    SIEVE_RESOLVE(CreateContext);
    SIEVE_RESOLVE(CreateCommandQueue);
    SIEVE_RESOLVE(CreateProgramWithSource);
    SIEVE_RESOLVE(BuildProgram);
    SIEVE_RESOLVE(GetProgramBuildInfo);
    SIEVE_RESOLVE(CreateKernel);
    SIEVE_RESOLVE(GetKernelWorkGroupInfo);
    SIEVE_RESOLVE(CreateBuffer);
    SIEVE_RESOLVE(SetKernelArg);
    SIEVE_RESOLVE(EnqueueWriteBuffer);
    SIEVE_RESOLVE(EnqueueFillBuffer);
    SIEVE_RESOLVE(EnqueueNDRangeKernel);
    SIEVE_RESOLVE(EnqueueReadBuffer);
    SIEVE_RESOLVE(WaitForEvents);
    SIEVE_RESOLVE(ReleaseEvent);
    SIEVE_RESOLVE(Flush);
#undef SIEVE_RESOLVE
    return true;
}
