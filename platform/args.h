// The command line as UTF-8 text, whatever the system passes to main.
#pragma once
#include <cstddef>

// Replaces *argv (and *argc) by the program's arguments as UTF-8 text
// where the system hands them to main in another encoding; elsewhere
// leaves them as they are. Called first thing in main. allocate returns
// size bytes or ends the process (the program's allocator, with its
// failure message): the new arguments are taken from it.
void args_utf8(int* argc, char*** argv, void* (*allocate)(size_t size));
