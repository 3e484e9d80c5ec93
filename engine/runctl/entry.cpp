#include "runctl/entry.h"

int korva_main(int, char**) { return 0; }
