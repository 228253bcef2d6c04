// The same-file test that guards the remaining file: names that lead to
// one file (spelt differently, absolute, a hard link, a folder reached
// through a link, a file not yet created) and names that do not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/same_file.h"

namespace {

namespace fs = std::filesystem;

class SameFile : public ::testing::Test {
protected:
    fs::path dir, previous;
    void SetUp() override {
        // In the system's temporary folder (TMPDIR when set).
        std::string name = (fs::temp_directory_path() / "same-file-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        previous = fs::current_path();
        fs::current_path(dir);
        fs::create_directory("sub");
        std::ofstream("f.txt") << "13 | 3*2^100+1\n";
        std::ofstream("g.txt") << "13 | 3*2^100+1\n";  // same contents, another file
        fs::create_hard_link("f.txt", "sub/hard.txt");
        fs::create_symlink("sub", "linked");
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(dir);
    }
};

TEST_F(SameFile, Table) {
    const std::string absolute = (dir / "f.txt").string();
    struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"f.txt", "f.txt", true},
        {"f.txt", "./sub/../f.txt", true},
        {"f.txt", absolute.c_str(), true},
        {"f.txt", "sub/hard.txt", true},
        {"f.txt", "linked/hard.txt", true},
        {"new.txt", "./new.txt", true},          // neither exists yet
        {"sub/new.txt", "linked/new.txt", true},  // nor here, in one folder
        {"f.txt", "g.txt", false},
        {"f.txt", "new.txt", false},
        {"new.txt", "sub/new.txt", false},
        {"f.txt", "sub", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(same_file(c.a, c.b), c.same);
        EXPECT_EQ(same_file(c.b, c.a), c.same);
    }
}

}  // namespace
