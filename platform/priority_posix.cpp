// Process priority on POSIX systems: the nice value itself.
#include <sys/resource.h>

#include "platform/priority.h"

void set_priority(int nice) { setpriority(PRIO_PROCESS, 0, nice); }  // failure ignored
