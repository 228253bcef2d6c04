// Shared helpers of the search part's unit tests: the session of the form
// the test is built for, output capture, a fresh search state, scratch
// directories and literal death-test patterns.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "search/form.h"
#include "search/run_args.h"
#include "search/search.h"
#include "search/session.h"
#include "tests/support/test_io.h"

#ifndef SEARCH_TEST_TWIN
#define SEARCH_TEST_TWIN 0
#endif

// The form the test is built for.
inline const search_form& test_form() { return SEARCH_TEST_TWIN ? twin_form : proth_form; }

// The search session of the test process, started on the test's form at
// its first use.
inline search_session& test_session() {
    static search_session session;
    static const bool started = (search_session_start(session, test_form()), true);
    (void)started;
    return session;
}

// The search parameters of the test's session.
inline search_params& test_params() { return test_session().params; }

// What the driver would hand search_init: set by each test.
inline search_run_args run_args;

inline void test_search_init() { search_init(test_session(), run_args); }

// Runs the handler of the search option with this code on the session, as
// the driver does; 0 for a code without an entry.
inline int test_search_option(int code, const char* value, const char* source) {
    search_session& session = test_session();
    for (const option_group& group : search_options(session))
        if (const option_entry* e = find_option(group.entries, code)) return e->handler(group.values, value, source);
    return 0;
}

// The search parameters as the option parser starts them.
inline void reset_search_params() {
    search_params& params = test_params();
    free(params.small_prime_table);  // search_init's small-prime table, if any
    params = search_params{};
    params.modulus = test_form().default_modulus;
    params.modshift = test_form().default_modshift;
}

