// A search program's whole run: its main calls this with its form.
#pragma once

#include "search/form.h"

// Takes the command line in UTF-8, starts the host, makes the search
// session of form and runs the driver on it; ends the process.
[[noreturn]] void search_program(int argc, char** argv, const search_form& form);
