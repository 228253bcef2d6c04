// Factor reporting and the factors file: opening it, appending one line per
// factor under factors_mutex, the search line of the checkpoint file, and
// the end of the run (closing, and in the BOINC applications moving the
// temporary file into place).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "driver/clock.h"
#include "driver/settings.h"
#include "host/host.h"
#include "search/factors.h"
#include "search/form.h"
#include "search/message.h"
#include "search/params.h"
#include "search/remaining.h"
#include "search/report.h"
#include "search/search.h"

FILE* factors_file = nullptr;
pthread_mutex_t factors_mutex;
uint32_t factor_count = 0;

namespace {

char temp_name[32];  // "<prefix>factors.txt.0"

// A failed write may leave part of a line at the end of a regular factors
// file (a disk that fills up in the middle of a line). The next line then
// starts on a fresh line, so that it is not glued to the fragment.
off_t whole_size = 0;     // file size after the last line that was saved
bool line_open = false;  // the file ends in a fragment of an unsaved line

bool regular_size(off_t* size) {
    struct stat st;
    if (fstat(fileno(factors_file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = st.st_size;
    return true;
}

}  // namespace

const char* factors_write_name() {
    if (!params.factors_path) params.factors_path = form.factors_name;
    if (!host_boinc) return params.factors_path;
    snprintf(temp_name, sizeof temp_name, "%sfactors.txt.0", form.prefix);
    return temp_name;
}

void factors_open() {
    const char* name = factors_write_name();
    factors_file = fopen(name, "a");
    if (!factors_file)
        search_fail(1, host_boinc ? "%sCannot open temp factors file `%s'\n"
                                  : "%sCannot open factors file `%s'\n",
                    msg_prefix(), name);
    line_open = false;
    whole_size = 0;
    regular_size(&whole_size);
    factor_count = 0;
    pthread_mutex_init(&factors_mutex, nullptr);
}

void report_factor(uint64_t p, uint64_t k, uint32_t n, int c) {
    pthread_mutex_lock(&factors_mutex);
    bool saved = false;
    if (factors_file) {
        // Each line is flushed at once: factors are rare, and a line that
        // stayed in the stream buffer could be lost on a full disk without
        // anyone noticing.
        int written = fprintf(factors_file, "%s%lu | %lu*2^%u%+d\n", line_open ? "\n" : "", p, k,
                              n, c);
        saved = written > 0 && fflush(factors_file) == 0;
        off_t size;
        if (regular_size(&size)) {
            if (saved) whole_size = size;
            line_open = !saved && size > whole_size;
        }
    }
    if (saved) {
        if (params.print_factors) printf("%lu | %lu*2^%u%+d\n", p, k, n, c);
    } else {
        fprintf(stderr, "%sUNSAVED: %lu | %lu*2^%u%+d\n", msg_prefix(), p, k, n, c);
    }
    ++factor_count;
    pthread_mutex_unlock(&factors_mutex);
}

void search_write_checkpoint(FILE* f) {
    // Every factor found so far must be on disk before the checkpoint
    // claims the range below its p.
    pthread_mutex_lock(&factors_mutex);
    if (factors_file) fflush(factors_file);
    pthread_mutex_unlock(&factors_mutex);
    fprintf(f, "nmin=%u,nmax=%u,factor_count=%u\n", params.nmin, params.nmax, factor_count);
}

int search_read_checkpoint(FILE* f) {
    uint32_t nmin = 0, nmax = 0;
    int got = fscanf(f, "nmin=%u,nmax=%u,factor_count=%u", &nmin, &nmax, &factor_count);
    if (got < 3 || nmin != params.nmin || nmax != params.nmax) {
        factor_count = 0;
        return 0;
    }
    if (factor_count == 0) return 1;
    struct stat st;
    if (factors_file && fstat(fileno(factors_file), &st) == 0 && st.st_size > 0) return 1;
    search_error("Factors file missing.  Restarting test.\n");
    factor_count = 0;
    return 0;
}

void search_fini(uint64_t p) {
    bool complete = p >= settings.pmax;
    if (factors_file) {
        if (host_boinc && complete && factor_count == 0) fputs("no factors\n", factors_file);
        fclose(factors_file);
        factors_file = nullptr;
    }
    if (host_boinc && complete && host_rename(factors_write_name(), params.factors_path) != 0)
        search_fail(-108, "Error: Couldn't move temp factors file to %s\n", params.factors_path);
    printf("Found %u factor%s\n", factor_count, factor_count == 1 ? "" : "s");
    remaining_finish(complete);
    pthread_mutex_destroy(&factors_mutex);
    if (params.candidate_table) {
        uint64_t rows = static_cast<uint64_t>(params.nmax) - params.nmin + 1;
        for (uint64_t i = 0; i < rows; ++i) free(params.candidate_table[i]);
        free(params.candidate_table);
        params.candidate_table = nullptr;
    }
}
