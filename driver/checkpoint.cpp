// The checkpoint file: writing it atomically (util/replacement.h), with a
// warning when it cannot be written, and reading and validating it at
// start-up.
#include "driver/checkpoint.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "driver/search_api.h"
#include "driver/settings.h"
#include "host/host.h"
#include "platform/file.h"
#include "util/replacement.h"

namespace {

// The warning is given after a write that succeeded (or at the first),
// so that a run whose every checkpoint fails warns once, and again only
// after the fault went away in between.
void fail_write(run_state& run, const char* path, int error) {
    if (!run.checkpoint_write_failed)
        fprintf(stderr, "\nWarning: cannot write checkpoint file %s: %s\n", path,
                strerror(error));
    run.checkpoint_write_failed = true;
}

// Errors of opening a checkpoint file for reading that mean there is no
// such file (a name too long for the file system cannot exist either).
bool absent(int error) { return error == ENOENT || error == ENAMETOOLONG; }

[[noreturn]] void fail_read(const char* path, int error) {
    fprintf(stderr, "Cannot read checkpoint file %s: %s\n", path, strerror(error));
    host_exit(1);
}

}  // namespace

bool write_checkpoint(const run_context& ctx, uint64_t p) {
    const run_settings& settings = ctx.settings;
    run_state& run = ctx.state;
    const search_api& search = ctx.search;
    // A run stopped before any chunk was done (a stop signal right at the
    // start, with an odd pmin) stands at pmin itself: that holds no work,
    // and a checkpoint at p = pmin would only be refused as invalid by the
    // next run.
    if (p <= settings.pmin) return false;
    // Once a factor could not be saved, the last checkpoint written stays:
    // it lies below that factor's prime, so a rerun finds it again.
    if (search.unsaved_factors(search.search) != 0) return false;
    uint64_t count = run.base_count;
    uint64_t sum = run.base_sum;
    for (const worker_record& r : run.records) {
        count += r.count;
        sum += r.sum;
    }
    // The new content replaces the checkpoint only once it is complete and
    // on the disk (file_replacement), so that a killed process leaves
    // either the old or the new checkpoint.
    file_replacement out(run.checkpoint_name);
    if (!out.open()) {
        fail_write(run, out.temp_name(), errno);
        return false;
    }
    errno = 0;
    fprintf(out.file(), "pmin=%" PRIu64 ",p=%" PRIu64 ",count=%" PRIu64 ",sum=0x%016" PRIx64 ",checksum=0x%016" PRIx64 "\n",
            settings.pmin, p, count, sum, settings.pmin + p + count + sum);
    search.write_checkpoint(search.search, out.file());
    bool at_checkpoint = false;
    const int error = out.commit(&at_checkpoint);
    if (error) fail_write(run, at_checkpoint ? run.checkpoint_name : out.temp_name(), error);
    else run.checkpoint_write_failed = false;
    return error == 0;
}

bool read_checkpoint(const run_context& ctx, uint64_t* p_out, uint64_t* count_out, uint64_t* sum_out) {
    const run_settings& settings = ctx.settings;
    const search_api& search = ctx.search;
    const char* name = ctx.state.checkpoint_name;
    char fallback[64];
    snprintf(fallback, sizeof fallback, "%scheckpoint.txt", search.prefix);
    FILE* f = file_open(name, "r");
    if (!f && absent(errno)) {
        name = fallback;
        f = file_open(name, "r");
        if (!f && absent(errno)) return false;
    }
    // A checkpoint that exists but cannot be read ends the run: going on
    // from pmin would overwrite the resume point it holds.
    if (!f) fail_read(name, errno);
    errno = 0;
    uint64_t pmin = 0, p = 0, count = 0, sum = 0, checksum = 0;
    bool valid = fscanf(f, "pmin=%" SCNu64 ",p=%" SCNu64 ",count=%" SCNu64 ",sum=0x%" SCNx64
                        ",checksum=0x%" SCNx64 "\n", &pmin, &p, &count, &sum, &checksum) == 5;
    if (ferror(f)) fail_read(name, errno ? errno : EIO);
    valid = valid && pmin == settings.pmin && pmin < p && p < settings.pmax;
    // The search line is read only when the driver's line is consistent.
    bool search_read = false;
    if (valid) {
        search_read = true;
        valid = search.read_checkpoint(search.search, f) != 0;
        if (ferror(f)) fail_read(name, errno ? errno : EIO);
    }
    fclose(f);
    valid = valid && checksum == pmin + p + count + sum;
    if (!valid) {
        // What the search part took from the file goes with it.
        if (search_read) search.discard_checkpoint(search.search);
        fprintf(stderr, "Ignoring invalid checkpoint in %s\n", name);
        return false;
    }
    fprintf(stderr, "Resuming from checkpoint p=%" PRIu64 " in %s\n", p, name);
    *p_out = p;
    *count_out = count;
    *sum_out = sum;
    return true;
}
