// case_b: the shared pages with this program's variant.
#include "common/station.h"
#include "common/variants.h"
#include "runctl/case_model.h"

void dsdyn() { pages::station_dyn(pages::kCaseB); }
void dsout() { pages::station_out(pages::kCaseB); }
void dsdyn_begin() { pages::station_dyn_begin(pages::kCaseB); }
void dsout_begin() { pages::station_out_begin(pages::kCaseB); }
