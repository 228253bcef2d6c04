// Test support for the factor report (see report_support.h).
#include "tests/files/report_support.h"

#include <cstring>

std::string read_all(FILE* f) {
    std::string text;
    rewind(f);
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    return text;
}

std::string read_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return "<missing>";
    std::string text = read_all(f);
    fclose(f);
    return text;
}

void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
}

scratch_dir::scratch_dir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/report-test-XXXXXX";
    char* made = mkdtemp(pattern.data());
    path = made ? made : "";
}

scratch_dir::~scratch_dir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::string literal(const std::string& text) {
    std::string re;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re;
}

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
    params.kindex_base = params.kmin / params.modulus;
    params.kindex_top = params.kmax / params.modulus;
    if (input) {
        // The report's end of the run releases the table.
        const uint64_t rows = uint64_t{params.nmax} - params.nmin + 1;
        const uint64_t row_bytes = (params.kindex_top - params.kindex_base + 8) / 8;
        params.candidate_table = static_cast<uint8_t**>(malloc(rows * sizeof(uint8_t*)));
        for (uint64_t i = 0; i < rows; ++i) params.candidate_table[i] = static_cast<uint8_t*>(calloc(row_bytes, 1));
    }
    report = factor_report{};
    report_open(report, {&params, &form, &remaining, pmin, pmax});
}

void report_run::finish(uint64_t p) {
    if (report.file) capture([&] { report_fini(report, p); });
}
