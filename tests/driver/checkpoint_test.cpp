// Checkpoint writes at the edges of a run: a run stopped before it did any
// chunk stands at pmin itself (odd pmin), and its final checkpoint must not
// leave a file that the next run would refuse as invalid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "driver/checkpoint.h"
#include "driver/run_state.h"
#include "driver/settings.h"
#include "tests/driver/probe_search.h"

namespace {

class CheckpointAtPmin : public ::testing::Test {
protected:
    void SetUp() override {
        // In the system's temporary folder (TMPDIR when set).
        std::string tmpl = (std::filesystem::temp_directory_path() / "rel-ckpt-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        settings.pmin = 1000001;
        settings.pmax = 2000000;
        run.checkpoint_name = strdup("mkcheck1000001.txt");
    }
    void TearDown() override {
        free(run.checkpoint_name);
        ASSERT_EQ(chdir(old_cwd), 0);
        ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
    static bool exists(const char* name) { return access(name, F_OK) == 0; }
    run_settings settings = run_settings_defaults();
    run_state run;
    const search_api search = probe_search();
    const run_context ctx{settings, run, search};
    std::string dir;
    char old_cwd[4096];
};

TEST_F(CheckpointAtPmin, NothingDoneWritesNothing) {
    write_checkpoint(ctx, settings.pmin);
    EXPECT_FALSE(exists("mkcheck1000001.txt"));
    EXPECT_FALSE(exists(("mkcheck1000001.txt.tmp." + std::to_string(getpid())).c_str()));
    uint64_t p = 0, count = 0, sum = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_checkpoint(ctx, &p, &count, &sum));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no "Ignoring invalid checkpoint"
}

TEST_F(CheckpointAtPmin, OneChunkPastPminIsKeptAndResumed) {
    run.records[0].count = 2;
    run.records[0].sum = 2000000;
    write_checkpoint(ctx, settings.pmin + 2);
    ASSERT_TRUE(exists("mkcheck1000001.txt"));
    uint64_t p = 0, count = 0, sum = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(read_checkpoint(ctx, &p, &count, &sum));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Resuming from checkpoint p=1000003 in mkcheck1000001.txt\n");
    EXPECT_EQ((std::pair{p, count}), (std::pair<uint64_t, uint64_t>{1000003, 2}));
    EXPECT_EQ(sum, 2000000u);
}

}  // namespace
