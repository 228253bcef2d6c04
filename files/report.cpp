// Factor reporting and the factors file: opening it, appending one line per
// factor under factors_mutex, the count of factors that could not be saved,
// the search line of the checkpoint file, and the end of the run (closing,
// and in the BOINC applications moving the temporary file into place).
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/settings.h"
#include "files/factor_line.h"
#include "files/factors.h"
#include "files/input_identity.h"
#include "files/remaining.h"
#include "files/report.h"
#include "files/standing.h"
#include "host/host.h"
#include "platform/file.h"
#include "search/form.h"
#include "search/params.h"
#include "search/search.h"
#include "util/message.h"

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

uint64_t unsaved_count = 0;  // factors that could not be written, under factors_mutex

int fini_status = 0;  // set by search_fini: the remaining file could not be written

// Where a stop rule ended the run (0: none): the range counts as sieved
// up to there.
uint64_t stop_point = 0;

// The driver's point below which every result is in (none before it is
// given).
uint64_t (*results_position)() = nullptr;

// Identity of the input file (contents and the earlier name-and-size
// form), taken once when the factors file is opened; 0 without an input.
input_identity input_id{0, 0};

input_identity read_input_identity() {
    if (!params.input_path) return {0, 0};
    FILE* f = host_fopen(params.input_path, "r");
    const input_identity id = input_identity_read(f, params.input_path);
    if (f) fclose(f);
    return id;
}

// A file left by an earlier run may end in the fragment of a line that
// did not fit on the disk: the first line of this run then starts on a
// fresh line.
bool ends_in_fragment(const char* name) {
    FILE* f = file_open(name, "r");
    if (!f) return false;
    bool fragment = fseek(f, -1, SEEK_END) == 0 && fgetc(f) != '\n';
    fclose(f);
    return fragment;
}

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
    factors_file = file_open(name, "a");
    if (!factors_file) {
        // The system's reason follows on a line of its own.
        const int error = errno;
        search_error(host_boinc ? "Cannot open temp factors file `%s'\n" : "Cannot open factors file `%s'\n", name);
        search_fail(1, "%s\n", strerror(error));
    }
    whole_size = 0;
    line_open = regular_size(&whole_size) && whole_size > 0 && ends_in_fragment(name);
    factor_count = 0;
    unsaved_count = 0;
    input_id = read_input_identity();
    stop_point = 0;
    standing_init();
    pthread_mutex_init(&factors_mutex, nullptr);
}

void report_factor(uint64_t p, uint64_t k, uint32_t n, int c) {
    char line[factor_line_size];
    format_factor_line(line, sizeof line, p, k, n, c);
    pthread_mutex_lock(&factors_mutex);
    bool saved = false;
    if (factors_file) {
        // Each line is flushed at once: factors are rare, and a line that
        // stayed in the stream buffer could be lost on a full disk without
        // anyone noticing.
        int written = fprintf(factors_file, "%s%s\n", line_open ? "\n" : "", line);
        saved = written > 0 && fflush(factors_file) == 0;
        off_t size;
        if (regular_size(&size)) {
            // A failed write that added nothing leaves the file as it ended.
            if (saved) whole_size = size;
            line_open = !saved && (line_open || size > whole_size);
        }
    }
    if (saved) {
        if (params.print_factors) printf("%s\n", line);
    } else {
        fprintf(stderr, "UNSAVED: %s\n", line);
        ++unsaved_count;
    }
    ++factor_count;
    standing_mark(k, n, p);
    pthread_mutex_unlock(&factors_mutex);
}

uint64_t search_factor_count() {
    pthread_mutex_lock(&factors_mutex);
    const uint64_t n = factor_count;
    pthread_mutex_unlock(&factors_mutex);
    return n;
}

void search_set_results_position(uint64_t (*position)()) {
    results_position = position;
    standing_set_position(position);
}

bool search_candidates_left(uint64_t* p, uint64_t* left) {
    if (!params.candidate_table || !results_position) return false;
    // Under the lock no factor is marked: the position and the count are
    // of one moment.
    pthread_mutex_lock(&factors_mutex);
    *p = results_position();
    *left = standing_left_at(*p);
    pthread_mutex_unlock(&factors_mutex);
    return true;
}

void search_stop_at(uint64_t p) { stop_point = p; }

uint64_t search_unsaved_factors() {
    pthread_mutex_lock(&factors_mutex);
    const uint64_t n = unsaved_count;
    pthread_mutex_unlock(&factors_mutex);
    return n;
}

