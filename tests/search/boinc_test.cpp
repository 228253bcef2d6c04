// Factors file of the BOINC applications: factors go to the temporary file
// "mkfactors.txt.0" in the working directory, which a complete run moves to
// the factors file (writing "no factors" when there were none).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files/factors.h"
#include "files/report.h"
#include "search/search.h"
#include "tests/search/helpers.h"

extern int host_rename_fail;

namespace {

constexpr uint64_t pmax = 2000000;

class SearchBoinc : public ::testing::Test {
protected:
    scratch_dir dir;
    std::string old_cwd;

    void SetUp() override {
        char buf[4096];
        old_cwd = getcwd(buf, sizeof buf) ? buf : ".";
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        host_rename_fail = 0;
    }
    void TearDown() override {
        if (factors_file) capture([] { search_fini(0); });
        (void)!chdir(old_cwd.c_str());
    }
    void prepare() {
        reset_search_params();
        settings = run_settings{};
        settings.pmin = 1000000;
        settings.pmax = pmax;
        settings.quiet = true;
        params.kmin = 1;
        params.kmax = 999;
        params.nmin = 100;
        params.nmax = 200;
        params.alt_option = 0;
        params.factors_path = "result.txt";
    }
    void start() {
        prepare();
        capture([] { test_search_init(); });
    }
};

TEST_F(SearchBoinc, CompleteRunWithoutFactorsWritesNoFactors) {
    start();
    captured c = capture([] { search_fini(pmax); });
    EXPECT_EQ(read_file("result.txt"), "no factors\n");
    EXPECT_EQ(access("mkfactors.txt.0", F_OK), -1);
    EXPECT_EQ(c.out, "Found 0 factors\n");
}

TEST_F(SearchBoinc, InterruptedRunsAppendToTheTemporaryFile) {
    start();
    capture([] { report_factor(1000003, 3, 120, +1); });
    EXPECT_EQ(read_file("mkfactors.txt.0"), "1000003 | 3*2^120+1\n");
    capture([] { search_fini(1500000); });  // stopped early: nothing moves
    EXPECT_EQ(access("result.txt", F_OK), -1);
    EXPECT_EQ(read_file("mkfactors.txt.0"), "1000003 | 3*2^120+1\n");

    // The next run resumes with its checkpoint's count and completes.
    start();
    FILE* cp = tmpfile();
    fputs("nmin=100,nmax=200,factor_count=1\n", cp);
    rewind(cp);
    EXPECT_EQ(search_read_checkpoint(cp), 1);  // the temporary file holds the factor
    fclose(cp);
    capture([] {
        report_factor(1500007, 5, 150, +1);
        search_fini(pmax);
    });
    EXPECT_EQ(read_file("result.txt"), "1000003 | 3*2^120+1\n1500007 | 5*2^150+1\n");
    EXPECT_EQ(access("mkfactors.txt.0", F_OK), -1);
}

TEST_F(SearchBoinc, FailedMoveEndsWithStatus148) {
    start();
    host_rename_fail = 1;
    EXPECT_EXIT(search_fini(pmax), ::testing::ExitedWithCode(148),
                "^" + literal("Error: Couldn't move temp factors file to result.txt\n") + "$");
}

TEST_F(SearchBoinc, UnopenableTemporaryFile) {
    ASSERT_EQ(mkdir("mkfactors.txt.0", 0700), 0);  // a directory cannot be appended to
    prepare();
    EXPECT_EXIT(test_search_init(), ::testing::ExitedWithCode(1),
                literal("Cannot open temp factors file `mkfactors.txt.0'\nIs a directory\n") + "$");
}

}  // namespace
