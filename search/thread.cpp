// Per-thread hooks of the search part: each worker sets the floating-point
// mode the kernels' residue arithmetic depends on and gets its record, with
// its place in the table of the primes the search holds; and the lowest of
// those.
#include "kernels/arith.h"
#include "search/search.h"

search_worker* search_thread_init(search_session& session, int worker) {
    set_fpu_mode();
    search_worker* w = new search_worker;
    w->session = &session;
    w->pending = worker >= 0 && worker < pending_workers ? &session.group_pending[worker] : nullptr;
    return w;
}

uint64_t search_pending_low(const search_session& session, int workers) {
    // The groups first, then the device: a group's primes are in a launch
    // before the group reads as empty.
    uint64_t low = UINT64_MAX;
    for (int i = 0; i < workers && i < pending_workers; i++) {
        const uint64_t p = session.group_pending[i].load(std::memory_order_acquire);
        if (p != 0 && p < low) low = p;
    }
    if (session.kernels.plan.pending_low) {
        const uint64_t p = session.kernels.plan.pending_low(session.kernels.plan);
        if (p < low) low = p;
    }
    return low;
}

void search_thread_fini(search_worker* worker) { delete worker; }
