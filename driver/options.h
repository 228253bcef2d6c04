// The driver's options joined with the search's: the option groups of a
// program (the driver's, whose values are its run_settings, then the
// search's), the scanner's options made from them, and the configuration
// file and command line read through them.
#pragma once
#include <getopt.h>

#include <string>
#include <vector>

#include "driver/search_api.h"
#include "driver/settings.h"
#include "util/option_table.h"

// One entry of the joined table and the record its handler stores into.
struct joined_option {
    const option_entry* entry;
    void* values;
};

struct run_options {
    std::vector<option_group> groups;          // the driver's first, then the search's
    std::vector<joined_option> entries;        // the options block by block, without the notes
    std::vector<struct option> long_options;   // the entries with a long name, ending in a zero entry
    std::string short_options;                 // the entries with a short letter
    const search_api* search = nullptr;
};

// Joins the driver's table (storing into settings) with the search's
// groups, block by block. Two entries with one code end the process.
run_options options_join(run_settings& settings, const search_api& search);

// Runs the handler of the option with this code (a short letter or a long
// name's code, such as 256 for --blocks; '?' for a scanner rejection, 0
// for a non-option argument) on its group's values. Result codes as
// option_entry's handler, and -3 for '?'. source is the configuration
// file's name, or null for the command line.
int driver_parse_option(const run_options& options, int code, const char* value, const char* source);

// Reads the configuration file if it exists; ends the process on errors.
void read_config_file(const run_options& options);
// Scans and validates the command line; prints the help and exits if asked.
void parse_command_line(run_settings& settings, const run_options& options, int argc, char** argv);
