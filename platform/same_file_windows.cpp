// Same-file test on Windows: the volume serial number and file index of
// two existing files (hard links share them), else the full paths,
// compared without case as the file system compares names.
#include <windows.h>

#include <string>

#include "platform/same_file.h"
#include "platform/utf16_windows.h"

namespace {

struct identity {
    bool exists;
    DWORD volume, index_high, index_low;
};

identity identify(const std::wstring& name) {
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {false, 0, 0, 0};
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return {false, 0, 0, 0};
    return {true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The absolute form of name ("." and ".." resolved), in lower case.
std::wstring full_path(const std::wstring& name) {
    DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0) return name;
    std::wstring out(n, L'\0');
    n = GetFullPathNameW(name.c_str(), n, out.data(), nullptr);
    out.resize(n);
    CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

}  // namespace

bool same_file(const char* a, const char* b) {
    const std::wstring wa = utf16(a), wb = utf16(b);
    const identity ia = identify(wa), ib = identify(wb);
    if (ia.exists && ib.exists)
        return ia.volume == ib.volume && ia.index_high == ib.index_high && ia.index_low == ib.index_low;
    return full_path(wa) == full_path(wb);
}
