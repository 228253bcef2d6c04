// The command line on Windows: main receives it in the ANSI code page,
// which cannot hold most names; it is taken again in UTF-16 and converted
// to UTF-8, the encoding every file name of the program is in
// (platform/file_windows.cpp converts it back when it opens a file).
#include <windows.h>
#include <shellapi.h>

#include "platform/args.h"

void args_utf8(int* argc, char*** argv, void* (*allocate)(size_t size)) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return;  // keep the ANSI arguments
    char** args = static_cast<char**>(allocate(sizeof(char*) * (static_cast<size_t>(count) + 1)));
    for (int i = 0; i < count; i++) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        args[i] = static_cast<char*>(allocate(n > 0 ? static_cast<size_t>(n) : 1));
        args[i][0] = '\0';
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, args[i], n, nullptr, nullptr);
    }
    args[count] = nullptr;
    LocalFree(wide);
    *argc = count;
    *argv = args;  // lives as long as the process
}
