// The end of the process, from whichever thread ends it: the first thread
// to end the process does so, with its status; every thread that tries
// after it waits for good, so the exit-time code (atexit handlers, static
// destructors, those of the libraries loaded) runs once, and not while
// another thread tears the same things down. host_exit starts here.
#pragma once

// Registers fn (up to 8) to be called once, by the thread that ends the
// process, before anything exit-time runs: the OpenCL family registers the
// closing of its runtime gate, so that no thread is inside the runtime
// while it is torn down.
void ending_register(void (*fn)());

// Returns in the first thread to call it, after the registered functions
// ran, and at once when that thread calls it again; in any other thread it
// never returns. host_exit calls it, and so does an error path before it
// prints its message, so that only the error that ends the process is
// printed.
void ending_begin();

// True once a thread has begun to end the process: a worker that sees it
// at a chunk boundary waits for good (ending_wait) instead of going on.
bool ending_started();

// Prints text on standard error unless a thread has begun to end the
// process; then waits for good instead. The thread that ends the process
// waits for a print in progress before it goes on, so that its message
// comes after every line printed this way (a worker's first line, say).
void ending_print(const char* text);

// Waits for good: a thread that must not run on while the process ends.
[[noreturn]] void ending_wait();

// Set by the driver while its worker threads run. Ending the process
// while other threads may run skips the exit-time code where the host can
// (ending_workers_running), since it would free what those threads use.
void ending_set_workers_running(bool running);
bool ending_workers_running();
