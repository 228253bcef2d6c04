// The few POSIX stdio and time functions the programs use that the Windows
// C library lacks or names differently. Included before every source file
// of the Windows build (-include), so that the sources stay the same.
#pragma once
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L  // localtime_r in <time.h>
#endif
#ifdef __cplusplus
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

// The unlocked stdio calls of glibc; the Windows C library has the
// reading one under another name and no unlocked write.
#define getc_unlocked(f) _getc_nolock(f)
#define fwrite_unlocked fwrite

// setenv and unsetenv through _putenv ("NAME=" removes the variable).
inline int sieve_putenv(const char* name, const char* value) {
    const size_t n = strlen(name), m = strlen(value);
    char* text = static_cast<char*>(malloc(n + m + 2));
    if (!text) return -1;
    memcpy(text, name, n);
    text[n] = '=';
    memcpy(text + n + 1, value, m + 1);
    const int rc = _putenv(text);  // copies the text
    free(text);
    return rc;
}
inline int setenv(const char* name, const char* value, int overwrite) {
    return !overwrite && getenv(name) ? 0 : sieve_putenv(name, value);
}
inline int unsetenv(const char* name) { return sieve_putenv(name, ""); }

// getline as POSIX has it: reads a whole line (with its '\n') into a
// buffer grown as needed; -1 at end of file or on an error.
inline ssize_t getline(char** line, size_t* capacity, FILE* f) {
    if (!*line || *capacity == 0) {
        *capacity = 128;
        *line = static_cast<char*>(realloc(*line, *capacity));
        if (!*line) return -1;
    }
    size_t length = 0;
    int c;
    while ((c = getc(f)) != EOF) {
        if (length + 2 > *capacity) {
            char* grown = static_cast<char*>(realloc(*line, *capacity * 2));
            if (!grown) return -1;
            *line = grown;
            *capacity *= 2;
        }
        (*line)[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    (*line)[length] = '\0';
    return length == 0 ? -1 : static_cast<ssize_t>(length);
}
#endif
