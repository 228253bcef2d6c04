// Formats a message of the search set-up or its files and hands it to
// host_error, so that the BOINC applications route it like every other
// error text.
#include "util/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "platform/ending.h"
#include "util/xalloc.h"

namespace {

void emit(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    if (length < 0) {
        va_end(again);
        return;
    }
    char* text = static_cast<char*>(xmalloc(static_cast<size_t>(length) + 1));
    vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
    va_end(again);
    host_error(text);
    free(text);
}

}  // namespace

void search_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(format, args);
    va_end(args);
}

void search_fail(int status, const char* format, ...) {
    ending_begin();  // another thread's error that ends the process first wins
    va_list args;
    va_start(args, format);
    emit(format, args);
    va_end(args);
    host_exit(status);
}
