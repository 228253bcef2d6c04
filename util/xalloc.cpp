// Allocation wrappers that end the process through host_exit on failure.
#include "util/xalloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"

void* xmalloc(size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p) {
        perror("malloc");
        host_exit(1);
    }
    return p;
}

void* xrealloc(void* ptr, size_t size) {
    void* p = realloc(ptr, size ? size : 1);
    if (!p) {
        perror("realloc");
        host_exit(1);
    }
    return p;
}

char* xstrdup(const char* text) {
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(xmalloc(n));
    memcpy(copy, text, n);
    return copy;
}

void xstrdup(char** out, const char* text) {
    char* copy = xstrdup(text);
    free(*out);
    *out = copy;
}

void xsprintf_alloc(char** out, const char* pattern, const char* text) {
    // One "%s" is replaced by text: the result needs strlen(pattern) - 2 +
    // strlen(text) characters plus the terminator.
    size_t size = strlen(pattern) + strlen(text) - 1;
    char* buf = static_cast<char*>(xmalloc(size));
    snprintf(buf, size, pattern, text);
    *out = buf;
}
