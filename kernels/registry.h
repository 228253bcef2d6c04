// The kernel registry: each kernel family (its own files) describes itself
// in one kernel_family value, and a table per kind of build (families_*.cpp,
// the one the program links) lists the families that build has. The plan
// (plan.cpp) chooses among the listed families only, so a family whose
// files a target does not build is simply not in that target's table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels/dlog_cost.h"
#include "kernels/kernels.h"
#include "kernels/walk.h"

struct cpu_features;
struct kernel_plan;
struct kernel_registry;
struct kernel_family;
struct device_options;

// What a family's select is given beside the plan and the parameters: the
// family chosen, the table it was chosen from, the processor's features
// and the device options (--device, --launch).
struct kernel_choice {
    const kernel_family& family;
    const kernel_registry& table;
    const cpu_features& cpu;
    const device_options& device;
};

struct kernel_family {
    const char* name;  // the SIEVE_KERNEL value (and "Using <name> kernel" but for a walk: family_title)
    // Whether this processor runs the family (null: every one), and the
    // extensions named when SIEVE_KERNEL forces it on one that does not.
    bool (*cpu_ok)(const cpu_features& cpu) = nullptr;
    const char* needs = nullptr;
    // The n steppings it serves when forced; outside them the table's
    // fallback family runs, with a line saying why.
    uint32_t nstep_min = 0, nstep_max = UINT32_MAX;
    // Smallest nstep from which auto takes it (0: auto never does). Auto
    // takes the first such family of the table the processor runs, from
    // this nstep up to nstep_max; elsewhere the table's auto_default.
    uint32_t auto_nstep_min = 0;
    walk_family cost = walk_family::six_prime;  // how the discrete-log cost model sees it
    // The six-prime kernels of a six-prime family, the walk of a vector
    // walk family (null for the others).
    six_prime_kernel proth = nullptr, twin = nullptr;
    const walk_kernel* walk = nullptr;
    // Puts the family's kernels into the plan and says the start-up line.
    void (*select)(kernel_plan& plan, const kernel_params& kp, const kernel_choice& choice) = nullptr;
    // For a family that competes with auto's choice (the discrete-log
    // kernels): takes the plan and says so when it wins against the
    // family auto picked (choice.family), else returns false and leaves
    // the plan alone.
    bool (*weigh)(kernel_plan& plan, const kernel_params& kp, const kernel_choice& choice) = nullptr;
    // A device family: chosen by name only (or as a table's auto_default),
    // it runs whatever the processor, and the device options
    // (kernels/options.h) are its own: no warning that they do nothing.
    bool device = false;
};

struct kernel_registry {
    std::span<const kernel_family* const> families;  // the SIEVE_KERNEL values beside auto, in auto's order
    const kernel_family* auto_default;  // auto's family where no family of the table serves the nstep
    const kernel_family* fallback;      // the six-prime kernels beside a walk, and outside a forced one's nstep
    const char* unknown;   // the line for an unknown SIEVE_KERNEL value (one %.40s)
    const char* no_device;  // why device options have no effect, for the warning
};

// The table of the families this program links (families_*.cpp).
extern const kernel_registry linked_kernels;

// The name the start-up lines give the family: its walk's, or its own.
inline const char* family_title(const kernel_family& f) { return f.walk ? f.walk->name : f.name; }

// Steps of the families' select functions (plan.cpp).
// Makes the plan run every batch through the six-prime kernels of f, with
// no group runner, walk, device or drain.
void use_six_prime(kernel_plan& plan, const kernel_family& f);
// "Using NAME kernel" on standard error.
void say_using(const char* name);
// select of a six-prime family: its kernels, and "Using <name> kernel".
void select_six_prime(kernel_plan& plan, const kernel_params& kp, const kernel_choice& choice);
// select of a vector walk family: the table's fallback six-prime kernels,
// the group runners of group.h with the family's walk, and "Using <walk
// name> kernel".
void select_walk(kernel_plan& plan, const kernel_params& kp, const kernel_choice& choice);

// What the plan picks before the family's select runs, from SIEVE_KERNEL
// (want, "auto" when unset) and nstep.
enum class kernel_pick_outcome {
    chosen,   // family runs (for a forced family outside its nstep range: the fallback, saying so)
    unknown,  // want names no family of the table
    lacks,    // want names a family this processor does not run
};
struct kernel_pick {
    kernel_pick_outcome outcome;
    const kernel_family* family;  // what runs
    const kernel_family* named;   // the family want names; null for auto
    bool outside;                 // a forced family outside its nstep range: the fallback runs
};
kernel_pick pick_kernel(const kernel_registry& table, const cpu_features& cpu, const char* want, uint32_t nstep);
