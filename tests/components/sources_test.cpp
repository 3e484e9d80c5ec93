// Voltage and current sources, stepped through the network solution.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "components/access.h"
#include "components/sources.h"
#include "network/solution.h"
#include "network/network_fixture.h"
#include "state/harmimp.h"
#include "support/engine_state.h"

using namespace nettest;

namespace {

constexpr double kPi = 3.141592653589793;

// The parts of a step the sources and the solution need: clock, cursors,
// the dynamics pass, one plain solution, and the present values kept.
template <class Dynamics>
void run_steps(int steps, bool extrapolate, Dynamics&& dynamics, std::vector<std::vector<double>>& v) {
  options::xterpsrc(1) = extrapolate;
  // The loop includes step 0, so v gets steps + 1 rows and row s belongs to time s * delt.
  for (int iii = 0; iii <= steps; ++iii) {
    ctrl::iii = iii;
    e_s1::timezero = e_s1::firststep = iii == 0;
    e_s1::time = iii * e_s1::delt;
    // The solution time runs one step behind the clock, so it is -delt at step 0.
    int1::solution_time = (iii - 1) * e_s1::delt;
    // The cursors go back to the start on each step, so that the sources, called in the same
    // order, find the slots they used the step before. Without this they would move on through the
    // stores.
    storage::nstori = storage::nstorl = storage::nstorf = storage::nstorc = 1;
    storage::this_ = 1;
    rt_config::nrtcf = rt_config::nrtci = 1;
    // The sources have to set their values before the solution calls below use them.
    dynamics();
    itriang(1);
    buildca(1, 0.0, false, false, false);
    slvnew(1, 0.0, false, false, false);
    std::vector<double> row;
    for (int i = 1; i <= e_s0::mbus(1); ++i) row.push_back(spcial::vdcnew(i));
    v.push_back(row);
    // The source values are kept only after the solution, so the next step finds in ebrd the
    // values of this one.
    for (int k = 1; k <= int2::insb(1); ++k) branches::ebrd(k, 1) = branches::ebr(k, 1);
  }
}

}  // namespace

TEST(VoltageSource, SinglePhaseAcIntoAResistorGivesTheSourceValueAtEveryStep) {
  const double mag = 8165.0, omega = 2 * kPi * 50, phase = 0.3;
  for (bool extrapolate : {false, true}) {
    allocate(4, 1, 8, 16);
    Builder b(1, 1);
    // The third argument is a conductance: 1/20 for 20 ohms.
    b.branch(1, 0, 1.0 / 20.0);                 // the resistor
    // The source runs from ground to node 1, so a positive source value makes the node voltage
    // positive.
    const int src = b.ideal_branch(0, 1, 0.0);  // the source, no impedance
    std::vector<std::vector<double>> v;
    run_steps(400, extrapolate, [&] { korva_1pvsrc(1, src, 0.0, 1, mag, omega, phase); }, v);
    for (size_t s = 0; s < v.size(); ++s) {
      const double t = s * e_s1::delt;
      // With no source impedance the node must follow the source in both extrapolation modes, with
      // no lag of a step; phase is in radians.
      ASSERT_NEAR(v[s][0], mag * std::sin(phase + omega * t), 1e-9 * mag) << "step " << s;
    }
    EXPECT_EQ(storage::stori(1), 101);
    EXPECT_EQ(branches::thisbr(src, 1), 1);
    EXPECT_GE(storage::storf(8), 0.0);  // the angle stays in [0, 2 pi]
    EXPECT_LE(storage::storf(8), 2 * kPi);
  }
}

