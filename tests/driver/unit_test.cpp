// Unit tests of the driver's option handler, the time left of the status
// line and the checkpoint file (atomic replacement, reading and
// validation), on the probe search (probe_search.h).
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/checkpoint.h"
#include "driver/options.h"
#include "driver/run_state.h"
#include "driver/settings.h"
#include "driver/time_left.h"
#include "tests/driver/probe_search.h"

namespace {

// Each test gets fresh default settings joined with the probe search. It passes option codes and
// texts to driver_parse_option and then reads the outcome from settings, so no command line is
// involved.
class DriverOption : public ::testing::Test {
protected:
    // pmin_text is null until a 'p' option is parsed, and free accepts null, so tests that give no
    // pmin need no special case.
    void TearDown() override { free(settings.pmin_text); }
    run_settings settings = run_settings_defaults();
    // Members are initialised in the order they are declared, so this copy holds the defaults
    // whatever a test body later does to settings.
    const run_settings saved = settings;
    const search_api search = probe_search();
    // Must stay below settings and search, because it is built from both of them.
    const run_options options = options_join(settings, search);
};

// The rows sit on both sides of a bound where they can: 0 means accepted, -2 a readable number out
// of range, -1 a text that is no number. Suffixes reach the bounds exactly: "1b62" is 2^62 and
// passes for 'P', while 4611686018427387905, one more, is refused; "128m" is 134217728 and
// 134217729 is refused.
TEST_F(DriverOption, NumericOptionsUseTheirBounds) {
    struct {
        int code;
        const char* text;
        int rc;
    } cases[] = {
        {'p', "2", -2}, {'p', "3", 0}, {'p', "4611686018427387904", -2},
        {'P', "3", -2}, {'P', "4", 0}, {'P', "1b62", 0}, {'P', "4611686018427387905", -2},
        {'Q', "2", -2}, {'Q', "3", 0}, {'Q', "2147483649", -2},
        {'B', "1023", -2}, {'B', "128m", 0}, {'B', "134217729", -2},
        {'C', "15", -2}, {'C', "16", 0}, {'C', "128k", 0}, {'C', "131073", -2},
        {256, "1", -2}, {256, "4", 0}, {256, "5", -2},
        {'c', "0", 0}, {'c', "4294967295", 0}, {'c', "4294967296", -2},
        {'r', "0", 0}, {'r', "x", -1},
        {'t', "0", -2}, {'t', "128", 0}, {'t', "129", -2},
    };
    for (const auto& c : cases) {
        // Code 256 is no character, and the mask turns it into 0, so its label starts with a NUL
        // byte. The text after it still tells the rows apart.
        SCOPED_TRACE(std::string(1, static_cast<char>(c.code & 0x7f)) + " " + c.text);
        EXPECT_EQ(driver_parse_option(options, c.code, c.text, nullptr), c.rc);
    }
}

TEST_F(DriverOption, ValuesReachTheSettings) {
    ASSERT_EQ(driver_parse_option(options, 'p', "1e12", nullptr), 0);
    EXPECT_EQ(settings.pmin, 1000000000000ull);
    EXPECT_STREQ(settings.pmin_text, "1e12");
    ASSERT_EQ(driver_parse_option(options, 'p', "0x10", nullptr), 0);  // the later text replaces the earlier
    EXPECT_STREQ(settings.pmin_text, "0x10");
    ASSERT_EQ(driver_parse_option(options, 'P', "5T", nullptr), 0);
    EXPECT_EQ(settings.pmax, 5000000000000ull);
    // The number after b is a power of two: 2b30 is 2 * 2^30 = 2147483648, the largest qmax the
    // table of bounds above lets through.
    ASSERT_EQ(driver_parse_option(options, 'Q', "2b30", nullptr), 0);
    EXPECT_EQ(settings.qmax, 2147483648u);
    // The case of the suffix matters: small k multiplies by 1024, while capital K, used for the
    // checkpoint interval below, multiplies by 1000.
    ASSERT_EQ(driver_parse_option(options, 'B', "1k", nullptr), 0);
    EXPECT_EQ(settings.blocksize, 1024u);
    ASSERT_EQ(driver_parse_option(options, 'C', "0x20", nullptr), 0);
    EXPECT_EQ(settings.chunksize, 32u);
    ASSERT_EQ(driver_parse_option(options, 256, "3", nullptr), 0);
    EXPECT_EQ(settings.blocks, 3u);
    ASSERT_EQ(driver_parse_option(options, 'c', "1K", nullptr), 0);
    EXPECT_EQ(settings.checkpoint, 1000u);
    ASSERT_EQ(driver_parse_option(options, 'r', "0", nullptr), 0);
    EXPECT_EQ(settings.report, 0u);
    // A leading zero means octal, so "010" is 8. Ten threads would be within the bounds too, so
    // only the stored value shows which base was used.
    ASSERT_EQ(driver_parse_option(options, 't', "010", nullptr), 0);
    EXPECT_EQ(settings.nthreads, 8u);
    EXPECT_FALSE(settings.quiet);
    ASSERT_EQ(driver_parse_option(options, 'q', nullptr, nullptr), 0);
    EXPECT_TRUE(settings.quiet);
    ASSERT_EQ(driver_parse_option(options, 'h', nullptr, nullptr), 0);
    EXPECT_TRUE(settings.help);
    // getopt returns '?' for an option it does not know. No entry carries that code, and the
    // answer is -3, distinct from a malformed (-1) or out-of-range (-2) value.
    EXPECT_EQ(driver_parse_option(options, '?', nullptr, nullptr), -3);
}

TEST_F(DriverOption, DefaultsBeforeAnyOption) {
    const run_settings d = saved;
    // The options cannot produce these zeros, since the lowest values they accept are 3 for pmin
    // and 4 for pmax. A zero therefore means that no value was given.
    EXPECT_EQ(d.pmin, 0u);
    EXPECT_EQ(d.pmax, 0u);
    EXPECT_EQ(d.qmax, 2147483648u);
    EXPECT_EQ(d.blocksize, 524288u);
    EXPECT_EQ(d.chunksize, 8192u);
    EXPECT_EQ(d.blocks, 2u);
    EXPECT_EQ(d.checkpoint, 300u);
    EXPECT_EQ(d.report, 60u);  // standalone host
    EXPECT_EQ(d.nthreads, 1u);
    // The same value as the word "none" gives, and distinct from 0, which is the priority
    // "normal".
    EXPECT_EQ(d.priority, -1);
    EXPECT_EQ(d.pmin_text, nullptr);
}

TEST_F(DriverOption, PriorityWordsAndNumbers) {
    struct {
        const char* text;
        int rc;
        int priority;
    } cases[] = {
        {"idle", 0, 19}, {"low", 0, 10}, {"normal", 0, 0}, {"none", 0, -1}, {"0", 0, 0},
        {"19", 0, 19},   {"0x5", 0, 5},  {"20", -2, 7},    {"LOW", -1, 7}, {"lowest", -1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted row yields 7, so finding 7 afterwards proves that a refused text left the
        // setting alone. The words must match whole and in lower case: "LOW" and "lowest" are
        // malformed, while "20" is a number just past the limit of 19.
        settings.priority = 7;
        EXPECT_EQ(driver_parse_option(options, 'z', c.text, nullptr), c.rc);
        EXPECT_EQ(settings.priority, c.priority);
    }
}

TEST_F(DriverOption, OtherCodesGoToTheSearchPart) {
    // The test's search part refuses the values "stub-malformed",
    // "stub-range" and "stub-weird" and accepts everything else.
    EXPECT_EQ(driver_parse_option(options, 'k', "5", "mkconfig.txt"), 0);
    EXPECT_EQ(driver_parse_option(options, 'k', "stub-malformed", nullptr), -1);
    // No option with a handler has code 0. The probe's judge function serves as its operand hook
    // as well as behind its handlers, so the value gets the same answer here as it would for an
    // option.
    EXPECT_EQ(driver_parse_option(options, 0, "stub-range", nullptr), -2);
    EXPECT_EQ(driver_parse_option(options, 'R', "stub-weird", nullptr), -3);
}

// ---- option groups ----

// Two groups of a search, each storing into a record of its own.
struct group_record {
    int first = 0, second = 0;
};
// The pointer is the second member of the option_group that holds the entry, so a table using
// these handlers must be paired with a group_record.
group_record& record_of(void* values) { return *static_cast<group_record*>(values); }

constexpr option_entry first_table[] = {
    {.name = "first", .code = 'x', .arg = option_arg::required, .block = help_block::search,
     .handler = [](void* v, const char* value, const char*) {
         record_of(v).first = atoi(value);
         return 0;
     }},
};
// The last entry repeats 't', which the driver already uses for its thread count. A test that
// wants a working join must leave that entry out; the test of duplicate codes passes the whole
// table.
constexpr option_entry second_table[] = {
    {.name = "second", .code = 'y', .arg = option_arg::required, .block = help_block::files,
     .handler = [](void* v, const char* value, const char*) {
         record_of(v).second = atoi(value);
         return 0;
     }},
    {.name = "threads-again", .code = 't', .block = help_block::device},
};

TEST(OptionGroups, EachHandlerStoresIntoItsGroupsValues) {
    group_record one, two;
    // The span of length 1 takes only the "second" entry and so keeps the clashing 't' out of this
    // join.
    const option_group groups[] = {{first_table, &one}, {std::span(second_table, 1), &two}};
    search_api search = probe_search();
    search.options = groups;
    run_settings settings = run_settings_defaults();
    const run_options options = options_join(settings, search);
    EXPECT_EQ(driver_parse_option(options, 'x', "5", nullptr), 0);
    EXPECT_EQ(driver_parse_option(options, 'y', "7", "mkconfig.txt"), 0);
    EXPECT_EQ(driver_parse_option(options, 't', "4", nullptr), 0);
    // Comparing both fields of both records also catches a handler that was given the other
    // group's record: 'x' may change only one.first and 'y' only two.second.
    EXPECT_EQ((std::pair{one.first, one.second}), (std::pair{5, 0}));
    EXPECT_EQ((std::pair{two.first, two.second}), (std::pair{0, 7}));
    EXPECT_EQ(settings.nthreads, 4u);
    // The scanner's letters block by block: the driver's run options, then
    // the search block's, then the files block's.
    EXPECT_EQ(options.short_options, "p:P:Q:B:C:c:qr:t:z:hx:y:");
}

TEST(OptionGroups, ACodeDeclaredTwiceEndsTheJoin) {
    group_record one;
    const option_group groups[] = {{second_table, &one}};
    search_api search = probe_search();
    search.options = groups;
    run_settings settings = run_settings_defaults();
    // The statement runs in a child process, so the exit does not end the test program. 116 is the
    // character code of 't', declared once by the driver and once by second_table.
    EXPECT_DEATH(options_join(settings, search), "^Option code 116 declared twice\n$");
}

// ---- time left ----

TEST(TimeLeft, EachScaleFromItsLowerBoundToJustBelowTheNext) {
    // Times are cut down to the unit shown, not rounded. With this year of 31557600 seconds, year
    // - 1 is 365 days and 21599 seconds, which is still "5 h". Negative and NaN inputs fall into
    // the lowest class.
    constexpr double day = 86400, year = 365.25 * day;
    struct {
        double seconds;
        const char* text;
    } cases[] = {
        {-5, "< 1 min left"},
        {NAN, "< 1 min left"},
        {0, "< 1 min left"},
        {59.999, "< 1 min left"},
        {60, "1 min left"},
        {119.9, "1 min left"},
        {3599.9, "59 min left"},
        {3600, "1 h 0 min left"},
        {5 * 3600 + 12 * 60 + 59, "5 h 12 min left"},
        {day - 0.5, "23 h 59 min left"},
        {day, "1 day 0 h left"},
        {2 * day - 1, "1 day 23 h left"},
        {2 * day, "2 days 0 h left"},
        {34 * day + 3 * 3600, "34 days 3 h left"},
        {year - 1, "365 days 5 h left"},
        {year, "1.0 years left"},
        {3.1 * year - 1, "3.0 years left"},
        {3.1 * year, "3.1 years left"},
        {1000 * year - 1, "999.9 years left"},
        {1000 * year, "at least 1000 years left"},
        {INFINITY, "at least 1000 years left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // The longest text in the table, "at least 1000 years left", needs 25 bytes with its
        // terminator.
        char text[48];
        time_left_text(text, sizeof text, c.seconds);
        EXPECT_STREQ(text, c.text);
    }
}

// ---- checkpoint file ----

std::string read_file(const char* name) {
    // A missing file also reads as an empty string, so a comparison with non-empty text proves at
    // the same time that the file exists.
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Opening truncates an existing file, and the stream is closed on return, so the driver sees the
// whole text as soon as this call is over.
void write_file(const char* name, const std::string& text) {
    std::ofstream out(name);
    out << text;
}

// A line with a correct checksum.
std::string driver_line(uint64_t pmin, uint64_t p, uint64_t count, uint64_t sum) {
    char buf[200];
    // The checksum is the plain sum of the four numbers modulo 2^64: for 1000, 5001, 5 and 5 it is
    // 6011, written as 0x000000000000177b. Unsigned arithmetic gives the wrap without further
    // care.
    snprintf(buf, sizeof buf, "pmin=%lu,p=%lu,count=%lu,sum=0x%016lx,checksum=0x%016lx\n", pmin, p, count, sum,
             pmin + p + count + sum);
    return buf;
}

// The checkpoint names are relative, so each test works with a new temporary folder as its current
// directory. Files of one test cannot reach another, or the folder the tests were started from.
class CheckpointFile : public ::testing::Test {
protected:
    void SetUp() override {
        // In the system's temporary folder (TMPDIR when set).
        std::string tmpl = (std::filesystem::temp_directory_path() / "driver-ckpt-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, and the final name can be copied to dir only afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        settings.pmin = 1000;
        settings.pmax = 100000;
        // Allocated with strdup because TearDown releases it with free; a literal here would break
        // that.
        run.checkpoint_name = strdup("mkcheck1e3.txt");
    }
    void TearDown() override {
        free(run.checkpoint_name);
        // The process has to leave the folder before it is deleted. Otherwise the getcwd in the
        // next test's SetUp would fail in a directory that no longer exists.
        ASSERT_EQ(chdir(old_cwd), 0);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // The temporary file of this process.
    static std::string own_temporary() { return "mkcheck1e3.txt.tmp." + std::to_string(getpid()); }
    run_settings settings = run_settings_defaults();
    run_state run;
    const search_api search = probe_search();
    // Declared after the three members it is made from. Values that SetUp and the tests store in
    // settings and run later are seen through it, so it need not be rebuilt.
    const run_context ctx{settings, run, search};
    std::string dir;
    char old_cwd[4096];
};

TEST_F(CheckpointFile, WrittenLinesAndTotalsRoundTrip) {
    run.base_count = 100;
    run.base_sum = 0xfffffffffffffff0ull;  // the sum wraps modulo 2^64
    // The written totals are the base plus all worker records: 100 + 5 + 2 = 107 for the count.
    // Records 0 and 127 are the two ends of the range that 128 threads use, so a loop that stops
    // one short loses part of the total.
    run.records[0].count = 5;
    run.records[0].sum = 0x20;
    run.records[127].count = 2;
    run.records[127].sum = 0x3;
    write_checkpoint(ctx, 5001);
    const uint64_t sum = 0xfffffffffffffff0ull + 0x23;  // 0x13
    EXPECT_EQ(read_file("mkcheck1e3.txt"),
              "pmin=1000,p=5001,count=107,sum=0x0000000000000013,checksum=0x" +
                  std::string([&] {
                      char b[17];
                      // Here the sum is 1000 + 5001 + 107 + 19 = 6127, or 0x17ef. It uses the
                      // wrapped sum 0x13, not the unwrapped one.
                      snprintf(b, sizeof b, "%016lx", 1000 + 5001 + 107 + sum);
                      return std::string(b);
                  }()) +
                  "\nnmin=0,nmax=0,factor_count=0\n");
    EXPECT_NE(access(own_temporary().c_str(), F_OK), 0) << "temporary file left behind";

    uint64_t p = 0, count = 0, s = 0;
    testing::internal::CaptureStderr();
    const bool resumed = read_checkpoint(ctx, &p, &count, &s);
    // The capture ends before any assertion can leave the test.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Resuming from checkpoint p=5001 in mkcheck1e3.txt\n");
    ASSERT_TRUE(resumed);
    EXPECT_EQ(p, 5001u);
    EXPECT_EQ(count, 107u);
    EXPECT_EQ(s, sum);
}

TEST_F(CheckpointFile, RewriteReplacesTheOldFileWhole) {
    // If the driver wrote over the old file in place without cutting it, the tail of these 4001
    // bytes would remain behind the two short lines.
    write_file("mkcheck1e3.txt", std::string(4000, 'x') + "\n");  // longer than the new content
    run.records[3].count = 1;
    run.records[3].sum = 1009;
    write_checkpoint(ctx, 2001);
    EXPECT_EQ(read_file("mkcheck1e3.txt"), driver_line(1000, 2001, 1, 1009) + "nmin=0,nmax=0,factor_count=0\n");
}

TEST_F(CheckpointFile, FailedWritesKeepTheOldCheckpointAndWarnOncePerFault) {
    const std::string old = driver_line(1000, 3001, 7, 9999) + "nmin=0,nmax=0,factor_count=0\n";
    write_file("mkcheck1e3.txt", old);
    const std::string tmp = own_temporary();
    const std::string warning =
        "\nWarning: cannot write checkpoint file " + tmp + ": Is a directory\n";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);  // cannot be opened as a file
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(write_checkpoint(ctx, 9001));
        // The first failure names the file and the error; a repeat is quiet.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), i == 0 ? warning : "");
        // The fault hits the temporary file, before anything touches the real name, so the earlier
        // checkpoint must survive both attempts byte for byte.
        EXPECT_EQ(read_file("mkcheck1e3.txt"), old);
    }
    ASSERT_EQ(rmdir(tmp.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(write_checkpoint(ctx, 9001));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // No worker record was filled in this test, hence a count and sum of 0.
    const std::string written = driver_line(1000, 9001, 0, 0) + "nmin=0,nmax=0,factor_count=0\n";
    EXPECT_EQ(read_file("mkcheck1e3.txt"), written);
    // After a success, the next failure is reported again: here the rename
    // onto a directory that took the checkpoint's place.
    ASSERT_EQ(rename("mkcheck1e3.txt", "kept.txt"), 0);
    ASSERT_EQ(mkdir("mkcheck1e3.txt", 0700), 0);
    testing::internal::CaptureStderr();
    // This time the temporary file can be written and only the rename fails, so the warning names
    // the checkpoint itself. The temporary file must be removed on this path as well.
    EXPECT_FALSE(write_checkpoint(ctx, 9003));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nWarning: cannot write checkpoint file mkcheck1e3.txt: Is a directory\n");
    EXPECT_NE(access(tmp.c_str(), F_OK), 0) << "temporary file left behind";
    EXPECT_EQ(read_file("kept.txt"), written);
}

TEST_F(CheckpointFile, AnotherRunsTemporaryFileIsLeftAlone) {
    // Another run in the same folder, busy writing its temporary file under
    // the same checkpoint name (its process id, or the name without one).
    const char* others[] = {"mkcheck1e3.txt.tmp", "mkcheck1e3.txt.tmp.1"};
    for (const char* other : others) write_file(other, "another run's checkpoint, half written");
    run.records[0].count = 1;
    run.records[0].sum = 1009;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(write_checkpoint(ctx, 2001));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file("mkcheck1e3.txt"), driver_line(1000, 2001, 1, 1009) + "nmin=0,nmax=0,factor_count=0\n");
    for (const char* other : others) EXPECT_EQ(read_file(other), "another run's checkpoint, half written") << other;
}

TEST_F(CheckpointFile, AnExistingFileThatCannotBeReadEndsTheRun) {
    // A directory in the way reads as an error even for root, for whom a
    // file without read permission stays readable.
    const std::string valid = driver_line(1000, 7001, 4, 40) + "nmin=0,nmax=0,factor_count=0\n";
    // In the first case a valid fallback lies beside the unreadable checkpoint, and the run must
    // still end instead of resuming from it. In the second the checkpoint is missing and the
    // fallback itself is unreadable.
    struct {
        const char* unreadable;
        const char* present;  // a valid file beside it, never read
    } cases[] = {{"mkcheck1e3.txt", "mkcheckpoint.txt"}, {"mkcheckpoint.txt", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unreadable);
        // The first case leaves mkcheckpoint.txt behind as a regular file, which would make the
        // mkdir of the second case fail.
        ASSERT_EQ(system("rm -rf mkcheck1e3.txt mkcheckpoint.txt"), 0);
        ASSERT_EQ(mkdir(c.unreadable, 0700), 0);
        if (c.present) write_file(c.present, valid);
        uint64_t p = 0, count = 0, sum = 0;
        // The call runs in a child process, whose exit status and standard error are matched here.
        // The checks after it run in the parent and show that the directory was left in place.
        EXPECT_EXIT(read_checkpoint(ctx, &p, &count, &sum), testing::ExitedWithCode(1),
                    std::string("^Cannot read checkpoint file ") + c.unreadable + ": Is a directory\n$");
        struct stat st;
        EXPECT_EQ(stat(c.unreadable, &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}

TEST_F(CheckpointFile, SumOfAnyHexWidthIsRead) {
    // Neither hex number is padded: the checksum is 1000 + 1201 + 3 + 31 = 2235, or 8bb. The blank
    // line matters too, because the probe's fscanf format starts with a literal "nmin" and skips
    // no white space, so the driver must have consumed both newlines before calling it.
    write_file("mkcheck1e3.txt", "pmin=1000,p=1201,count=3,sum=0x1f,checksum=0x" +
                                     std::string([] {
                                         char b[20];
                                         snprintf(b, sizeof b, "%lx", 1000ul + 1201 + 3 + 0x1f);
                                         return std::string(b);
                                     }()) +
                                     "\n\nnmin=0,nmax=0,factor_count=0\n");
    uint64_t p = 0, count = 0, sum = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(read_checkpoint(ctx, &p, &count, &sum));
    // The text is not checked here, but the capture still has to be ended.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(p, 1201u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(sum, 0x1fu);
}

TEST_F(CheckpointFile, InvalidContentIsIgnored) {
    const std::string search = "nmin=0,nmax=0,factor_count=0\n";
    // A usable p lies strictly between pmin = 1000 and pmax = 100000. The rows made by driver_line
    // have correct checksums, so each of those is refused for the reason it names. The row with
    // the wrong checksum holds 0x1390 = 5008 where the sum is 6011.
    struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"p equals pmax", driver_line(1000, 100000, 5, 5) + search},
        {"p beyond pmax", driver_line(1000, 100001, 5, 5) + search},
        {"p equals pmin", driver_line(1000, 1000, 5, 5) + search},
        {"p below pmin", driver_line(1000, 999, 5, 5) + search},
        {"pmin mismatch", driver_line(1001, 5001, 5, 5) + search},
        {"wrong checksum",
         "pmin=1000,p=5001,count=5,sum=0x0000000000000005,checksum=0x0000000000001390\n" + search},
        {"truncated driver line", "pmin=1000,p=5001,count=5,sum=0x05\n" + search},
        {"unreadable line", "garbage\n" + search},
        {"empty file", ""},
        {"search line missing", driver_line(1000, 5001, 5, 5)},
        {"search line rejected", driver_line(1000, 5001, 5, 5) + "nmin=x\n"},
    };
    // A valid fallback file must not be consulted when the checkpoint file
    // exists but is invalid.
    write_file("mkcheckpoint.txt", driver_line(1000, 7001, 1, 1) + search);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("mkcheck1e3.txt", c.text);
        // Marker values that no row contains: a refused file must leave the outputs untouched,
        // even when the driver's line was valid and only the search line failed.
        uint64_t p = 11, count = 12, sum = 13;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(read_checkpoint(ctx, &p, &count, &sum));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Ignoring invalid checkpoint in mkcheck1e3.txt\n");
        EXPECT_EQ(p, 11u);
        EXPECT_EQ(count, 12u);
        EXPECT_EQ(sum, 13u);
    }
}

TEST_F(CheckpointFile, FallbackFileOnlyWhenTheCheckpointIsMissing) {
    const std::string search = "nmin=0,nmax=0,factor_count=0\n";
    uint64_t p = 0, count = 0, sum = 0;

    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_checkpoint(ctx, &p, &count, &sum));  // neither file: no message
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    write_file("mkcheckpoint.txt", driver_line(1000, 7001, 4, 40) + search);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(read_checkpoint(ctx, &p, &count, &sum));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Resuming from checkpoint p=7001 in mkcheckpoint.txt\n");
    EXPECT_EQ(p, 7001u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(sum, 40u);

    // Here p equals pmax, so the fallback is held to the same rules as the checkpoint, and the
    // message names the file that was actually read.
    write_file("mkcheckpoint.txt", driver_line(1000, 100000, 4, 40) + search);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_checkpoint(ctx, &p, &count, &sum));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Ignoring invalid checkpoint in mkcheckpoint.txt\n");
}

// ---- semaphore waits of the rendezvous ----

std::atomic<int> interruptions{0};
// Runs as a signal handler on the waiting thread, so it does nothing but increment an atomic,
// which the test thread polls.
void count_interruption(int) { interruptions++; }

// Lives on the test's stack while the thread uses it, so the thread must be joined before the
// semaphore is destroyed or the test returns.
struct waiter {
    sem_t sem;
    std::atomic<bool> returned{false};
};

void* wait_on(void* arg) {
    waiter* w = static_cast<waiter*>(arg);
    sem_wait_retry(&w->sem);
    // Set only once the wait is over, so a true value before the post would mean that a signal had
    // ended it.
    w->returned = true;
    return nullptr;
}

TEST(SemaphoreWait, SignalsNeitherCountAsPostsNorEndTheWait) {
    // A handler without SA_RESTART makes a blocked sem_wait fail with EINTR.
    struct sigaction sa {}, old {};
    sa.sa_handler = count_interruption;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    waiter w;
    ASSERT_EQ(sem_init(&w.sem, 0, 0), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, wait_on, &w), 0);
    interruptions = 0;
    // Counts handler runs, not signals sent, since pending signals of one kind can merge. The
    // first may arrive before the thread blocks; asking for 20, a millisecond apart, lets later
    // ones hit the wait itself. The check of returned stops the loop early if the wait ends too
    // soon.
    while (interruptions < 20 && !w.returned.load()) {
        pthread_kill(thread, SIGUSR1);
        usleep(1000);
    }
    EXPECT_FALSE(w.returned.load());
    sem_post(&w.sem);
    pthread_join(thread, nullptr);
    EXPECT_TRUE(w.returned.load());
    // Starts at -1 so that a sem_getvalue that stores nothing cannot pass for the expected 0.
    int value = -1;
    sem_getvalue(&w.sem, &value);
    EXPECT_EQ(value, 0);  // the one post was consumed, nothing else
    sem_destroy(&w.sem);
    // Puts back the earlier SIGUSR1 action, so the counting handler does not stay installed for
    // later tests in this process.
    sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
