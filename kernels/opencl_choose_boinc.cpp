// The OpenCL device of the BOINC GPU applications. When the BOINC client
// assigned the task a GPU (init_data.xml names its type and number), the
// device is that GPU, as BOINC's boinc_get_opencl_ids finds it among the
// OpenCL platforms. A host that does not offer it (the card taken out, its
// driver missing or not loaded yet) ends the task with a temporary exit:
// the client starts it again after a delay, from its checkpoint, instead
// of recording an error. Where no GPU is assigned (the program started by
// hand, or run by the client as a CPU app version, as for an OpenCL
// runtime on the processor) the device is the one --device names.
#include <boinc_api.h>
#include <boinc_opencl.h>

#include <cstdio>

#include "host/host.h"
#include "kernels/options.h"
#include "kernels/opencl_driver.h"

namespace {

// Seconds after which the client starts again a task that found no GPU.
constexpr int missing_gpu_delay = 300;

}  // namespace

cl_device_id opencl_choose_device(const opencl_api& cl, const device_options& options) {
    APP_INIT_DATA aid;
    boinc_get_init_data(aid);
    char line[600];
    if (!aid.gpu_type[0]) {
        snprintf(line, sizeof line, "No GPU assigned by the BOINC client: the OpenCL device of --device=%u:%u\n",
                 options.platform, options.device);
        host_error(line);
        return opencl_numbered_device(cl, options.platform, options.device);
    }
    cl_device_id device = nullptr;
    cl_platform_id platform = nullptr;
    const int err = boinc_get_opencl_ids(&device, &platform);
    if (err == 0 && device) {
        snprintf(line, sizeof line, "GPU assigned by the BOINC client: %.60s device %d (OpenCL device index %d)\n",
                 aid.gpu_type, aid.gpu_device_num, aid.gpu_opencl_dev_index);
        host_error(line);
        return device;
    }
    snprintf(line, sizeof line,
             "The BOINC client assigned %.60s GPU %d (OpenCL device index %d), which no OpenCL platform of this "
             "host offers (boinc_get_opencl_ids: error %d): temporary exit, the client starts the task again in "
             "%d seconds\n",
             aid.gpu_type, aid.gpu_device_num, aid.gpu_opencl_dev_index, err, missing_gpu_delay);
    host_error(line);
    char reason[160];
    snprintf(reason, sizeof reason, "%.60s GPU %d not found", aid.gpu_type, aid.gpu_device_num);
    fflush(stdout);
    fflush(stderr);
    boinc_temporary_exit(missing_gpu_delay, reason, true);
    // Only a temporary-exit file that cannot be written comes back here.
    host_error("Cannot request a temporary exit from the BOINC client\n");
    host_exit(1);
}
