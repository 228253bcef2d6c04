// The real search's hooks as a search_api: each hook takes the session
// from the api's record; the worker hooks are the form's own batch hooks,
// called directly on the worker record search_thread_init returned.
#include "driver/search_binding.h"

#include "search/search.h"

namespace {

// The cast is unchecked, so the pointer must be the one search_api_of stored in api.search; a
// worker record passed here would be read as a session.
search_session& session_of(void* search) { return *static_cast<search_session*>(search); }

}  // namespace

// The lambdas capture nothing, which lets them convert to the plain function pointers of
// search_api; the session reaches them only as their first argument. operand is left null, so
// non-option arguments are accepted.
search_api search_api_of(search_session& session) {
    search_api api;
    api.search = &session;
    // Reads through session.form, so the form must be set before this call; search_program runs
    // search_session_start first.
    api.program = session.form->program;
    api.prefix = session.form->prefix;
    // A span owns nothing: the option groups must stay alive as long as the api is used.
    api.options = search_options(session);
    api.banner = [](void* s) { search_banner(session_of(s)); };
    api.sieves = [](void* s) { return search_sieves(session_of(s)); };
    api.input_depth = [](void* s) { return search_input_depth(session_of(s)); };
    api.init = [](void* s, const search_run_args& args) { search_init(session_of(s), args); };
    api.read_checkpoint = [](void* s, FILE* f) { return search_read_checkpoint(session_of(s), f); };
    api.write_checkpoint = [](void* s, FILE* f) { search_write_checkpoint(session_of(s), f); };
    api.discard_checkpoint = [](void* s) { search_discard_checkpoint(session_of(s)); };
    api.unsaved_factors = [](void* s) { return search_unsaved_factors(session_of(s)); };
    api.factor_count = [](void* s) { return search_factor_count(session_of(s)); };
    api.set_results_position = [](void* s, uint64_t (*position)(const void*), const void* context) {
        search_set_results_position(session_of(s), position, context);
    };
    api.candidates_left = [](void* s, uint64_t* p, uint64_t* left) { return search_candidates_left(session_of(s), p, left); };
    api.pending_low = [](void* s, int workers) { return search_pending_low(session_of(s), workers); };
    api.stop_at = [](void* s, uint64_t p) { search_stop_at(session_of(s), p); };
    // The explicit return type is needed: a lambda returning search_worker* would not convert to a
    // hook returning void*.
    api.thread_init = [](void* s, int worker) -> void* { return search_thread_init(session_of(s), worker); };
    // Copied as pointers, so a batch of 6 primes costs no extra forwarding call.
    api.batch = session.form->batch;
    api.flush = session.form->flush;
    api.thread_fini = [](void* w) { search_thread_fini(static_cast<search_worker*>(w)); };
    api.fini = [](void* s, uint64_t p) { search_fini(session_of(s), p); };
    api.exit_status = [](void* s) { return search_exit_status(session_of(s)); };
    return api;
}
