/*
 * Hands the command line to korva_main; korva_exit_code turns its result into the exit status.
 */
#include "runctl/entry.h"

int main(int argc, char** argv) { return korva_exit_code(korva_main(argc, argv)); }
