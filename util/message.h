// Formatted messages of the search set-up and of the files it reads and
// writes (search/, files/) on standard error, written through host_error,
// and the fatal form that ends the run through host_exit.
#pragma once

[[gnu::format(printf, 1, 2)]] void search_error(const char* format, ...);
[[noreturn, gnu::format(printf, 2, 3)]] void search_fail(int status, const char* format, ...);
