// Allocation wrappers: each call either succeeds or ends the process with
// status 1, so callers never check. A failure prints the system error text
// ("malloc: ..."), then a line that names what was being allocated, the
// run it was for (see xalloc_set_context) and what to try instead.
#pragma once
#include <cstddef>

// what: a short description of the allocation for the failure message
// ("the sieve's segment bitmaps"); null for small allocations that need
// no name of their own.
void* xmalloc(size_t size, const char* what = nullptr);
void* xrealloc(void* ptr, size_t size, const char* what = nullptr);
// A fresh copy of text; a null text gives null.
char* xstrdup(const char* text);
// Replaces *out (freeing the old copy) with a fresh copy of text.
void xstrdup(char** out, const char* text);
// Formats pattern, which holds exactly one "%s", with text into a fresh
// allocation of exactly the needed size and stores it through out.
void xsprintf_alloc(char** out, const char* pattern, const char* text);

// The run the program's memory serves, for the failure message: set once
// the range and the thread count are known ("1000000000000 <= p <
// 4611686018427387904, 15 threads"; copied). Also makes a failed operator
// new end the process the same way.
void xalloc_set_context(const char* context);

// Prints the failure message for size bytes of what (call: "malloc",
// "realloc" or "new"; size 0 when unknown) and ends the process with
// status 1.
[[noreturn]] void xalloc_fail(const char* call, size_t size, const char* what);
