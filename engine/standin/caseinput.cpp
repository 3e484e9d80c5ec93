// Stand-ins until the case reader lands.
#include "caseinput/case_reader.h"
#include "caseinput/dimensions.h"

void korva_readdata() {}
void korva_writedim(int) {}
