// The process priority taken before the workers start (-z).
#pragma once

// Gives the process the priority of nice value 0 .. 19 (on Windows the
// priority class nearest to it); a failure is ignored.
void set_priority(int nice);
