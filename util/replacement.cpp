// A new version of a file: the temporary file beside it, its flush to the
// disk and the move onto the old version (platform/file.h).
#include "util/replacement.h"

#include <unistd.h>

#include "platform/file.h"

file_replacement::file_replacement(const char* path)
    : path_(path), temp_(std::string(path) + ".tmp." + std::to_string(static_cast<long>(getpid()))) {}

file_replacement::~file_replacement() {
    if (written_) abandon();
}

bool file_replacement::open() {
    file_ = file_open(temp_.c_str(), "w");
    if (!file_) return false;
    written_ = true;
    return true;
}

int file_replacement::commit(bool* at_path) {
    *at_path = false;
    const int error = file_replace(file_, temp_.c_str(), path_, at_path);  // closes the file in every case
    file_ = nullptr;
    if (error) file_remove(temp_.c_str());
    written_ = false;
    return error;
}

void file_replacement::abandon() {
    if (file_) fclose(file_);
    file_ = nullptr;
    file_remove(temp_.c_str());
    written_ = false;
}
