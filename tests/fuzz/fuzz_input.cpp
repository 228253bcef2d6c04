// Fuzz harness of the input-file passes of one search form (built once per
// form): the scan, the term walk of the remaining-file writer, then what
// search_init does between the passes (range merge, range checks, grid
// rounding, candidate table), then the reading pass, on any file content.
// Fatal exits jump back here.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/input.h"
#include "search/form.h"
#include "search/params.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

constexpr uint64_t pmin = 4611686018427387903ull / 2;  // far above any k of a small file
constexpr uint64_t max_k_span = 206158430207ull;      // the program's kmax - kmin bound
constexpr uint64_t max_table_bytes = 1u << 20;        // bigger tables: the real run would allocate

std::vector<std::vector<uint8_t>> table_bytes;
std::vector<uint8_t*> table_rows;

// The residue grid: the form's default, or one of two others, chosen by
// the input's length so that the corpus files need no extra bytes.
void reset(size_t size) {
    static const uint32_t grids[3][2] = {{form.default_modulus, form.default_modshift}, {4, 1}, {30, 7}};
    params = search_params{};
    params.modulus = grids[size % 3][0];
    params.modshift = grids[size % 3][1];
    params.input_path = "fuzz.txt";
    table_bytes.clear();
    table_rows.clear();
}

// search_init's steps between the passes; false where search_init would
// end the run (or allocate more than a fuzz run should).
bool prepare(const input_ranges& r) {
    params.kmin = r.kmin;
    params.kmax = r.kmax;
    params.nmin = r.nmin;
    // One past the file's largest n, held at 2^32 - 1, as search_init takes it.
    params.nmax = r.nmax == UINT32_MAX ? UINT32_MAX : r.nmax + 1;
    if (params.kmin > params.kmax || params.kmax >= pmin || params.kmax - params.kmin > max_k_span) return false;
    if (params.nmin == 0) params.nmin = 1;
    if (params.nmin > params.nmax) return false;
    const uint64_t m = params.modulus, s = params.modshift;
    params.kindex_base = params.kmin / m;
    params.kindex_top = params.kmax / m;
    params.kmin = m * params.kindex_base + s;
    params.kmax = m * params.kindex_top + s;
    const uint64_t rows = uint64_t{params.nmax} - params.nmin + 1;
    const uint64_t row_bytes = (params.kindex_top - params.kindex_base + 8) / 8;
    if (rows * (row_bytes + sizeof(uint8_t*)) > max_table_bytes) return false;
    table_bytes.assign(rows, std::vector<uint8_t>(row_bytes, 0));
    for (auto& row : table_bytes) table_rows.push_back(row.data());
    params.candidate_table = table_rows.data();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset(size);
    FILE* f = fuzz_stream(data, size);
    if (!f) return 0;
    // volatile: read after a longjmp back into this frame.
    volatile bool closed = false;
    fuzz_catch_exit = true;  // the twin form's direct exit comes back here too
    if (setjmp(fuzz_exit_jump) == 0) {
        input_ranges r{};
        input_scan(f, params, form, &r);
        if (r.kmin > r.kmax || r.nmin > r.nmax) abort();  // the scan's ranges are ordered
        rewind(f);
        // The walk sees the terms the scan saw: each within its ranges.
        input_walk(
            f, params, form,
            [](void* c, const input_entry& t) {
                const input_ranges& scanned = *static_cast<const input_ranges*>(c);
                if (t.k < scanned.kmin || t.k > scanned.kmax || t.n < scanned.nmin || t.n > scanned.nmax) abort();
            },
            &r);
        rewind(f);
        if (prepare(r)) {
            input_read(f, params, form);  // closes f when it returns
            closed = true;
        }
    }
    fuzz_catch_exit = false;
    if (!closed) fclose(f);
    params.candidate_table = nullptr;
    return 0;
}
