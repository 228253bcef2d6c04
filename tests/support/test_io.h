// Test support shared by the unit tests of several folders: reading and
// writing whole files, capturing standard output and error around a call,
// a scratch directory removed with its files, and literal death-test
// patterns.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

struct captured {
    std::string out, err;
};

inline std::string read_all(FILE* f) {
    std::string text;
    rewind(f);
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    return text;
}

inline std::string read_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return "<missing>";
    std::string text = read_all(f);
    fclose(f);
    return text;
}

inline void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
}

// Runs fn with standard output and standard error going to temporary files
// and returns what was written to each.
template <class F>
captured capture(F&& fn) {
    fflush(stdout);
    fflush(stderr);
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    int saved_out = dup(1), saved_err = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    std::forward<F>(fn)();
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    captured c{read_all(out), read_all(err)};
    fclose(out);
    fclose(err);
    return c;
}

// A fresh scratch directory under TMPDIR (or /tmp) named after prefix,
// removed with its files by the destructor.
struct scratch_dir {
    std::string path;
    explicit scratch_dir(const char* prefix = "test") {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        char* made = mkdtemp(pattern.data());
        path = made ? made : "";
    }
    ~scratch_dir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

// A regular expression that matches text literally (for death tests).
inline std::string literal(const std::string& text) {
    std::string re;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re;
}
