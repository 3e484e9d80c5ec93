// The probe program: the probe case model driven from its case files and its
// command line. Its output channels hold the node voltages of subsystem 1
// (channel k = node k, as many as the channels allow), so that whole
// processes can be compared by their output files.
#include <algorithm>

#include "state/e_s0.h"
#include "state/e_s4.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/telmav3.h"
#include "support/probe_model.h"

namespace {

void node_voltages() {
  // The node-table and transfer cursors advance by the map's NNODES and
  // NPAGES, as a page walk would, so that a restart's storage check holds.
  telmav3::nnode += ndde::nd[21];
  telmav3::ntxfr += ndde::nd[22];
  if (int2::nmat < 1) return;
  const int n = std::min(e_s0::mbus(1), e_s4::pgb.extent(1));
  for (int k = 1; k <= n; ++k) e_s4::pgb(k) = e_s0::vdc(k, 1);
}

const bool installed = [] {
  probe::hooks.dsout = node_voltages;
  return true;
}();

}  // namespace
