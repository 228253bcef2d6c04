// Option tables: finding an entry by its code and printing help lines.
#include "util/option_table.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

// Looks up options by code with a linear scan, where the first match wins, and builds each help
// line from the same table entries, filling in current values.
const option_entry* find_option(std::span<const option_entry> table, int code) {
    if (code == 0) return nullptr;  // notes have code 0, and so have the operands
    for (const option_entry& e : table)
        if (e.code == code) return &e;
    return nullptr;
}

void print_help_lines(const option_group& group, help_block block) {
    for (const option_entry& e : group.entries) {
        if (e.block != block || !e.help) continue;
        std::string text = e.help;
        // Only the first %s is replaced; without help_value it prints literally.
        if (const size_t at = text.find("%s"); at != std::string::npos && e.help_value)
            text.replace(at, 2, e.help_value(group.values));
        if (!e.name && e.code == 0) {
            printf("%s\n", text.c_str());
            continue;
        }
        // Two blanks stand in for a missing short letter, so long names line up.
        std::string column = e.code > 0 && e.code < 256 ? std::string("-") + static_cast<char>(e.code) : "  ";
        if (e.name) column = column + " --" + e.name;
        if (e.arg_name) column = column + "=" + e.arg_name;
        // At 18 characters the padding still leaves one blank before the text; at 19 none would
        // remain.
        if (text.empty()) printf("%s\n", column.c_str());
        else if (column.size() < 19) printf("%-19s%s\n", column.c_str(), text.c_str());
        else printf("%s\n%19s%s\n", column.c_str(), "", text.c_str());
    }
}

const char* help_number(uint64_t value) {
    // Holds the 20 digits of 2^64 - 1 and the terminator; shared between calls, so
    // print_help_lines copies it at once.
    static char text[24];
    snprintf(text, sizeof text, "%" PRIu64, value);
    return text;
}
