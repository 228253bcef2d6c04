// The factor report of the standalone programs: the factor line, echo and
// quiet, unsaved factors (no file, a full device, a line cut short), the
// checkpoint line writer and reader, the final count, concurrent reports,
// the candidates left counted at the point below which results are in.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/report.h"
#include "files/standing.h"
#include "tests/files/report_support.h"

namespace {

class FactorReport : public ::testing::Test {
protected:
    scratch_dir dir{"report-test"};
    std::string factors = dir.file("factors.txt");
    report_run r;
    factor_report& report = r.report;
    search_params& params = r.params;

    // An open report with nmin 100, nmax 201, writing to path, with an
    // input file when input is given.
    void start(const std::string& path, bool quiet = false, const char* input = nullptr) {
        path_kept = path;
        r.open(path_kept.c_str(), quiet, input);
    }
    // Ends the current run, if a report is open.
    void finish() { r.finish(0); }
    void TearDown() override { finish(); }
    void SetUp() override { start(factors); }

private:
    std::string path_kept;
};

TEST_F(FactorReport, LineFormatEchoAndCount) {
    captured c = capture([&] {
        report_factor(report, 11, 5, 1, +1);
        report_factor(report, 7, 1, 3, -1);
        report_factor(report, 4611686018427387847ull, 4611686018427387845ull, 2147483647u, +1);
    });
    const char* lines =
        "11 | 5*2^1+1\n"
        "7 | 1*2^3-1\n"
        "4611686018427387847 | 4611686018427387845*2^2147483647+1\n";
    // Each line is on disk as soon as report_factor returns.
    EXPECT_EQ(read_file(factors), lines);
    EXPECT_EQ(c.out, lines);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(report.count, 3u);
}

TEST_F(FactorReport, QuietWritesOnlyTheFile) {
    finish();
    start(factors, true);
    captured c = capture([&] { report_factor(report, 11, 5, 1, +1); });
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(read_file(factors), "11 | 5*2^1+1\n");
}

TEST_F(FactorReport, EveryFactorOnAFullDeviceIsUnsaved) {
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "echo");
        finish();
        start("/dev/full", quiet);
        ASSERT_NE(report.file, nullptr);
        captured c = capture([&] {
            report_factor(report, 1000003, 3, 10, +1);
            report_factor(report, 1000033, 5, 20, -1);
            report_factor(report, 1000037, 7, 30, +1);
            report_fini(report, 2000000);
        });
        EXPECT_EQ(c.err,
                  "UNSAVED: 1000003 | 3*2^10+1\n"
                  "UNSAVED: 1000033 | 5*2^20-1\n"
                  "UNSAVED: 1000037 | 7*2^30+1\n");
        // Unsaved factors are not echoed as if saved, and still counted.
        EXPECT_EQ(c.out, "Found 3 factors\n");
    }
}

TEST_F(FactorReport, NoOpenFileMeansUnsaved) {
    fclose(report.file);
    report.file = nullptr;
    captured c = capture([&] { report_factor(report, 13, 3, 2, -1); });
    EXPECT_EQ(c.err, "UNSAVED: 13 | 3*2^2-1\n");
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(report.count, 1u);
}

TEST_F(FactorReport, ALineCutShortDoesNotSpoilTheNext) {
    // A file size limit stands in for a disk that fills up in the middle of
    // a line: the first line fits, the second is cut after 11 bytes.
    finish();
    start(factors, true);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 30;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    captured c = capture([&] {
        report_factor(report, 1000003, 3, 10, +1);  // 19 bytes
        report_factor(report, 1000033, 5, 20, +1);  // only 11 of 19 fit
    });
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, old_handler);
    captured later = capture([&] { report_factor(report, 1000037, 7, 30, +1); });

    EXPECT_EQ(c.err, "UNSAVED: 1000033 | 5*2^20+1\n");
    EXPECT_EQ(later.err, "");
    EXPECT_EQ(read_file(factors), "1000003 | 3*2^10+1\n1000033 | 5\n1000037 | 7*2^30+1\n");
    EXPECT_EQ(report.count, 3u);
}

