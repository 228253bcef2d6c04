// The search forms (Proth/Riesel and twin): the description the files read
// (files/form.h: names, file prefix, defaults), the options of the form
// only and its batch hooks. Both are values of the search library
// (form_proth.cpp, form_twin.cpp); each program's main chooses one.
#pragma once
#include <cstdint>
#include <span>

#include "files/form.h"
#include "util/option_table.h"

struct search_form : form_desc {
    // Joined after the search's own (search/options.cpp); their handlers
    // take the search_session.
    std::span<const option_entry> options;
    // The batch hooks (search/batch.h), on a search_worker.
    void (*batch)(void* worker, const uint64_t* primes);
    void (*flush)(void* worker, const uint64_t* primes, int count);
};

extern const search_form proth_form;
extern const search_form twin_form;