// The search line: nmin, nmax and the factor count, then the rest of the
// parameters that decide which factors a range holds: the k range on its
// grid, the grid, the sign and the input file's contents. Readers of the
// first three fields alone stop after factor_count and ignore the rest.
void search_write_checkpoint(FILE* f) {
    // Every factor found so far must be on disk before the checkpoint
    // claims the range below its p.
    pthread_mutex_lock(&factors_mutex);
    if (factors_file) fflush(factors_file);
    pthread_mutex_unlock(&factors_mutex);
    fprintf(f,
            "nmin=%u,nmax=%u,factor_count=%u,kmin=%" PRIu64 ",kmax=%" PRIu64 ",modulus=%u,modshift=%u,sign=%+d,"
            "input_contents=0x%016" PRIx64 "\n",
            params.nmin, params.nmax, factor_count, params.kmin, params.kmax, params.modulus,
            params.modshift, params.search_sign, input_id.contents);
}

namespace {

// The fields after factor_count: none at all in a line written before they
// were recorded (then they are taken as matching), else every one of them,
// equal to this run's. The input file is named by input_contents, the hash
// of its contents; a line of the previous version names it by input, a
// hash of its name and size. That line still resumes when the name and
// size match, as it did there (a warning says the contents were not
// checked), so that an upgrade in the middle of a run keeps its resume
// point; every line this version writes carries the contents.
bool rest_matches(FILE* f) {
    char rest[256];
    if (!fgets(rest, sizeof rest, f)) return true;  // the line ended at factor_count
    if (rest[0] == '\n' || rest[0] == '\0') return true;
    uint64_t kmin = 0, kmax = 0, identity = 0;
    uint32_t modulus = 0, modshift = 0;
    int sign = 0, at = 0, end = 0;
    if (sscanf(rest, ",kmin=%" SCNu64 ",kmax=%" SCNu64 ",modulus=%u,modshift=%u,sign=%d,%n", &kmin, &kmax, &modulus,
               &modshift, &sign, &at) != 5 || at == 0)
        return false;
    bool by_contents = true;
    if (sscanf(rest + at, "input_contents=0x%" SCNx64 "%n", &identity, &end) != 1) {
        by_contents = false;
        if (sscanf(rest + at, "input=0x%" SCNx64 "%n", &identity, &end) != 1) return false;
    }
    end += at;
    if (rest[end] != '\n' && rest[end] != '\0') return false;
    if (kmin != params.kmin || kmax != params.kmax || modulus != params.modulus || modshift != params.modshift ||
        sign != params.search_sign)
        return false;
    if (by_contents) return identity == input_id.contents;
    if (identity != input_id.name_size) return false;
    if (params.input_path)
        search_error("Warning: the checkpoint, written by an earlier version, knows input file `%s' only by its "
                     "name and size, so edits of the same size go unseen; if the file was changed, delete the "
                     "checkpoint and start again\n", params.input_path);
    return true;
}

}  // namespace

int search_read_checkpoint(FILE* f) {
    uint32_t nmin = 0, nmax = 0;
    int got = fscanf(f, "nmin=%u,nmax=%u,factor_count=%u", &nmin, &nmax, &factor_count);
    if (got < 3 || nmin != params.nmin || nmax != params.nmax || !rest_matches(f)) {
        factor_count = 0;
        return 0;
    }
    if (factor_count == 0) return 1;
    struct stat st;
    if (factors_file && fstat(fileno(factors_file), &st) == 0 && st.st_size > 0) {
        standing_seed(factors_write_name());
        return 1;
    }
    search_error("Factors file missing.  Restarting test.\n");
    factor_count = 0;
    return 0;
}

void search_discard_checkpoint() {
    factor_count = 0;
    standing_clear();
}

int search_exit_status() { return fini_status; }

void search_fini(uint64_t p) {
    // A range with factors that could not be saved is not complete: the
    // BOINC applications keep the temporary file for the rerun that finds
    // them again.
    bool complete = p >= settings.pmax && unsaved_count == 0;
    // A run ended by a stop rule has its results for the range up to p.
    const bool sieved = complete || (stop_point != 0 && p == stop_point && unsaved_count == 0);
    if (factors_file) {
        if (host_boinc && complete && factor_count == 0) fputs("no factors\n", factors_file);
        fclose(factors_file);
        factors_file = nullptr;
    }
    if (host_boinc && complete && host_rename(factors_write_name(), params.factors_path) != 0)
        search_fail(-108, "Error: Couldn't move temp factors file to %s\n", params.factors_path);
    printf("Found %u factor%s\n", factor_count, factor_count == 1 ? "" : "s");
    fini_status = remaining_finish(sieved, complete ? settings.pmax : p);
    standing_fini();
    pthread_mutex_destroy(&factors_mutex);
    if (params.candidate_table) {
        uint64_t rows = static_cast<uint64_t>(params.nmax) - params.nmin + 1;
        for (uint64_t i = 0; i < rows; ++i) free(params.candidate_table[i]);
        free(params.candidate_table);
        params.candidate_table = nullptr;
    }
}
