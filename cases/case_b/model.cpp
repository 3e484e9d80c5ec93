// Stand-in case model: the four entry points do nothing until the pages exist.
#include "runctl/case_model.h"

void dsdyn() {}
void dsout() {}
void dsdyn_begin() {}
void dsout_begin() {}
