// Stand-in until the case reader lands.
#include "caseinput/case_reader.h"

void korva_readdata() {}
