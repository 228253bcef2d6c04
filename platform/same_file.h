// Whether two file names lead to one file: the test that keeps the
// remaining file from being written over the factors file or the input
// file. Each system has its own translation unit (same_file_posix.cpp,
// same_file_windows.cpp).
#pragma once

// True when a and b name the same file: the same path once both are made
// absolute with every directory link and "." or ".." resolved (the last
// component need not exist yet), or the same existing file on disk (a hard
// link, say).
bool same_file(const char* a, const char* b);
