// Factor reporting and the factors file: opening it, appending one line per
// factor under the report's mutex, the count of factors that could not be
// saved, the search line of the checkpoint file, and the end of the run
// (closing, and in the BOINC applications moving the temporary file into
// place).
#include "files/report.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/factor_line.h"
#include "host/host.h"
#include "platform/file.h"
#include "util/message.h"

namespace {

input_identity read_input_identity(const search_params& params) {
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

bool regular_size(FILE* file, off_t* size) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = st.st_size;
    return true;
}

}  // namespace

const char* report_write_name(factor_report& r, search_params& params, const form_desc& form) {
    if (!params.factors_path) params.factors_path = form.factors_name;
    if (!host_boinc) return params.factors_path;
    snprintf(r.temp_name, sizeof r.temp_name, "%sfactors.txt.0", form.prefix);
    return r.temp_name;
}

void report_open(factor_report& r, const report_setup& run) {
    r.run = run;
    search_params& params = *run.params;
    const char* name = report_write_name(r, params, *run.form);
    r.file = file_open(name, "a");
    if (!r.file) {
        // The system's reason follows on a line of its own.
        const int error = errno;
        search_error(host_boinc ? "Cannot open temp factors file `%s'\n" : "Cannot open factors file `%s'\n", name);
        search_fail(1, "%s\n", strerror(error));
    }
    r.whole_size = 0;
    r.line_open = regular_size(r.file, &r.whole_size) && r.whole_size > 0 && ends_in_fragment(name);
    r.count = 0;
    r.unsaved = 0;
    r.input_id = read_input_identity(params);
    r.stop_point = 0;
    standing_init(r.standing, params);
    pthread_mutex_init(&r.mutex, nullptr);
}

void report_factor(factor_report& r, uint64_t p, uint64_t k, uint32_t n, int c) {
    char line[factor_line_size];
    format_factor_line(line, sizeof line, p, k, n, c);
    pthread_mutex_lock(&r.mutex);
    bool saved = false;
    if (r.file) {
        // Each line is flushed at once: factors are rare, and a line that
        // stayed in the stream buffer could be lost on a full disk without
        // anyone noticing.
        int written = fprintf(r.file, "%s%s\n", r.line_open ? "\n" : "", line);
        saved = written > 0 && fflush(r.file) == 0;
        off_t size;
        if (regular_size(r.file, &size)) {
            // A failed write that added nothing leaves the file as it ended.
            if (saved) r.whole_size = size;
            r.line_open = !saved && (r.line_open || size > r.whole_size);
        }
    }
    if (saved) {
        if (r.run.params->print_factors) printf("%s\n", line);
    } else {
        fprintf(stderr, "UNSAVED: %s\n", line);
        ++r.unsaved;
    }
    ++r.count;
    standing_mark(r.standing, k, n, p);
    pthread_mutex_unlock(&r.mutex);
}

uint64_t report_count(factor_report& r) {
    pthread_mutex_lock(&r.mutex);
    const uint64_t n = r.count;
    pthread_mutex_unlock(&r.mutex);
    return n;
}

void report_set_results_position(factor_report& r, uint64_t (*position)()) {
    r.results_position = position;
    standing_set_position(r.standing, position);
}

bool report_candidates_left(factor_report& r, uint64_t* p, uint64_t* left) {
    if (!r.run.params || !r.run.params->candidate_table || !r.results_position) return false;
    // Under the lock no factor is marked: the position and the count are
    // of one moment.
    pthread_mutex_lock(&r.mutex);
    *p = r.results_position();
    *left = standing_left_at(r.standing, *p);
    pthread_mutex_unlock(&r.mutex);
    return true;
}

void report_stop_at(factor_report& r, uint64_t p) { r.stop_point = p; }

uint64_t report_unsaved(factor_report& r) {
    pthread_mutex_lock(&r.mutex);
    const uint64_t n = r.unsaved;
    pthread_mutex_unlock(&r.mutex);
    return n;
}

