// Factors file of the BOINC applications: factors go to the temporary file
// "mkfactors.txt.0" in the working directory, which a complete run moves to
// the factors file (writing "no factors" when there were none).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files/report.h"
#include "tests/files/report_support.h"

extern int host_rename_fail;

namespace {

constexpr uint64_t pmax = 2000000;

class BoincReport : public ::testing::Test {
protected:
    scratch_dir dir{"report-test"};
    std::string old_cwd;

    void SetUp() override {
        char buf[4096];
        old_cwd = getcwd(buf, sizeof buf) ? buf : ".";
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        host_rename_fail = 0;
    }
    void TearDown() override {
        r.finish(0);
        (void)!chdir(old_cwd.c_str());
    }
    report_run r;
    factor_report& report = r.report;
    // The run's parameters; the report opens the temporary factors file.
    void prepare() {
        r.pmax = pmax;
        r.open("result.txt", true, nullptr, 200);
    }
    void start() { prepare(); }
};

TEST_F(BoincReport, CompleteRunWithoutFactorsWritesNoFactors) {
    start();
    captured c = capture([&] { report_fini(report, pmax); });
    EXPECT_EQ(read_file("result.txt"), "no factors\n");
    EXPECT_EQ(access("mkfactors.txt.0", F_OK), -1);
    EXPECT_EQ(c.out, "Found 0 factors\n");
}

TEST_F(BoincReport, InterruptedRunsAppendToTheTemporaryFile) {
    start();
    capture([&] { report_factor(report, 1000003, 3, 120, +1); });
    EXPECT_EQ(read_file("mkfactors.txt.0"), "1000003 | 3*2^120+1\n");
    capture([&] { report_fini(report, 1500000); });  // stopped early: nothing moves
    EXPECT_EQ(access("result.txt", F_OK), -1);
    EXPECT_EQ(read_file("mkfactors.txt.0"), "1000003 | 3*2^120+1\n");

    // The next run resumes with its checkpoint's count and completes.
    start();
    FILE* cp = tmpfile();
    fputs("nmin=100,nmax=200,factor_count=1\n", cp);
    rewind(cp);
    EXPECT_EQ(report_read_checkpoint(report, cp), 1);  // the temporary file holds the factor
    fclose(cp);
    capture([&] {
        report_factor(report, 1500007, 5, 150, +1);
        report_fini(report, pmax);
    });
    EXPECT_EQ(read_file("result.txt"), "1000003 | 3*2^120+1\n1500007 | 5*2^150+1\n");
    EXPECT_EQ(access("mkfactors.txt.0", F_OK), -1);
}

TEST_F(BoincReport, FailedMoveEndsWithStatus148) {
    start();
    host_rename_fail = 1;
    EXPECT_EXIT(report_fini(report, pmax), ::testing::ExitedWithCode(148),
                "^" + literal("Error: Couldn't move temp factors file to result.txt\n") + "$");
}

TEST_F(BoincReport, UnopenableTemporaryFile) {
    ASSERT_EQ(mkdir("mkfactors.txt.0", 0700), 0);  // a directory cannot be appended to
    EXPECT_EXIT(prepare(), ::testing::ExitedWithCode(1),
                literal("Cannot open temp factors file `mkfactors.txt.0'\nIs a directory\n") + "$");
}

}  // namespace
