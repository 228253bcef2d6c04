// The command line on POSIX systems: the arguments are bytes, passed on as
// they are (UTF-8 in a UTF-8 locale).
#include "platform/args.h"

void args_utf8(int*, char***, void* (*)(size_t)) {}
