// Files on POSIX systems: names go to the system as they are, and
// rename replaces a file atomically.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file.h"

FILE* file_open(const char* name, const char* mode) { return fopen(name, mode); }

int file_remove(const char* name) { return remove(name); }

int file_rename(const char* current, const char* name) { return rename(current, name); }

int file_replace(FILE* f, const char* temp_name, const char* path, bool* at_path) {
    *at_path = false;
    int error = 0;
    errno = 0;
    if (fflush(f) != 0 || ferror(f)) error = errno ? errno : EIO;
    // The data must be on the disk before the rename that makes it the
    // file: a crash right after could otherwise leave an empty file.
    if (!error && fsync(fileno(f)) != 0) error = errno;
    if (fclose(f) != 0 && !error) error = errno ? errno : EIO;
    if (!error && rename(temp_name, path) != 0) {
        error = errno;
        *at_path = true;
    }
    return error;
}
