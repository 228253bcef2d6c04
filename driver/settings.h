// Run settings and the option interface of the run driver: the settings
// record filled from defaults, the configuration file and the command line.
#pragma once
#include <cstdint>

struct run_settings {
    uint64_t pmin = 0;          // smallest p (inclusive); 3 after validation
    uint64_t pmax = 0;          // end of the range (exclusive); 0 = not given
    uint32_t qmax = 2147483648u;  // bound on the odd sieving primes
    uint32_t blocksize = 524288;  // bytes per sieve segment
    uint32_t chunksize = 8192;    // bytes per chunk handed to a worker
    uint32_t blocks = 2;          // segments the sieve may run ahead
    uint32_t checkpoint = 300;    // seconds between checkpoints, 0 = none
    uint32_t report = 0;          // seconds between status reports (set from host default)
    uint32_t nthreads = 1;        // worker threads, 1 .. 128
    int priority = -1;            // nice value 0 .. 19, or -1 when not set
    bool quiet = false;
    bool help = false;
    bool version = false;         // --version (command line only)
    bool no_arguments = false;    // the command line held no arguments at all
    const char* program_name = nullptr;  // the program as invoked (argv[0])
    char* pmin_text = nullptr;    // the -p value exactly as written
    double stop_spf = 0;          // stop above this many seconds per factor; 0 = no rule
    double stop_fps = 0;          // stop below this many factors per second; 0 = no rule
    double stop_window = 10;      // minutes over which the factor rate is taken
};

extern run_settings settings;

// Runs the handler of the option with this code (a short letter or a long
// name's code, such as 256 for --blocks; '?' for a scanner rejection, 0
// for a non-option argument): the driver's own entry, or else the search
// part's (search_parse_option). Result codes as option_entry's handler,
// and -3 for '?'. source is the configuration file's name, or null for the
// command line.
int driver_parse_option(int code, const char* value, const char* source);

// Reads the configuration file if it exists; ends the process on errors.
void read_config_file();
// Scans and validates the command line; prints the help and exits if asked.
void parse_command_line(int argc, char** argv);
