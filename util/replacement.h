// A new version of a file, written beside it and moved onto it in one
// step: the checkpoint and the remaining file are written this way, so
// that a process killed at any moment, or a machine that loses power,
// leaves either the old or the complete new file under the name.
#pragma once
#include <cstdio>
#include <string>

class file_replacement {
public:
    // The temporary file is PATH.tmp.PID, PID the process id: in the
    // same folder (so that the final move stays on one file system), and
    // apart from another run's in that folder. Nothing is opened yet.
    explicit file_replacement(const char* path);
    ~file_replacement();  // abandons a version that was not committed
    file_replacement(const file_replacement&) = delete;
    file_replacement& operator=(const file_replacement&) = delete;

    // Opens the temporary file for writing; false (errno set) when it
    // cannot be opened.
    bool open();
    FILE* file() const { return file_; }
    const char* path() const { return path_; }
    const char* temp_name() const { return temp_.c_str(); }
    // Flushes the new version to the disk, closes it and moves it onto the
    // path (file_replace). Returns 0, or the errno value of the step that
    // failed, with *at_path set when that was the move onto the path; the
    // temporary file is removed then.
    int commit(bool* at_path);
    // Closes the temporary file, if open, and removes it: the old version
    // stays.
    void abandon();

private:
    const char* path_;
    std::string temp_;
    FILE* file_ = nullptr;
    bool written_ = false;  // opened at some point and neither committed nor removed
};
