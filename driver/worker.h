// Worker threads: take chunks from the prime sieve, extract their primes,
// hand them to the search six at a time, and meet the main thread at
// checkpoint rendezvous.
#pragma once

// The worker loop for one worker index. Started once per worker by the
// main thread, or called by the main thread itself when a worker could
// not be started.
void worker_main(int index);
// pthread entry: the worker index is passed as the argument.
void* worker_entry(void* arg);