// The search line: nmin, nmax and the factor count, then the rest of the
// parameters that decide which factors a range holds: the k range on its
// grid, the grid, the sign and the input file's contents. Readers of the
// first three fields alone stop after factor_count and ignore the rest.
void report_write_checkpoint(factor_report& r, FILE* f) {
    const search_params& params = *r.run.params;
    // Every factor found so far must be on disk before the checkpoint
    // claims the range below its p.
    pthread_mutex_lock(&r.mutex);
    if (r.file) fflush(r.file);
    pthread_mutex_unlock(&r.mutex);
    fprintf(f,
            "nmin=%u,nmax=%u,factor_count=%u,kmin=%" PRIu64 ",kmax=%" PRIu64 ",modulus=%u,modshift=%u,sign=%+d,"
            "input_contents=0x%016" PRIx64 "\n",
            params.nmin, params.nmax, r.count, params.kmin, params.kmax, params.modulus,
            params.modshift, params.search_sign, r.input_id.contents);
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
bool rest_matches(const factor_report& r, FILE* f) {
    const search_params& params = *r.run.params;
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
    if (by_contents) return identity == r.input_id.contents;
    if (identity != r.input_id.name_size) return false;
    if (params.input_path)
        search_error("Warning: the checkpoint, written by an earlier version, knows input file `%s' only by its "
                     "name and size, so edits of the same size go unseen; if the file was changed, delete the "
                     "checkpoint and start again\n", params.input_path);
    return true;
}

}  // namespace

int report_read_checkpoint(factor_report& r, FILE* f) {
    search_params& params = *r.run.params;
    uint32_t nmin = 0, nmax = 0;
    int got = fscanf(f, "nmin=%u,nmax=%u,factor_count=%u", &nmin, &nmax, &r.count);
    if (got < 3 || nmin != params.nmin || nmax != params.nmax || !rest_matches(r, f)) {
        r.count = 0;
        return 0;
    }
    if (r.count == 0) return 1;
    struct stat st;
    if (r.file && fstat(fileno(r.file), &st) == 0 && st.st_size > 0) {
        standing_seed(r.standing, report_write_name(r, params, *r.run.form), r.run.form->twin, r.run.pmin,
                      r.run.pmax);
        return 1;
    }
    search_error("Factors file missing.  Restarting test.\n");
    r.count = 0;
    return 0;
}

void report_discard_checkpoint(factor_report& r) {
    r.count = 0;
    standing_clear(r.standing);
}

int report_exit_status(const factor_report& r) { return r.fini_status; }

void report_fini(factor_report& r, uint64_t p) {
    search_params& params = *r.run.params;
    // A range with factors that could not be saved is not complete: the
    // BOINC applications keep the temporary file for the rerun that finds
    // them again.
    bool complete = p >= r.run.pmax && r.unsaved == 0;
    // A run ended by a stop rule has its results for the range up to p.
    const bool sieved = complete || (r.stop_point != 0 && p == r.stop_point && r.unsaved == 0);
    if (r.file) {
        if (host_boinc && complete && r.count == 0) fputs("no factors\n", r.file);
        fclose(r.file);
        r.file = nullptr;
    }
    if (host_boinc && complete && host_rename(report_write_name(r, params, *r.run.form), params.factors_path) != 0)
        search_fail(-108, "Error: Couldn't move temp factors file to %s\n", params.factors_path);
    printf("Found %u factor%s\n", r.count, r.count == 1 ? "" : "s");
    r.fini_status = remaining_finish(*r.run.remaining, params, *r.run.form, r.run.pmin, sieved,
                                     complete ? r.run.pmax : p);
    standing_fini(r.standing);
    pthread_mutex_destroy(&r.mutex);
    if (params.candidate_table) {
        uint64_t rows = static_cast<uint64_t>(params.nmax) - params.nmin + 1;
        for (uint64_t i = 0; i < rows; ++i) free(params.candidate_table[i]);
        free(params.candidate_table);
        params.candidate_table = nullptr;
    }
}
