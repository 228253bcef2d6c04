// Option tables: each layer of a program (the run driver, the search)
// declares its own options here, one entry each, and the driver joins the
// tables into the command-line scanner's options, the configuration
// file's names and the help.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

enum class option_arg { none, required };

// The blocks of the help, in the order printed. Within a block come the
// driver's lines, then the search's, each in the order of its table; the
// joined option list of the scanner follows the same order.
enum class help_block {
    run,      // the prime range, the sieve's sizes, checkpoints, status, threads
    search,   // the search's k, n and residue ranges, its files and kernel
    files,    // the remaining file and --apply-only
    stop,     // the stop rules by factor rate
    device,   // the OpenCL device and launch size
    program,  // --version
    notes,    // lines of text after the options
};

// Fields left out of an entry's initialiser keep these defaults.
struct option_entry {
    const char* name = nullptr;      // long name; null for a short letter only, or for a note
    int code = 0;                    // short letter; a code from 256 up for a long name only; 0 for a note
    option_arg arg = option_arg::none;
    const char* arg_name = nullptr;  // the argument in the help's option column ("N" of --blocks=N); null: none shown
    help_block block = help_block::run;
    // The help text after the option column (padded to 19 characters; a
    // longer column puts the text on a line of its own). It may hold one
    // %s, replaced by help_value(values), values those of the entry's
    // group. "" prints the option column alone; null prints no line. A
    // note's text is a line by itself.
    const char* help = nullptr;
    const char* (*help_value)(const void* values) = nullptr;
    // Takes the option's value (null for one without an argument) into
    // values, the record of the layer whose table holds the entry (see
    // option_group); source is the configuration file's name, or null for
    // the command line. Returns 0 when accepted (value stored), -1 for a
    // malformed value, -2 for one out of range.
    int (*handler)(void* values, const char* value, const char* source) = nullptr;
    bool command_line_only = false;  // refused in the configuration file
    // The values the handler takes, as a whole sentence, printed on the
    // line after its out-of-range message ("The number of threads must be
    // 1 to 128."); null: no such line.
    const char* range = nullptr;
};

// One layer's option table and the record its handlers store into: the
// driver joins the groups of every layer of a program.
struct option_group {
    std::span<const option_entry> entries;
    void* values = nullptr;
};

// The entry with this code, or null.
const option_entry* find_option(std::span<const option_entry> table, int code);
// Prints the help lines of the group's entries in block, in table order.
void print_help_lines(const option_group& group, help_block block);
// A number as decimal text for help_value; the text stays until the next call.
const char* help_number(uint64_t value);