TEST_F(FactorReport, AFragmentLeftByAnEarlierRunDoesNotSpoilTheFirstLine) {
    finish();
    write_file(factors, "1000003 | 3*2^10+1\n1000033 | 5");
    start(factors, true);
    capture([&] { report_factor(report, 1000037, 7, 30, +1); });
    EXPECT_EQ(read_file(factors), "1000003 | 3*2^10+1\n1000033 | 5\n1000037 | 7*2^30+1\n");
}

TEST_F(FactorReport, CheckpointLineFollowsTheFactorsOnDisk) {
    capture([&] {
        report_factor(report, 11, 5, 1, +1);
        report_factor(report, 7, 1, 3, -1);
    });
    FILE* f = tmpfile();
    report_write_checkpoint(report, f);
    // When the checkpoint claims the range, its factors are in the file.
    EXPECT_EQ(read_file(factors), "11 | 5*2^1+1\n7 | 1*2^3-1\n");
    EXPECT_EQ(read_all(f),
              "nmin=100,nmax=201,factor_count=2,kmin=1,kmax=999,modulus=2,modshift=1,sign=+1,"
              "input_contents=0x0000000000000000\n");
    fclose(f);
}

TEST_F(FactorReport, CheckpointReader) {
    struct reader_case {
        const char* name;
        const char* line;
        bool factors_in_file;
        int valid;
        uint32_t count;
        const char* err;
    };
    const char* missing = "Factors file missing.  Restarting test.\n";
    const char* tail = ",kmin=1,kmax=999,modulus=2,modshift=1,sign=+1,input_contents=0x0000000000000000\n";
    const std::string full = std::string("nmin=100,nmax=201,factor_count=3") + tail;
    auto with = [&](const char* from, const char* to) {
        std::string line = full;
        line.replace(line.find(from), strlen(from), to);
        return line;
    };
    const std::string other_kmin = with("kmin=1,", "kmin=3,"), other_kmax = with("kmax=999", "kmax=997"),
                      other_modulus = with("modulus=2", "modulus=4"),
                      other_modshift = with("modshift=1", "modshift=3"), other_sign = with("+1", "-1"),
                      other_input = with("input_contents=0x0000000000000000", "input_contents=0x0000000000000001"),
                      earlier_input = with("input_contents=", "input="),
                      other_earlier_input = with("input_contents=0x0000000000000000", "input=0x0000000000000001"),
                      cut_short = with(",modulus=2,modshift=1,sign=+1,input_contents=0x0000000000000000", ""),
                      trailing = with("0000\n", "0000,x\n"), no_newline = with("0000\n", "0000");
    const reader_case cases[] = {
        {"every field matching", full.c_str(), true, 1, 3, ""},
        {"every field matching, no line end", no_newline.c_str(), true, 1, 3, ""},
        // A line written before the k range, grid, sign and input file
        // were recorded ends at factor_count: they are taken as matching.
        {"matching, file holds factors", "nmin=100,nmax=201,factor_count=3\n", true, 1, 3, ""},
        {"earlier line without a line end", "nmin=100,nmax=201,factor_count=3", true, 1, 3, ""},
        {"other kmin", other_kmin.c_str(), true, 0, 0, ""},
        {"other kmax", other_kmax.c_str(), true, 0, 0, ""},
        {"other modulus", other_modulus.c_str(), true, 0, 0, ""},
        {"other modshift", other_modshift.c_str(), true, 0, 0, ""},
        {"other sign", other_sign.c_str(), true, 0, 0, ""},
        {"other input file", other_input.c_str(), true, 0, 0, ""},
        // The previous version named the input by input= (0 without one).
        {"earlier input field, no input file", earlier_input.c_str(), true, 1, 3, ""},
        {"earlier input field, other input file", other_earlier_input.c_str(), true, 0, 0, ""},
        {"fields cut short", cut_short.c_str(), true, 0, 0, ""},
        {"text after the fields", trailing.c_str(), true, 0, 0, ""},
        {"matching, no factors counted, empty file", "nmin=100,nmax=201,factor_count=0\n", false, 1,
         0, ""},
        {"factors counted but the file is empty", "nmin=100,nmax=201,factor_count=3\n", false, 0,
         0, missing},
        {"other nmin", "nmin=99,nmax=201,factor_count=3\n", true, 0, 0, ""},
        {"other nmax", "nmin=100,nmax=200,factor_count=3\n", true, 0, 0, ""},
        {"count missing", "nmin=100,nmax=201\n", true, 0, 0, ""},
        {"no search line", "", true, 0, 0, ""},
        {"malformed", "n=100,nmax=201,factor_count=3\n", true, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        finish();
        write_file(factors, c.factors_in_file ? "11 | 5*2^1+1\n" : "");
        start(factors);
        report.count = 77;
        FILE* f = tmpfile();
        fputs(c.line, f);
        rewind(f);
        int valid = -1;
        captured out = capture([&] { valid = report_read_checkpoint(report, f); });
        fclose(f);
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(report.count, c.count);
        EXPECT_EQ(out.err, c.err);
    }
}

// The input identity of the previous version's checkpoints: 64-bit FNV-1a
// of the name with its terminating zero, then of the size as 8 bytes.
uint64_t earlier_identity(const std::string& name, uint64_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&](const void* data, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(data)[i]) * 0x100000001b3ull;
    };
    mix(name.c_str(), name.size() + 1);
    mix(&size, sizeof size);
    return h;
}

