// The probe program: the probe case model driven from its case files and its
// command line. Its output channels hold the node voltages of subsystem 1
// (channel k = node k, as many as the channels allow), so that whole
// processes can be compared by their output files.
#include <algorithm>

#include "state/e_s0.h"
#include "state/e_s4.h"
#include "state/int2.h"
#include "support/probe_model.h"

namespace {

void node_voltages() {
  if (int2::nmat < 1) return;
  const int n = std::min(e_s0::mbus(1), e_s4::pgb.extent(1));
  for (int k = 1; k <= n; ++k) e_s4::pgb(k) = e_s0::vdc(k, 1);
}

const bool installed = [] {
  probe::hooks.dsout = node_voltages;
  return true;
}();

}  // namespace
