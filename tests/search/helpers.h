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

struct captured {
    std::string out, err;
};

inline std::string read_all(FILE* f) {
    std::string text;
    rewind(f);
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    return text;
}

inline std::string read_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return "<missing>";
    std::string text = read_all(f);
    fclose(f);
    return text;
}

inline void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
}

// Runs fn with standard output and standard error going to temporary files
// and returns what was written to each.
template <class F>
captured capture(F&& fn) {
    fflush(stdout);
    fflush(stderr);
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    int saved_out = dup(1), saved_err = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    std::forward<F>(fn)();
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    captured c{read_all(out), read_all(err)};
    fclose(out);
    fclose(err);
    return c;
}

// The search parameters as the option parser starts them.
inline void reset_search_params() {
    search_params& params = test_params();
    free(params.small_prime_table);  // search_init's small-prime table, if any
    params = search_params{};
    params.modulus = test_form().default_modulus;
    params.modshift = test_form().default_modshift;
}

// A fresh scratch directory, removed with its files by the destructor.
struct scratch_dir {
    std::string path;
    scratch_dir() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/search-test-XXXXXX";
        char* made = mkdtemp(pattern.data());
        path = made ? made : "";
    }
    ~scratch_dir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

// A regular expression that matches text literally (for death tests).
inline std::string literal(const std::string& text) {
    std::string re;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re;
}