TEST(VoltageSource, ThreePhaseGivesPhases120DegreesApart) {
  const double mag = 100.0, omega = 2 * kPi * 60, phase = 0.0;
  allocate(4, 1, 8, 16);
  Builder b(1, 3);
  int br[3];
  for (int p = 0; p < 3; ++p) {
    b.branch(p + 1, 0, 0.1);
    // The conductance of 1e3 in series with the load's 0.1 forms a divider of 1000 / 1000.1 =
    // 0.9999, which the expected voltages include.
    br[p] = b.branch(0, p + 1, 1e3);  // a source behind a small impedance
    // This is an ordinary branch and not one from ideal_branch, so the test sets its source flag
    // itself.
    branches::source(br[p], 1) = true;
  }
  std::vector<std::vector<double>> v;
  run_steps(200, true, [&] { korva_3phvsrc(1, br[0], br[1], br[2], 0.0, 1, mag, omega, phase); }, v);
  const double divider = 1e3 / (1e3 + 0.1);
  for (size_t s = 0; s < v.size(); ++s) {
    const double t = s * e_s1::delt;
    for (int p = 0; p < 3; ++p)
      ASSERT_NEAR(v[s][p], divider * mag * std::sin(omega * t - p * 2 * kPi / 3), 1e-9 * mag)
          << "step " << s << " phase " << p;
  }
}

TEST(VoltageSource, RampAndDc) {
  struct Case { double tramp; int step; double want; };
  // TRAMP 0.05 s at 50 us grows linearly; TRAMP up to one step gives 0 at
  // t = 0 and the full value after; TRAMP 0 gives the full value at once.
  for (const Case& c : {Case{0.05, 0, 0.0}, Case{0.05, 500, 5.0}, Case{0.05, 1000, 10.0},
                        Case{0.05, 1200, 10.0}, Case{50e-6, 0, 0.0}, Case{50e-6, 1, 10.0},
                        Case{0.0, 0, 10.0}}) {
    allocate(4, 1, 8, 16);
    int2::insb(1) = 1;  // the source's branch exists
    e_s1::timezero = true;
    e_s1::time = 0.0;
    // The source is set up at time zero, and the clock then jumps straight to the wanted step. The
    // ramp must therefore follow from the time alone: step 500 is 0.025 s, half of 0.05 s, and
    // gives 5 of 10.
    korva_1pvsrc(1, 1, c.tramp, 0, 10.0, 0.0, 0.0);
    e_s1::timezero = false;
    e_s1::time = c.step * e_s1::delt;
    // The cursor returns to the first slot so that korva_vsrc_dyn finds the source just set up.
    storage::this_ = 1;
    korva_vsrc_dyn();
    EXPECT_NEAR(branches::ebr(1, 1), c.want, 1e-12) << c.tramp << " " << c.step;
    EXPECT_EQ(storage::stori(1), 0);
  }
}

TEST(CurrentSource, DcFromTimeZeroAndAcFromItsPhase) {
  allocate(4, 1, 8, 16);
  harmimp::harm_num = 0;
  current_source1_cfg(0, 3.0, 50.0, 30.0, 0.0);
  current_source1_cfg(1, 2.0, 50.0, 30.0, 0.0);
  // Configuration moved these cursors on. They are rewound so that the exe calls read the
  // constants back, in the order in which the sources were configured.
  rt_config::nrtcf = rt_config::nrtci = 1;
  storage::nstorf = 1;
  current_source1_exe(1, 1);
  current_source1_exe(2, 1);
  EXPECT_DOUBLE_EQ(branches::ccbr(1, 1), 3.0);
  // At time zero the AC source stands at its phase, 2 * sin(30 degrees) = 1. The DC source above
  // is given the same 30 degrees but must ignore them.
  EXPECT_NEAR(branches::ccbr(2, 1), 2.0 * std::sin(30.0 * 0.017453292519943), 1e-12);
  EXPECT_TRUE(branches::defrdbr(1, 1));
  EXPECT_EQ(harmimp::harm_num, 2);
  EXPECT_EQ(harmimp::harm_type[1], 9);
  EXPECT_EQ(harmimp::harm_node[2][1], 2);
}

TEST(CurrentSource, NortonConductanceChangeAsksForRefactorisation) {
  allocate(4, 1, 8, 16);
  Builder b(1, 3);
  const int k = b.add(3, 2, 0.0);
  current_source2_cfg(k, 1);
  // The 4 is set by hand so that a change, or its absence, can be seen.
  e_s8::mxinv(1) = 4;
  current_source2_exe(k, 1, 0.0, 1.5);
  EXPECT_EQ(e_s8::mxinv(1), 4);  // unchanged G: nothing to do
  current_source2_exe(k, 1, 0.25, 1.5);
  // The branch joins nodes 3 and 2, and the mark falls from 4 to 2, the lower of the two node
  // numbers.
  EXPECT_EQ(e_s8::mxinv(1), 2);
  EXPECT_DOUBLE_EQ(branches::geq(k, 1), 0.25);
  EXPECT_DOUBLE_EQ(branches::ccbr(k, 1), 1.5);
}

