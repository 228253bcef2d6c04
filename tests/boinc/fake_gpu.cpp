// Test fixture of the BOINC GPU applications' assigned-GPU path, preloaded
// into a run (LD_PRELOAD): the devices of the installed OpenCL platforms
// (here pocl's processor device) answer as NVIDIA GPUs to the two queries
// by which BOINC's boinc_get_opencl_ids finds the GPU the client assigned,
// the device list of type GPU and the vendor name. Every other call, and
// every other query, goes to the real OpenCL library, so the device walk
// runs on the real device.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <dlfcn.h>

#include <cstring>

namespace {

const char fake_vendor[] = "NVIDIA Corporation";

template <typename F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" cl_int clGetDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint size, cl_device_id* devices,
                                 cl_uint* found) {
    static const auto real = next_definition<decltype(&clGetDeviceIDs)>("clGetDeviceIDs");
    if (type & CL_DEVICE_TYPE_GPU) type = CL_DEVICE_TYPE_ALL;
    return real(platform, type, size, devices, found);
}

extern "C" cl_int clGetDeviceInfo(cl_device_id device, cl_device_info what, size_t size, void* value,
                                  size_t* used) {
    static const auto real = next_definition<decltype(&clGetDeviceInfo)>("clGetDeviceInfo");
    if (what != CL_DEVICE_VENDOR) return real(device, what, size, value, used);
    if (used) *used = sizeof fake_vendor;
    if (value) {
        if (size < sizeof fake_vendor) return CL_INVALID_VALUE;
        memcpy(value, fake_vendor, sizeof fake_vendor);
    }
    return CL_SUCCESS;
}
