// Windows only: the UTF-16 form of a UTF-8 name, for the system's wide
// calls (shared by the platform files that open or compare files).
#pragma once
#include <string>

// Text that is not valid UTF-8 (a name typed into a configuration file
// saved in the ANSI code page, say) is taken in that code page.
std::wstring utf16(const char* name);