TEST(SourceConfiguration, Conversions) {
  allocate(4, 1, 8, 16);
  e_1pvsrc_cfg(1, 0, 1, 100.0, 50.0, 30.0, 0, 0, 0, 0, 0, 7.0);
  // The rms magnitude is stored as a peak, 100 * sqrt(2), the frequency as rad/s and the phase in
  // radians.
  EXPECT_DOUBLE_EQ(rt_config::rtcf(1), 141.4213562373095);
  EXPECT_DOUBLE_EQ(rt_config::rtcf(2), 6.283185307179586 * 50.0);
  EXPECT_DOUBLE_EQ(rt_config::rtcf(3), 30.0 * 0.017453292519943);
  EXPECT_DOUBLE_EQ(rt_config::rtcf(4), 7.0);
  // At the terminal: 1 pu through j0.1 pu delivering 1 pu of real power.
  e_1pvsrc_cfg(1, 1, 4, 1.0, 50.0, 0.0, 0.0, 0.1 / (2 * kPi * 50), 0, 1.0, 0.0, 0.0);
  // The second call writes from slot 5 on. The voltage behind the reactance is 1 + j0.1, so its
  // peak is 1.00499 * 1.41421 = 1.42127 and its angle 0.0997 rad.
  EXPECT_NEAR(rt_config::rtcf(5), std::hypot(1.0, 0.1) * std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(rt_config::rtcf(7), std::atan2(0.1, 1.0), 1e-12);
  // Two calls of four slots each leave the cursor at 9.
  EXPECT_EQ(rt_config::nrtcf, 9);

  struct Conv { double a, b, want1, want2; bool series; };
  for (const Conv& c : {Conv{0, 0, 0, 0, true}, Conv{1, 0, 1, 1e6, true}, Conv{1, 1, 2, 2, true},
                        Conv{2, 2, 1, 1, false}, Conv{1, -1, 0, 0, false}}) {
    // Starting from -1 makes an output that is never written fail the check, also where 0 is
    // expected.
    double p = -1, q = -1;
    if (c.series) ser2par(c.a, c.b, p, q);
    else par2ser(c.a, c.b, p, q);
    EXPECT_DOUBLE_EQ(p, c.want1) << c.a << " " << c.b;
    EXPECT_DOUBLE_EQ(q, c.want2) << c.a << " " << c.b;
  }

  double r1, l1, r2, l2;
  // Each impedance is given as magnitude and angle in degrees: 10 at 90 is purely inductive, 20 at
  // 0 purely resistive. The resistance at 90 must come out as a true 0, since the cosine of a
  // rounded pi/2 would leave about 6e-16 and fail.
  source3r1_cfg(1, 1, 10.0, 90.0, 20.0, 0.0, 50.0, r1, l1, r2, l2);
  EXPECT_DOUBLE_EQ(r1, 0.0);
  EXPECT_DOUBLE_EQ(l1, 10.0 / (2 * kPi * 50));
  EXPECT_DOUBLE_EQ(r2, 20.0);
  EXPECT_DOUBLE_EQ(l2, 0.0);
}

namespace {

// One store resized, the others as the fixture leaves them (ample).
void size_store(std::string_view store, int n) {
  if (store == "STORL") fresh(storage::storl, n);
  if (store == "STORI") fresh(storage::stori, n);
  if (store == "STORF") fresh(storage::storf, n);
  if (store == "STORC") fresh(storage::storc, n);
  if (store == "RTCF") fresh(rt_config::rtcf, n);
  if (store == "RTCI") fresh(rt_config::rtci, n);
}

// A cursor points at the next free slot, so after a call that took n slots from the start it reads
// n + 1.
int cursor(std::string_view store) {
  if (store == "STORL") return storage::nstorl;
  if (store == "STORI") return storage::nstori;
  if (store == "STORF") return storage::nstorf;
  if (store == "STORC") return storage::nstorc;
  if (store == "RTCF") return rt_config::nrtcf;
  return rt_config::nrtci;
}

}  // namespace

// A case whose dimensions leave a store one slot short ends the run with the
// store report at the first slot past it; exactly full runs on.
TEST(SourceStores, OneSlotShortEndsTheRunExactlyFullRuns) {
  const auto one_source = [] { korva_1pvsrc(1, 1, 0.0, 1, 10.0, 314.0, 0.0); };
  const auto three = [] { korva_3phvsrc(1, 1, 2, 3, 0.0, 1, 10.0, 314.0, 0.0); };
  // The constants must be configured before the source can run, and the cursors rewound so that it
  // reads them from slot 1.
  const auto current_exe = [] {
    current_source1_cfg(1, 2.0, 50.0, 30.0, 0.0);
    rt_config::nrtcf = rt_config::nrtci = 1;
    current_source1_exe(1, 1);
  };
  struct Case {
    const char* store;
    int needed;
    std::function<void()> call;
    const char* report;
  };
  // The three-phase source needs three times the slots of a single one: 18 = 3 * 6 in STORI and 24
  // = 3 * 8 in STORF.
  const Case cases[] = {
      {"STORL", 1, one_source,
       " KORVA: STORL array dimension exceeded\n Required Dimension:           1\n"},
      {"STORI", 6, one_source,
       " KORVA: STORI array dimension exceeded\n Required Dimension:           6\n"},
      {"STORF", 8, one_source,
       " KORVA: STORF array dimension exceeded\n Required Dimension:           8\n"},
      {"STORI", 18, three,
       " KORVA: STORI array dimension exceeded\n Required Dimension:          18\n"},
      {"STORF", 24, three,
       " KORVA: STORF array dimension exceeded\n Required Dimension:          24\n"},
      {"RTCF", 4, [] { e_1pvsrc_cfg(1, 0, 1, 100.0, 50.0, 30.0, 0, 0, 0, 0, 0, 0.0); },
       " KORVA: RTCF array dimension exceeded\n Required Dimension:           4\n"},
      {"RTCF", 5, [] { current_source1_cfg(1, 2.0, 50.0, 30.0, 0.0); },
       " KORVA: RTCF array dimension exceeded\n Required Dimension:           5\n"},
      {"RTCI", 1, [] { current_source1_cfg(1, 2.0, 50.0, 30.0, 0.0); },
       " KORVA: RTCI array dimension exceeded\n Required Dimension:           1\n"},
      {"STORF", 1, current_exe,
       " KORVA: STORF array dimension exceeded\n Required Dimension:           1\n"},
      {"STORC", 2, [] { next_istorx(2, 0, 0, 0); },
       " KORVA: STORC array dimension exceeded\n Required Dimension:           2\n"},
  };
  const std::string rule = " =========================================================\n";
  const std::string tail =
      " The storage is set by TELMA by adding up\n"
      " the storage requirements as specified by\n"
      " the #STORAGE: syntax in each component.\n" +
      rule + " ERROR: Abnormal termination of KORVA by CHKSTOR     \n" + rule + " \n";
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.store) + " of " + std::to_string(c.needed));
    allocate(4, 1, 8, 16);
    int2::insb(1) = 3;
    harmimp::harm_num = 0;
    size_store(c.store, c.needed);
    c.call();
    EXPECT_EQ(cursor(c.store), c.needed + 1);

    // The first run moved the cursors and used the stores, so the short run starts from a new
    // allocation.
    allocate(4, 1, 8, 16);
    int2::insb(1) = 3;
    size_store(c.store, c.needed - 1);
    // The exit check sees only stderr, so the pattern is left empty. The child writes its stdout
    // to a file, and the whole report is compared after it has ended.
    EXPECT_EXIT(
        {
          testsupport::stdout_to_file(path);
          c.call();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(testsupport::read_file(path), c.report + tail);
  }
}
