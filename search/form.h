// The search form a program is built for (Proth/Riesel or twin): its
// description (files/form.h: names, file prefix, defaults) and the options
// of this form only. Exactly one of form_proth.cpp and form_twin.cpp is
// linked into a program.
#pragma once
#include <span>

#include "files/form.h"
#include "util/option_table.h"

struct search_form : form_desc {
    std::span<const option_entry> options;  // joined after the search's own (search/options.cpp)
};

extern const search_form form;
