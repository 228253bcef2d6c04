// The real search's hooks as a search_api: each hook takes the session
// from the api's record; the worker hooks are the form's own batch hooks,
// called directly on the worker record search_thread_init returned.
#include "driver/search_binding.h"

#include "search/search.h"

namespace {

search_session& session_of(void* search) { return *static_cast<search_session*>(search); }

// The driver's results position and its context, for the factor report,
// which asks for the position without one.
uint64_t (*results_position)(const void*) = nullptr;
const void* results_context = nullptr;

uint64_t results_position_now() { return results_position(results_context); }

}  // namespace

search_api search_api_of(search_session& session) {
    search_api api;
    api.search = &session;
    api.program = session.form->program;
    api.prefix = session.form->prefix;
    api.options = search_options(session);
    api.banner = [](void* s) { search_banner(session_of(s)); };
    api.sieves = [](void* s) { return search_sieves(session_of(s)); };
    api.input_depth = [](void* s) { return search_input_depth(session_of(s)); };
    api.init = [](void* s, const search_run_args& args) { search_init(session_of(s), args); };
    api.read_checkpoint = [](void*, FILE* f) { return search_read_checkpoint(f); };
    api.write_checkpoint = [](void*, FILE* f) { search_write_checkpoint(f); };
    api.discard_checkpoint = [](void*) { search_discard_checkpoint(); };
    api.unsaved_factors = [](void*) { return search_unsaved_factors(); };
    api.factor_count = [](void*) { return search_factor_count(); };
    api.set_results_position = [](void*, uint64_t (*position)(const void*), const void* context) {
        results_position = position;
        results_context = context;
        search_set_results_position(results_position_now);
    };
    api.candidates_left = [](void*, uint64_t* p, uint64_t* left) { return search_candidates_left(p, left); };
    api.pending_low = [](void* s, int workers) { return search_pending_low(session_of(s), workers); };
    api.stop_at = [](void*, uint64_t p) { search_stop_at(p); };
    api.thread_init = [](void* s, int worker) -> void* { return search_thread_init(session_of(s), worker); };
    api.batch = session.form->batch;
    api.flush = session.form->flush;
    api.thread_fini = [](void* w) { search_thread_fini(static_cast<search_worker*>(w)); };
    api.fini = [](void*, uint64_t p) { search_fini(p); };
    api.exit_status = [](void*) { return search_exit_status(); };
    return api;
}
