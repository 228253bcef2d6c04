// gemlok (and its BOINC applications): the twin search.
#include "driver/search_program.h"

int main(int argc, char** argv) { search_program(argc, argv, twin_form); }
