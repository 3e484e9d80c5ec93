// tests/components/switch_bench.h: the block driver over one subsystem whose
// branch tables the test sets by hand (no case files, no solution), for the
// rules of switching devices and the branch configuration of loads.
#pragma once

#include <gtest/gtest.h>

#include "caseinput/case_files.h"
#include "runctl/allocation.h"
#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/options.h"
#include "support/block_driver.h"

namespace swtest {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;

// Subsystem 1 with `nodes` nodes and `nbranches` branches, every branch a
// switch from node k to ground (k = 1 .. nodes, then ground to ground),
// interpolation on, ideal threshold 1e-8 ohm.
class SwitchBench {
 public:
  testsupport::BlockDriver drv;

  explicit SwitchBench(int nodes = 3, int nbranches = 6, double delt = 50e-6) : drv(delt) {
    deallocate_nd();
    ndde::e_ndim[1] = nodes;
    ndde::e_ndim[2] = 1;
    ndde::e_ndim[15] = nbranches;
    allocate_nd();
    int status = 0;
    e_s0::allocate_ssdim_array(ndde::nd[2], status);
    Array<int, 1> sizes;
    e_s0::allocate_ss_matrices(ndde::nd[2], sizes, status);
    int2::nmat = 1;
    e_s0::mbus(1) = nodes;
    int2::insb(1) = nbranches;
    ideal::gonmax(1) = 1e8;
    options::interpss(1) = true;
    for (int k = 1; k <= nbranches; ++k) {
      branches::ief(k, 1) = k <= nodes ? k : 0;
      branches::iet(k, 1) = 0;
      branches::switch_(k, 1) = true;
    }
  }
  ~SwitchBench() {
    int status = 0;
    e_s0::deallocate_ss(status);
    int2::nmat = 0;
  }
};

}  // namespace swtest
