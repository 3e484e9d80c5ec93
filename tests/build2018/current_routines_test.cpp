// The routines in which the current engine build differs from the earlier
// one: the surge's front-and-tail form and the small-diagonal report.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "controls/configured.h"
#include "hostlink/capture.h"
#include "network/solution.h"
#include "state/e_s0.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "support/block_driver.h"

namespace {

// Each case configures the surge in dsdyn_begin, copies the first three constants it leaves in
// rtcf and checks them after the run: two decay rates and the factor that scales their difference.
// A k of 0.0 means there is no reference factor to compare, but the peak check still applies.
TEST(CurrentBuild, SurgeFrontAndTailScaledToThePeak) {
  struct Case {
    int mode, flag;
    double alpha, beta, k;
  };
  for (const Case& c : {Case{-2, 0, 0.69315 / 50, 2.288775, 1.037894},
                        Case{-2, 1, 0.69315 / 50, 3.24318 / 1.2, 0.0},
                        Case{2, 0, 0.0866, 0.1732, 4.0}}) {
    testsupport::BlockDriver drv(1e-6);
    std::vector<double> v;
    int advance = 0;
    drv.dsdyn_begin = [&] {
      // The counter is read before the configuration call moves it on by five, since it marks
      // where this block's constants begin.
      const int first = rt_config::nrtcf;
      surge_ieee1_cfg(c.mode, c.flag, 1.2, 50.0, 1.0, 0.0);
      advance = rt_config::nrtcf - first;
      for (int k = first; k < first + 3; ++k) v.push_back(rt_config::rtcf(k));
    };
    drv.dsdyn = [] {
      double out = 0.0;
      surge_ieee1_exe(out);
    };
    drv.new_run(0);
    drv.finish();
    EXPECT_EQ(advance, 5);
    EXPECT_NEAR(v[0], c.alpha, 1e-12) << c.mode << " " << c.flag;
    EXPECT_NEAR(v[1], c.beta, 1e-6) << c.mode << " " << c.flag;
    // k puts the peak of e^(-at) - e^(-bt) at 1.
    const double tp = std::log(v[0] / v[1]) / (v[0] - v[1]);
    // The difference peaks where ln(a/b) = (a - b)t. In the last case b = 2a, so tp is about
    // 8.004, the exponentials are 0.5 and 0.25, and k = 1 / 0.25 = 4.
    EXPECT_NEAR(v[2] * (std::exp(-v[0] * tp) - std::exp(-v[1] * tp)), 1.0, 1e-12);
    if (c.k > 0.0) {
      EXPECT_NEAR(v[2], c.k, 1e-6) << c.mode << " " << c.flag;
    }
  }
}

TEST(CurrentBuild, SmallDiagonalReportKeepsTheTrailingBlank) {
  testsupport::reset_data_model();
  // The dimensions are set before allocate_nd, and mbus and nilltr are filled only after it.
  ndde::e_ndim[1] = 4;
  ndde::e_ndim[2] = 1;
  allocate_nd();
  e_s0::mbus(1) = 4;
  int2::nilltr.clear();
  int2::nilltr(3, 1) = 1;
  Capture out(std::cout);
  itriang_errmsg(0, 1);
  const std::string text = out.take();
  testsupport::reset_data_model();
  EXPECT_NE(text.find("\n ***ERROR** during the triangularization of the circuit \n"),
            std::string::npos)
      << text;
  const std::string tail = "  - The \"Generating FORTRAN ...\" section of this  \n"
                           "    Message Tree can generate suspicious isolated node \n"
                           "    warnings that can help find isolated branches.\n"
                           " " + std::string(52, '*') + "\n";
  // On a shorter text the unsigned subtraction below would wrap round and substr would throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

}  // namespace