TEST_F(FactorReport, CheckpointIsBoundToTheInputFileContents) {
    // The contents decide: an edit of the same size does not resume, the
    // same contents under another name do. A line of the previous version
    // (name and size) still resumes on a match of both, with a warning.
    const std::string input = dir.file("in.txt"), copy = dir.file("copy.txt");
    const std::string text = "ABCD 3*2^$a+1 [100]\n4\n", same_size = "ABCD 3*2^$a+1 [100]\n6\n";
    write_file(input, text);
    params.nmin = 100;
    finish();
    start(factors, true, input.c_str());
    FILE* f = tmpfile();
    report_write_checkpoint(report, f);
    rewind(f);
    const std::string written = read_all(f);
    EXPECT_NE(written.find(",input_contents=0x"), std::string::npos) << written;
    char field[40];
    snprintf(field, sizeof field, "input=0x%016lx\n", earlier_identity(input, text.size()));
    const std::string earlier = written.substr(0, written.find("input_contents=")) + field;
    const char* warning = "only by its name and size";
    struct {
        const char* what;
        const std::string* line;  // the checkpoint's search line
        const std::string* path;
        std::string content;  // the input file's content at the restart
        int valid;
        const char* err;  // part of standard error, or "" for none
    } cases[] = {
        {"same file", &written, &input, text, 1, ""},
        {"file grown", &written, &input, text + "2\n", 0, ""},
        {"same size, other contents", &written, &input, same_size, 0, ""},
        {"same contents, another name", &written, &copy, text, 1, ""},
        {"earlier line, same name and size", &earlier, &input, text, 1, warning},
        {"earlier line, other size", &earlier, &input, text + "2\n", 0, ""},
        {"earlier line, another name", &earlier, &copy, text, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        finish();
        write_file(*c.path, c.content);
        start(factors, true, c.path->c_str());
        FILE* line = tmpfile();
        fputs(c.line->c_str(), line);
        rewind(line);
        int valid = -1;
        captured out = capture([&] { valid = report_read_checkpoint(report, line); });
        fclose(line);
        EXPECT_EQ(valid, c.valid);
        if (*c.err) EXPECT_NE(out.err.find(c.err), std::string::npos) << out.err;
        else EXPECT_EQ(out.err, "");
    }
    fclose(f);
}

TEST_F(FactorReport, UnsavedFactorsAreCountedAndADiscardedCheckpointForgotten) {
    finish();
    start("/dev/full", true);
    EXPECT_EQ(report_unsaved(report), 0u);
    capture([&] {
        report_factor(report, 1000003, 3, 10, +1);
        report_factor(report, 1000033, 5, 20, -1);
    });
    EXPECT_EQ(report_unsaved(report), 2u);
    EXPECT_EQ(report.count, 2u);
    // The count that a checkpoint restored goes when the driver discards it.
    finish();
    write_file(factors, "11 | 5*2^1+1\n");
    start(factors);
    FILE* f = tmpfile();
    fputs("nmin=100,nmax=201,factor_count=4071\n", f);
    rewind(f);
    EXPECT_EQ(report_read_checkpoint(report, f), 1);
    fclose(f);
    EXPECT_EQ(report.count, 4071u);
    report_discard_checkpoint(report);
    EXPECT_EQ(report.count, 0u);
    EXPECT_EQ(report_unsaved(report), 0u);
}

TEST_F(FactorReport, FinalCountLine) {
    const std::pair<int, const char*> cases[] = {
        {0, "Found 0 factors\n"}, {1, "Found 1 factor\n"}, {2, "Found 2 factors\n"}};
    for (const auto& [count, line] : cases) {
        SCOPED_TRACE(line);
        finish();
        start(factors, true);
        captured c = capture([&, count = count] {
            for (int i = 0; i < count; ++i) report_factor(report, 11, 5, 1, +1);
            report_fini(report, 0);
        });
        EXPECT_EQ(c.out, line);
        EXPECT_EQ(report.file, nullptr);
    }
}

// The point below which every result is in, as the driver would give it.
uint64_t results_in_below = 0;

TEST_F(FactorReport, CandidatesLeftAreCountedAtTheResultsPosition) {
    // Factors come out of the order of their primes (workers, launches):
    // the count at P holds the candidates no prime below P eliminated,
    // whatever larger primes have been reported already, and a smaller
    // factor that comes later moves a candidate's elimination down.
    const std::string input = dir.file("in.txt");
    write_file(input, "ABCD 3*2^$a+1 [100]\n");
    finish();
    start(factors, true, input.c_str());
    // The candidates 3, 5 at n = 100, 7 at 101 and 9 at 102, put into the
    // table as the reading pass would.
    ASSERT_NE(params.candidate_table, nullptr);
    for (const auto& [k, n] : {std::pair<uint64_t, uint32_t>{3, 100}, {5, 100}, {7, 101}, {9, 102}}) {
        const uint64_t i = k / params.modulus - params.kindex_base;
        params.candidate_table[n - params.nmin][i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
    }
    standing_fini(report.standing);  // counted again with the candidates in the table
    standing_init(report.standing, params);
    uint64_t p = 0, left = 0;
    EXPECT_FALSE(report_candidates_left(report, &p, &left)) << "no results position given yet";
    report_set_results_position(report, [](const void*) { return results_in_below; }, nullptr);
    report_factor(report, 1000201, 3, 100, +1);
    report_factor(report, 1000101, 5, 100, +1);
    report_factor(report, 1000301, 3, 100, +1);  // a second factor of 3*2^100+1
    report_factor(report, 1000401, 7, 101, +1);
    // (results position, factor reported after the count, candidates left)
    const struct {
        uint64_t at;
        uint64_t k;
        uint64_t factor;
        uint64_t left;
    } steps[] = {
        {1000000, 0, 0, 4},
        {1000101, 3, 1000151, 4},  // 5 is eliminated at 1000101 itself, not below it
        {1000102, 0, 0, 3},
        {1000152, 0, 0, 2},        // 3 now falls at 1000151
        {1000400, 9, 1000451, 2},
        {1000402, 0, 0, 1},
        {2000000, 0, 0, 0},
    };
    for (const auto& step : steps) {
        results_in_below = step.at;
        ASSERT_TRUE(report_candidates_left(report, &p, &left));
        EXPECT_EQ(p, step.at);
        EXPECT_EQ(left, step.left) << "at " << step.at;
        if (step.k) report_factor(report, step.factor, step.k, step.k == 9 ? 102 : 100, +1);
    }
    report_set_results_position(report, nullptr, nullptr);
}

TEST_F(FactorReport, ConcurrentReportsStayWholeAndCounted) {
    finish();
    start(factors, true);
    constexpr int threads = 8, per_thread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([this, t] {
            for (int i = 0; i < per_thread; ++i)
                report_factor(report, 1000003 + 2 * i, 2 * t + 1, 100 + i, i % 2 ? -1 : +1);
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(report.count, uint32_t{threads * per_thread});

    std::set<std::string> expected, seen;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < per_thread; ++i)
            expected.insert(std::to_string(1000003 + 2 * i) + " | " + std::to_string(2 * t + 1) +
                            "*2^" + std::to_string(100 + i) + (i % 2 ? "-1" : "+1"));
    std::istringstream in(read_file(factors));
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        seen.insert(line);
    }
    EXPECT_EQ(lines, threads * per_thread);
    EXPECT_EQ(seen, expected);
}

}  // namespace
