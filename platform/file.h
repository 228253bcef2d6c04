// Files by name, the same on every system: names are UTF-8 text, files
// hold exactly the bytes written (no line-end translation), and a file is
// replaced by a new version in one step.
#pragma once
#include <cstdio>

// Opens the file name (UTF-8) with an fopen mode; bytes pass unchanged.
FILE* file_open(const char* name, const char* mode);
// Removes the file name; 0 on success.
int file_remove(const char* name);
// Moves the file current onto name, replacing a file there; 0 on success.
int file_rename(const char* current, const char* name);
// Ends the writing of a new version of path: f is open on temp_name, a
// temporary file beside path. Flushes f to the system and to the disk,
// closes it and moves it onto path, replacing the old version in one step,
// so that path names either the old or the complete new content. Returns
// 0, or the errno value of the step that failed, with *at_path set when
// that was the replacement (path) rather than the temporary file; the
// temporary file is then left for the caller to remove. f is closed in
// every case.
int file_replace(FILE* f, const char* temp_name, const char* path, bool* at_path);
