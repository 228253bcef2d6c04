// The dispositions of the signals sent to a process from outside (hang-up,
// interrupt, quit, termination and the like), kept across the loading of a
// library that installs handlers of its own: the OpenCL runtime (and the
// compiler inside it) installs them when it starts, over a signal the
// process was started with ignored and over the program's own handlers.
// POSIX only, as is the OpenCL family that uses it.
#pragma once

// Records the dispositions in force now.
void dispositions_record();
// Puts the recorded dispositions back.
void dispositions_restore();
