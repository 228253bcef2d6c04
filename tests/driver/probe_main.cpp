// driver_probe: the run driver over the probe search (probe_search.h), for
// the end-to-end tests of the driver's options, counts, checkpoints and
// runs.
#include "driver/run.h"
#include "host/host.h"
#include "platform/args.h"
#include "tests/driver/probe_search.h"
#include "util/xalloc.h"

int main(int argc, char** argv) {
    args_utf8(&argc, &argv, [](size_t size) { return xmalloc(size); });
    host_init();
    const search_api search = probe_search();
    driver_run(argc, argv, search, probe_settled);
}
