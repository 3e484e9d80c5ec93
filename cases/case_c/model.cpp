// case_c: the shared pages with this program's variant.
#include "common/station.h"
#include "common/variants.h"
#include "runctl/case_model.h"

void dsdyn() { pages::station_dyn(pages::kCaseC); }
void dsout() { pages::station_out(pages::kCaseC); }
void dsdyn_begin() { pages::station_dyn_begin(pages::kCaseC); }
void dsout_begin() { pages::station_out_begin(pages::kCaseC); }
