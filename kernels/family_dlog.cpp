// The discrete-log kernel family (dlog.h) of the registry, on every
// target: forcing it (SIEVE_KERNEL=dlog), and weighing it against auto's
// choice with the cost model (dlog_cost.h).
#include <cinttypes>
#include <cstdio>

#include "host/host.h"
#include "kernels/dlog.h"
#include "kernels/dlog_cost.h"
#include "kernels/plan.h"
#include "kernels/registry.h"

extern const kernel_family dlog_family;

namespace {

// The family's kernels, with the products this processor runs fastest.
void use_dlog(kernel_plan& plan, const dlog_targets* t, const cpu_features& cpu) {
    use_six_prime(plan, dlog_family);
    dlog_pick(cpu, plan.proth_batch, plan.twin_batch);
    plan.dlog = t;
}

dlog_workload workload_of(const kernel_params& kp, const dlog_targets& t) {
    dlog_workload w{};
    w.k_count = t.k_count;
    w.sign_classes = t.sign_classes;
    w.modulus = t.modulus;
    w.n_count = (uint64_t)kp.nmax - kp.nmin + 1;
    w.nstep = kp.nstep;
    w.twin = t.twin;
    return w;
}

// SIEVE_KERNEL=dlog: sets the plan and says "Using dlog kernel", or, where
// the kernels cannot run (nstep <= 2, or no targets), the table's auto
// family with the reason.
void select_dlog(kernel_plan& plan, const kernel_params& kp, const kernel_choice& choice) {
    const kernel_family& fallback = *choice.table.auto_default;
    char line[160];
    if (kp.nstep < vector_min_nstep || !kp.make_dlog_targets) {
        use_six_prime(plan, fallback);
        if (kp.nstep < vector_min_nstep)
            snprintf(line, sizeof line, "Using %s kernel (nstep=%u: the dlog kernel needs nstep >= %u)\n",
                     fallback.name, kp.nstep, vector_min_nstep);
        else
            snprintf(line, sizeof line, "Using %s kernel (this search has no dlog kernel)\n", fallback.name);
        host_error(line);
        return;
    }
    use_dlog(plan, kp.make_dlog_targets(kp.dlog_context), choice.cpu);
    host_error("Using dlog kernel (forced by SIEVE_KERNEL)\n");
}

// For auto: when the cost model prefers the discrete-log kernels to the
// family auto picked, sets the plan, says "Using dlog kernel (...)" with
// both estimates and returns true; otherwise leaves the plan as it is and
// returns false.
bool weigh_dlog(kernel_plan& plan, const kernel_params& kp, const kernel_choice& choice) {
    const kernel_family& picked = choice.family;
    if (kp.nstep < vector_min_nstep || !kp.make_dlog_targets || kp.k_count > dlog_auto_max_k) return false;
    const dlog_targets* t = kp.make_dlog_targets(kp.dlog_context);
    const dlog_estimate e = dlog_estimate_costs(workload_of(kp, *t), picked.cost);
    const char* walk_name = family_title(picked);
    if (!dlog_preferred(e)) return false;
    use_dlog(plan, t, choice.cpu);
    char line[200];
    snprintf(line, sizeof line,
             "Using dlog kernel (%" PRIu64 " k over %u..%u: estimated %.1f us per prime, the %s kernel %.1f us)\n",
             kp.k_count, kp.nmin, kp.nmax, e.dlog_ns / 1000, walk_name, e.walk_ns / 1000);
    host_error(line);
    return true;
}

}  // namespace

const kernel_family dlog_family = {
    .name = "dlog",
    .proth = dlog_proth,
    .twin = dlog_twin,
    .select = select_dlog,
    .weigh = weigh_dlog,
};
