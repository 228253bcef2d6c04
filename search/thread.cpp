// Per-thread hooks of the search part: each worker sets the floating-point
// mode the kernels' residue arithmetic depends on.
#include "kernels/arith.h"
#include "search/search.h"

void search_thread_init(int) { set_fpu_mode(); }

void search_thread_fini() {}
