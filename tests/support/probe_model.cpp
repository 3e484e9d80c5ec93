/*
 * Forwards each case-model call to whichever hook is set at that moment.
 */
#include "support/probe_model.h"

#include "runctl/case_model.h"

void dsdyn() {
  // Calling an empty std::function would throw, hence the test.
  if (probe::hooks.dsdyn) probe::hooks.dsdyn();
}
void dsout() {
  if (probe::hooks.dsout) probe::hooks.dsout();
}
void dsdyn_begin() {
  if (probe::hooks.dsdyn_begin) probe::hooks.dsdyn_begin();
}
void dsout_begin() {
  if (probe::hooks.dsout_begin) probe::hooks.dsout_begin();
}
