// The induction machine's further rotor circuits (nrc 1 to 3) through a
// start: the step unrolls its loops for each count of windings apart.
#include <cstdint>
#include <string>

#include "machine_cases.h"
#include "machines/induction_machine.h"
#include "support/checksum.h"

namespace {

using namespace machine_cases;

class InductionWindings : public MachineCases {
 protected:
  InductionWindings() { fixture = "induction"; }
};

// Deep-bar machines of 3, 4 and 5 windings an axis (one rotor circuit
// more each, coupled to the rotor winding by a mutual leakage), started
// from rest against 0.3 pu at 50 us (inertia 0.3 s, up to speed within
// the 1 s run): their speed and torque at every step as the step has
// always given them (checksums), each count on its own.
TEST_F(InductionWindings, DeepBarMachinesStartAsBefore) {
  struct Case {
    int nrc;
    std::uint64_t sum;
  };
  const Case cases[] = {
      {1, 0x4b1ba85bdc3bb10eull}, {2, 0x3a8800d53da4ea6full}, {3, 0x59b37417b3fbeabfull}};
  for (const Case& c : cases) {
    SCOPED_TRACE("nrc " + std::to_string(c.nrc));
    testsupport::reset_data_model();
    testsupport::Checksum sum;
    double w = 0.0;
    probe::hooks.dsdyn_begin = [&c] {
      const double r[5] = {0.01, 0.03, 0.06, 0.12, 0.25};
      const double x[12] = {3.0, 0.1, 0.12, 0.09, 0.07, 0.05, 0.01, 0.005, 0.002, 0, 0, 0};
      const double cx[10] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0}, cy[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
      inducmc1_cfg(c.nrc, 2.0, 0.69, kWb, 0.3, 0.0, 1.0, 20.0, 10.0, r, x, cx, cy, cx, cy);
    };
    probe::hooks.dsdyn = [&] {
      korva_3phvsrc(1, 1, 2, 3, 0.0, 1, 0.69 * 0.816496580927726, kWb, 0.0);
      const int b = e_s2::nexc;
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, 0.3);
      w = e_s2::stor(b + 23);
      sum.num(w);
      sum.num(e_s2::stor(b + 61));
    };
    expect_runs_to_end("induction_cfg.map");
    EXPECT_GT(w, 0.9);  // up to speed
    EXPECT_EQ(sum.h, c.sum) << std::hex << " 0x" << sum.h;
  }
}

}  // namespace
