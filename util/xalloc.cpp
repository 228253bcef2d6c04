// Allocation wrappers that end the process through host_exit on failure,
// with a message that says what could not be allocated and how to ask for
// less.
#include "util/xalloc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host.h"
#include "platform/ending.h"

namespace {

// Written once at start-up, before the workers exist.
char failure_context[160];

void new_failed() { xalloc_fail("new", 0, nullptr); }

}  // namespace

void xalloc_set_context(const char* context) {
    snprintf(failure_context, sizeof failure_context, "%s", context ? context : "");
    std::set_new_handler(new_failed);
}

void xalloc_fail(const char* call, size_t size, const char* what) {
    const int error = errno;
    ending_begin();  // another thread's error that ends the process first wins
    errno = error;
    // The system error text first, as the standard error printer gives it.
    char line[512];
    snprintf(line, sizeof line, "%s: %s\n", call, strerror(errno ? errno : ENOMEM));
    host_error(line);
    char amount[48] = "";
    if (size) snprintf(amount, sizeof amount, "%zu bytes for ", size);
    char run[sizeof failure_context + 4] = "";
    if (failure_context[0]) snprintf(run, sizeof run, " (%s)", failure_context);
    snprintf(line, sizeof line,
             "Out of memory: could not allocate %s%s%s. Try fewer threads (-t) or a smaller "
             "--blocksize (-B) or --chunksize (-C).\n",
             amount, what ? what : "memory", run);
    host_error(line);
    host_exit(1);
}

void* xmalloc(size_t size, const char* what) {
    void* p = malloc(size ? size : 1);
    if (!p) xalloc_fail("malloc", size, what);
    return p;
}

void* xrealloc(void* ptr, size_t size, const char* what) {
    void* p = realloc(ptr, size ? size : 1);
    if (!p) xalloc_fail("realloc", size, what);
    return p;
}

char* xstrdup(const char* text) {
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(xmalloc(n, "a copy of a text"));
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
    char* buf = static_cast<char*>(xmalloc(size, "a file name"));
    snprintf(buf, size, pattern, text);
    *out = buf;
}
