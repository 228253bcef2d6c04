// marlok (and its BOINC applications): the Proth/Riesel search.
#include "driver/search_program.h"

int main(int argc, char** argv) { search_program(argc, argv, proth_form); }
