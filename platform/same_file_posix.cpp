// Same-file test on POSIX systems: the resolved path of the folder plus the
// last name, and the device and inode of an existing file.
#include "platform/same_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// The absolute path of name with its folder resolved; the last component
// is kept as written, so that a file not yet created still has a path.
// Empty when the folder cannot be resolved (it does not exist, say).
std::string resolved(const char* name) {
    const std::string path(name);
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    char buffer[PATH_MAX];
    if (!realpath(folder.c_str(), buffer)) return {};
    // "." or ".." as the last name stand for a folder: resolve it whole.
    if (last.empty() || last == "." || last == "..")
        return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
    std::string out(buffer);
    if (out.back() != '/') out += '/';
    return out + last;
}

}  // namespace

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) == 0 && stat(b, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    const std::string ra = resolved(a), rb = resolved(b);
    if (ra.empty() || rb.empty()) return std::string(a) == b;
    return ra == rb;
}
