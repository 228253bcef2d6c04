// Allocation wrappers: each call either succeeds or ends the process with
// status 1 after printing the system error text, so callers never check.
#pragma once
#include <cstddef>

void* xmalloc(size_t size);
void* xrealloc(void* ptr, size_t size);
// A fresh copy of text; a null text gives null.
char* xstrdup(const char* text);
// Replaces *out (freeing the old copy) with a fresh copy of text.
void xstrdup(char** out, const char* text);
// Formats pattern, which holds exactly one "%s", with text into a fresh
// allocation of exactly the needed size and stores it through out.
void xsprintf_alloc(char** out, const char* pattern, const char* text);
