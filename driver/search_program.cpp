// A search program: the host, the search session of one form bound as the
// driver's search, and the run.
#include "driver/search_program.h"

#include "driver/run.h"
#include "driver/search_binding.h"
#include "host/host.h"
#include "platform/args.h"
#include "search/session.h"
#include "util/xalloc.h"

void search_program(int argc, char** argv, const search_form& form) {
    args_utf8(&argc, &argv, [](size_t size) { return xmalloc(size); });
    host_init();
    search_session session;
    search_session_start(session, form);
    const search_api search = search_api_of(session);
    driver_run(argc, argv, search);
}
