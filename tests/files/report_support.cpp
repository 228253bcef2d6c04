// Test support for the factor report (see report_support.h).
#include "tests/files/report_support.h"

#include <cstring>

void report_run::open(const char* factors, bool quiet, const char* input, uint32_t nmax) {
    params = search_params{};
    params.modulus = form.default_modulus;
    params.modshift = form.default_modshift;
    params.kmin = 1;
    params.kmax = 999;
    params.nmin = 100;
    params.nmax = nmax;
    params.print_factors = quiet ? 0 : 1;
    params.factors_path = factors;
    params.input_path = input;
    // Indices drop the shift: on the grid 2/1, k = 1 to 999 become 0 to 499.
    params.kindex_base = params.kmin / params.modulus;
    params.kindex_top = params.kmax / params.modulus;
    if (input) {
        // The report's end of the run releases the table.
        const uint64_t rows = uint64_t{params.nmax} - params.nmin + 1;
        // One bit per index, rounded up to whole bytes: 500 indices give (499 + 8) / 8 = 63.
        const uint64_t row_bytes = (params.kindex_top - params.kindex_base + 8) / 8;
        params.candidate_table = static_cast<uint8_t**>(malloc(rows * sizeof(uint8_t*)));
        for (uint64_t i = 0; i < rows; ++i) params.candidate_table[i] = static_cast<uint8_t*>(calloc(row_bytes, 1));
    }
    // Overwrites the previous report, so a run still open must go through finish first.
    report = factor_report{};
    report_open(report, {&params, &form, &remaining, pmin, pmax});
}

void report_run::finish(uint64_t p) {
    // report_fini leaves the file null, so finishing again, or after a test ended the run itself,
    // does nothing.
    if (report.file) capture([&] { report_fini(report, p); });
}
