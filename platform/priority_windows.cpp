// Process priority on Windows: nice values map to priority classes.
// 0 (normal) is the normal class; 1 to 14 (low, 10, among them) the class
// below normal, which yields to normal programs but still shares the
// processors with other low ones; 15 to 19 (idle, 19) the idle class,
// which runs only when nothing else wants a processor.
#include <windows.h>

#include "platform/priority.h"

void set_priority(int nice) {
    const DWORD cls = nice == 0 ? NORMAL_PRIORITY_CLASS
                      : nice < 15 ? BELOW_NORMAL_PRIORITY_CLASS
                                  : IDLE_PRIORITY_CLASS;
    SetPriorityClass(GetCurrentProcess(), cls);  // failure ignored
}
