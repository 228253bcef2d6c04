// The table of sieving primes: every odd prime below a limit, in
// ascending order. Whoever sets up a sieve makes the table and hands it to
// the sieves, which keep a copy of it (the three fields, not the primes).
#pragma once
#include <cstdint>

struct prime_table {
    uint32_t* primes = nullptr;  // odd primes ascending, then 0xFFFFFFFF
    uint32_t count = 0;          // entries, end mark not counted
    uint32_t limit = 0;          // the table holds exactly the odd primes below this
};

// A table of every odd prime below qmax rounded up to even, and at least
// of those below 46348 (the table's first part, built from a bitmap).
prime_table prime_table_make(uint32_t qmax);
// Extends the table to every odd prime below qmax rounded up to even (an
// empty table is made afresh); one that reaches that far already is left
// as it is. The primes may move: not while a sieve made from the table
// exists.
void prime_table_extend(prime_table& table, uint32_t qmax);
// Frees the primes and leaves the table empty; an empty table is left as
// it is.
void prime_table_free(prime_table& table);
