// Test tool of the Windows build: starts a program (the rest of its
// command line) with its standard error going to a file, waits until that
// file shows "Sieve started" (the priority is set before), prints the
// child's priority class by name and ends the child.
//   windows_priority_probe ERROR_FILE PROGRAM ARGS...
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char* class_name(DWORD c) {
    switch (c) {
    case IDLE_PRIORITY_CLASS: return "idle";
    case BELOW_NORMAL_PRIORITY_CLASS: return "below_normal";
    case NORMAL_PRIORITY_CLASS: return "normal";
    case ABOVE_NORMAL_PRIORITY_CLASS: return "above_normal";
    case HIGH_PRIORITY_CLASS: return "high";
    default: return "other";
    }
}

bool started(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    return text.str().find("Sieve started") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: windows_priority_probe ERROR_FILE PROGRAM ARGS...\n");
        return 2;
    }
    std::string command;
    for (int i = 2; i < argc; i++) command += std::string(i > 2 ? " " : "") + "\"" + argv[i] + "\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE err = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (err == INVALID_HANDLE_VALUE) return 2;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = err;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 2;
    while (!started(argv[1])) {
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
            fprintf(stderr, "the program ended before it started its sieve\n");
            return 2;
        }
    }
    printf("%s\n", class_name(GetPriorityClass(pi.hProcess)));
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
    return 0;
}
