// Test support for the factor report: output capture, scratch folders,
// literal death-test patterns, and a report opened as the search opens it,
// over a run that each test can vary.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "files/form.h"
#include "files/params.h"
#include "files/remaining.h"
#include "files/report.h"

struct captured {
    std::string out, err;
};

std::string read_all(FILE* f);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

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

// A fresh scratch directory, removed with its files by the destructor.
struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    std::string file(const char* name) const { return path + "/" + name; }
};

// A regular expression that matches text literally (for death tests).
std::string literal(const std::string& text);

// A factor report of the Proth/Riesel form for a run over pmin 1000000 to
// pmax 2000000, 1 <= k <= 999 on the grid 2/1 and nmin 100 to nmax, without
// a remaining file.
struct report_run {
    search_params params;
    const form_desc form = {"marlok", "mk", true, false, 2, 1, "mkfactors.txt"};
    remaining_options remaining;
    factor_report report;
    uint64_t pmin = 1000000, pmax = 2000000;

    // Opens the report writing to factors (quiet: no echo). With an input
    // file, the candidate table is made (cleared) as the search's set-up
    // makes it; the report reads the input's identity.
    void open(const char* factors, bool quiet, const char* input = nullptr, uint32_t nmax = 201);
    // Ends the run at p, when a report is open.
    void finish(uint64_t p = 0);
};
