// The checkpoint file: writing it atomically (temporary file, then rename),
// and reading and validating it at start-up.
#include "driver/checkpoint.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "driver/clock.h"
#include "driver/run_state.h"
#include "driver/settings.h"
#include "search/form.h"
#include "search/search.h"
#include "util/xalloc.h"

void write_checkpoint(uint64_t p) {
    // A run stopped before any chunk was done (a stop signal right at the
    // start, with an odd pmin) stands at pmin itself: that holds no work,
    // and a checkpoint at p = pmin would only be refused as invalid by the
    // next run.
    if (p <= settings.pmin) return;
    uint64_t count = run.base_count;
    uint64_t sum = run.base_sum;
    for (const worker_record& r : run.records) {
        count += r.count;
        sum += r.sum;
    }
    // The new content goes to a temporary file beside the checkpoint and
    // replaces it by rename only once it is complete, so that a process
    // killed at any moment leaves either the old or the new checkpoint.
    char* tmp_name = nullptr;
    xsprintf_alloc(&tmp_name, "%s.tmp", run.checkpoint_name);
    FILE* f = fopen(tmp_name, "w");
    if (!f) {
        free(tmp_name);
        return;  // skipped silently; the run goes on
    }
    fprintf(f, "pmin=%lu,p=%lu,count=%lu,sum=0x%016lx,checksum=0x%016lx\n", settings.pmin, p, count, sum,
            settings.pmin + p + count + sum);
    search_write_checkpoint(f);
    bool ok = fflush(f) == 0 && !ferror(f);
    ok = ok && fsync(fileno(f)) == 0;
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp_name, run.checkpoint_name) != 0) remove(tmp_name);
    free(tmp_name);
}

bool read_checkpoint(uint64_t* p_out, uint64_t* count_out, uint64_t* sum_out) {
    const char* name = run.checkpoint_name;
    char fallback[64];
    snprintf(fallback, sizeof fallback, "%scheckpoint.txt", form.prefix);
    FILE* f = fopen(name, "r");
    if (!f) {
        name = fallback;
        f = fopen(name, "r");
        if (!f) return false;
    }
    uint64_t pmin = 0, p = 0, count = 0, sum = 0, checksum = 0;
    bool valid = fscanf(f, "pmin=%lu,p=%lu,count=%lu,sum=0x%lx,checksum=0x%lx\n", &pmin, &p, &count, &sum,
                        &checksum) == 5;
    valid = valid && pmin == settings.pmin && pmin < p && p < settings.pmax;
    // The search line is read only when the driver's line is consistent.
    valid = valid && search_read_checkpoint(f) != 0;
    fclose(f);
    valid = valid && checksum == pmin + p + count + sum;
    if (!valid) {
        fprintf(stderr, "%sIgnoring invalid checkpoint in %s\n", msg_prefix(), name);
        return false;
    }
    fprintf(stderr, "%sResuming from checkpoint p=%lu in %s\n", msg_prefix(), p, name);
    *p_out = p;
    *count_out = count;
    *sum_out = sum;
    return true;
}
