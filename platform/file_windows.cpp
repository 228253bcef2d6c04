// Files on Windows: UTF-8 names are converted to the system's UTF-16
// names, every file is opened in binary mode (no CR added before a line
// feed, none taken away), and a new version replaces a file through
// MoveFileEx, since rename fails onto an existing file there.
#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file.h"
#include "platform/utf16_windows.h"

// The UTF-16 form of a name. Text that is not valid UTF-8 (a name typed
// into a configuration file saved in the ANSI code page, say) is taken
// in that code page.
std::wstring utf16(const char* name) {
    for (UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        int n = MultiByteToWideChar(page, flags, name, -1, nullptr, 0);
        if (n <= 0) continue;
        std::wstring text(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(page, flags, name, -1, text.data(), n);
        text.resize(static_cast<size_t>(n - 1));
        return text;
    }
    return std::wstring();
}

namespace {

// The errno value nearest to a Windows error code.
int errno_of(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}

}  // namespace

FILE* file_open(const char* name, const char* mode) {
    std::string binary = mode;
    if (binary.find('b') == std::string::npos) binary += 'b';
    const std::wstring wide_mode(binary.begin(), binary.end());
    return _wfopen(utf16(name).c_str(), wide_mode.c_str());
}

int file_remove(const char* name) { return _wremove(utf16(name).c_str()); }

int file_rename(const char* current, const char* name) {
    if (MoveFileExW(utf16(current).c_str(), utf16(name).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
        return 0;
    errno = errno_of(GetLastError());
    return -1;
}

int file_replace(FILE* f, const char* temp_name, const char* path, bool* at_path) {
    *at_path = false;
    int error = 0;
    errno = 0;
    if (fflush(f) != 0 || ferror(f)) error = errno ? errno : EIO;
    // The data must be on the disk before the move that makes it the file.
    if (!error && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))))
        error = errno_of(GetLastError());
    if (fclose(f) != 0 && !error) error = errno ? errno : EIO;
    // Within one folder the move replaces the directory entry in one step;
    // write-through returns only once the move itself is on the disk.
    if (!error && !MoveFileExW(utf16(temp_name).c_str(), utf16(path).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = errno_of(GetLastError());
        *at_path = true;
    }
    return error;
}
