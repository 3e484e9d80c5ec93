// Transformers read from their TRANSFORMERS: sections by the case reader and
// stepped by the run loop on the console, with a probe case model that
// drives the sources and copies node voltages and winding currents into
// output channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "components/sources.h"
#include "network/solution.h"
#include "runctl/run.h"
#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/e_s5.h"
#include "state/e_s5tap.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/rt_config.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"
#include "support/spawn.h"
#include "transformers/transformers.h"

namespace {

namespace fs = std::filesystem;

constexpr double kDt = 50e-6;
constexpr double kPi = 3.141592653589793;

using Sample = fixture_runs::Channels;

class TransformerCases : public fixture_runs::ChannelRuns {
 protected:
  std::vector<Sample> run(const std::string& fixture, const std::string& map, int runs = 1) {
    return run_in(fixture_runs::folder("transformers", fixture), map, runs);
  }
  std::vector<Sample> run_in(const fs::path& folder, const std::string& map, int runs = 1) {
    return run_channels(folder, fixture_runs::answers(map, runs));
  }
};

// One winding of 1 ohm and 0.1 H behind a 10 kV source of 1 ohm, however
// the record gives it, carries the trapezoidal current of R = 2, L = 0.1.
TEST_F(TransformerCases, OneWindingFollowsTheTrapezoidalRecurrence) {
  struct Case {
    const char* map;
    int channel;  // the winding current
  };
  const Case cases[] = {{"xf_rl.map", 1},        {"xf_rl_inverse.map", 1},
                        {"xf_rl_copy.map", 3},   {"xf_rl_config.map", 1},
                        {"xf_rl_config_inverse.map", 1}};
  const double rho = 0.9990004997501251;
  std::vector<std::vector<double>> rows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    bool chatter_removal = true;
    probe::hooks.dsdyn = [&] { chatter_removal = options::rmchatter(1); };
    std::vector<double> gm_once, gm_twice;
    // Configured records: R 1.0 with L 0.1 (form 2) or 1/L 10.0 (form 1).
    const std::string map = c.map;
    const int form = map == "xf_rl_config.map" ? 2 : map == "xf_rl_config_inverse.map" ? 1 : 0;
    probe::hooks.dsdyn_begin = [&] {
      if (form == 0) return;
      rt_config::tfdata(1, 1) = 1.0;
      rt_config::tfdata(2, 1) = form == 2 ? 0.1 : 10.0;
      e_s0::RealView gm;
      e_s0::assign_gm_ptr(1, gm);
      korva_settfparm(1, form);
      gm_once.push_back(gm(1, 1));
      korva_settfparm(1, form);
      gm_twice.push_back(gm(1, 1));
    };
    const auto out = run("xf_rl", c.map);
    ASSERT_EQ(out.size(), 1001u) << log;
    EXPECT_FALSE(chatter_removal);
    std::vector<double> row;
    double rn = 1.0;
    for (const Sample& s : out) {
      const double want = 5.0 - (5.0 - 10.0 / 4002.0) * rn;
      rn *= rho;
      const double i = s.channels[c.channel];
      EXPECT_NEAR(i, want, 1e-9 * std::abs(want)) << s.time;
      row.push_back(i);
    }
    EXPECT_NEAR(row.back(), 3.161522, 5e-7);
    if (std::string(c.map) == "xf_rl_copy.map") {
      for (const Sample& s : out) EXPECT_EQ(s.channels[2], s.channels[3]) << s.time;
    }
    if (form != 0) {
      ASSERT_EQ(gm_once.size(), 1u);
      EXPECT_NEAR(gm_once[0], 1.0 / 4001.0 + 1.0, 1e-15);  // with the source's 1 ohm
      EXPECT_EQ(gm_twice[0], gm_once[0]);
    }
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t r = 1; r < rows.size(); ++r)
    for (std::size_t n = 0; n < rows[0].size(); ++n)
      EXPECT_NEAR(rows[r][n], rows[0][n], 1e-12 * std::abs(rows[0][n])) << r << " " << n;
}

// The tables of three records as read, and the nodal matrix they make
// with one resistor to ground at each node.
TEST_F(TransformerCases, TablesAndStampsOfTheRead) {
  const double x = 2.0 / kDt;  // 2L/dt of 1 H
  bool checked = false;
  double g1[4][4] = {}, g3[3][3] = {};  // G of transformers 1 and 3, 1-based
  probe::hooks.dsdyn_begin = [&] {
    checked = true;
    ASSERT_EQ(e_s5::jset, 3);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) g1[i][j] = e_s5::hm(i, j, 1);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) g3[i][j] = e_s5::hm(i, j, 3);
    EXPECT_EQ(e_s5::msiz(1), 3);
    EXPECT_EQ(e_s5tap::tss(1), 1);
    // The third line's R(3,2) L(3,2) are the second line's R(2,2) L(2,2).
    EXPECT_EQ(e_s5tap::rorig(3, 2, 1), 1.0);
    EXPECT_EQ(e_s5tap::rorig(2, 3, 1), 1.0);
    EXPECT_EQ(e_s5tap::lorig(3, 2, 1), x);
    EXPECT_EQ(e_s5tap::lorig(3, 3, 1), 0.0);
    EXPECT_EQ(e_s5tap::rorig(3, 3, 1), 0.0);
    EXPECT_EQ(e_s5tap::lorig(3, 1, 1), 0.5 * x);
    // G is the inverse of R + 2L/dt; I - 2GR the history matrix.
    const double m[3][3] = {
        {1 + x, 0.5 * x, 0.5 * x}, {0.5 * x, 1 + x, 1 + x}, {0.5 * x, 1 + x, 0}};
    const double r[3][3] = {{1, 0, 0}, {0, 1, 1}, {0, 1, 0}};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        double gm = 0, gr = 0;
        for (int l = 1; l <= 3; ++l) {
          gm += e_s5::hm(i, l, 1) * m[l - 1][j - 1];
          gr += e_s5::hm(i, l, 1) * r[l - 1][j - 1];
        }
        EXPECT_NEAR(gm, i == j ? 1.0 : 0.0, 1e-9) << i << j;
        EXPECT_NEAR(e_s5::sm(i, j, 1), (i == j ? 1.0 : 0.0) - 2 * gr, 1e-12) << i << j;
      }
    // Inverse inductance without resistance: no inversion, sm = 1.
    EXPECT_EQ(e_s5tap::tss(2), -1);
    EXPECT_EQ(e_s5::nummag(2), 0);
    EXPECT_EQ(e_s5::hm(1, 1, 2), 0.00025);
    EXPECT_EQ(e_s5::sm(1, 1, 2), 1.0);
    EXPECT_EQ(e_s5tap::lorig(1, 1, 2), 0.00025);
    EXPECT_EQ(e_s5tap::rorig(1, 1, 2), 0.0);
    e_s0::FlagView filled;
    e_s0::assign_filled_ptr(1, filled);
    EXPECT_TRUE(filled(5, 6));
    EXPECT_TRUE(filled(6, 5));
    EXPECT_FALSE(filled(4, 5));
  };
  // After the build at time zero gm is nodal: Y = A G A' plus the resistors,
  // off the diagonal as the conductance between the nodes (-Y).
  std::vector<double> y;
  probe::hooks.dsout = [&] {
    if (!e_s1::timezero) return;
    e_s0::RealView gm;
    e_s0::assign_gm_ptr(1, gm);
    for (int i = 1; i <= 6; ++i)
      for (int j = 1; j <= 6; ++j) y.push_back(gm(i, j));
  };
  log = fixture_runs::run_case(fixture_runs::folder("transformers", "xf_tables"),
                               fixture_runs::answers("xf_tables.map"));
  ASSERT_TRUE(checked) << log;
  ASSERT_EQ(y.size(), 36u) << log;
  const auto nodal = [&](int i, int j) { return y[(i - 1) * 6 + (j - 1)]; };
  // Transformer 1: three windings to ground at nodes 1, 2, 3.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      const double g = g1[i][j];
      if (i == j)
        EXPECT_NEAR(nodal(i, i), g + 1.0 / (10.0 * i), 1e-15) << i;
      else
        EXPECT_NEAR(nodal(i, j), -g, 1e-15) << i << j;
    }
  EXPECT_NEAR(nodal(4, 4), 0.00025 + 1.0 / 40.0, 1e-15);
  // Transformer 3: windings 5-6 and 5-0, sharing node 5.
  const double g11 = g3[1][1], g12 = g3[1][2], g22 = g3[2][2];
  EXPECT_NEAR(nodal(5, 5), g11 + 2 * g12 + g22 + 1.0 / 50.0, 1e-15);
  EXPECT_NEAR(nodal(6, 6), g11 + 1.0 / 60.0, 1e-15);
  EXPECT_NEAR(nodal(5, 6), g11 + g12, 1e-15);  // the conductance between, -Y(5,6)
  EXPECT_NEAR(nodal(6, 5), g11 + g12, 1e-15);
  EXPECT_EQ(nodal(4, 5), 0.0);
}

// Faults met while the case runs end it with their lines: a configured
// transformer number outside the tables, and more transformers marked for a
// subsystem than it counts.
TEST_F(TransformerCases, RunTimeFaultsEndTheRun) {
  struct Case {
    const char* name;
    const char* map;
    std::function<void()> begin;
    const char* lines;
  };
  const Case cases[] = {
      {"transformer number", "xf_rl.map", [] { korva_settfparm(2, 2); },
       "Transformer number is not in the transformer tables"},
      {"form", "xf_rl.map", [] { korva_settfparm(1, 4); }, "Unknown transformer data form"},
      {"count", "xf_rl_copy.map", [] { e_s5::numt(1) = 1; },
       " ERROR during solution of transformers!\n"
       " Transformer Subsystem Numbers are mis-aligned!\n"},
  };
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  const char* routine[] = {"TRANSFORMER ", "TRANSFORMER ", "DSMDYN      "};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          probe::hooks.dsdyn_begin = [&] {
            testsupport::stdout_to_file(path);
            c.begin();
          };
          run("xf_rl", c.map);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string out = testsupport::read_file(path);
    EXPECT_NE(out.find(c.lines), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("Abnormal termination of KORVA by ") + routine[n++]),
              std::string::npos)
        << out;
  }
}

// Amplitude (max - min)/2 of one channel over the last 20 ms.
double amplitude(const std::vector<Sample>& out, int ch) {
  double lo = 1e300, hi = -1e300;
  for (const Sample& s : out) {
    if (s.time < out.back().time - 0.02 + 0.5 * kDt) continue;
    lo = std::min(lo, s.channels[ch]);
    hi = std::max(hi, s.channels[ch]);
  }
  return 0.5 * (hi - lo);
}

class TwoWindings : public TransformerCases {
 protected:
  void model() {
    probe::hooks.dsdyn = [] { korva_1pvsrc(1, 1, 0.0, 1, 100.0, 2 * kPi * 50, kPi / 2); };
  }
};

// Channels: V1, V2, winding 1, winding 2.
TEST_F(TwoWindings, LoadedAndOpenMatchThePhasorSolution) {
  model();
  auto out = run("xf_2w", "xf_2w.map");
  ASSERT_EQ(out.size(), 4001u) << log;
  EXPECT_NEAR(amplitude(out, 3), 9.8711, 9.8711e-3);
  EXPECT_NEAR(amplitude(out, 1) / amplitude(out, 0), 0.098721, 0.098721e-3);

  out = run("xf_2w", "xf_2w_open.map");
  ASSERT_EQ(out.size(), 4001u) << log;
  EXPECT_NEAR(amplitude(out, 2), 0.031831, 0.031831e-3);
  EXPECT_NEAR(amplitude(out, 1) / amplitude(out, 0), 0.099900, 0.099900e-3);
}

// Every run of a multiple run reads the case again and gives the same
// channels; the used dimensions record the windings and transformers.
TEST_F(TwoWindings, MultipleRunRepeatsItself) {
  model();
  const auto out = run("xf_2w", "xf_2w.map", 2);
  ASSERT_EQ(out.size(), 8002u) << log;
  for (std::size_t n = 0; n < 4001; ++n) {
    ASSERT_EQ(out[n].channels, out[n + 4001].channels) << n;
  }
  EXPECT_EQ(log.find("dimension exceeded"), std::string::npos) << log;
  EXPECT_EQ(log.find("Abnormal termination"), std::string::npos) << log;
  EXPECT_EQ(ndde::e_ndim[3], 2);
  EXPECT_EQ(ndde::e_ndim[4], 1);
}

// The rl_switch circuit of the network fixtures, its 10 mH inductor once a
// branch and once a one-winding transformer: the breaker opens at the
// current zero, inside a step with interpolation, at a step without.
class SwitchedWinding : public TransformerCases {
 protected:
  static constexpr double t_command = 0.0253;
  static constexpr double vm = 100.0;

  void model() { fixture_runs::breaker_opening_at_current_zero(vm, 2 * kPi * 50, 1.0 - 1e-3, t_command); }
};

TEST_F(SwitchedWinding, BreakerCurrentOfTheInductorVersion) {
  const fs::path network = fixture_runs::folder("network", "rl_switch");
  const double crest = vm / std::hypot(1.0, 2 * kPi * 50 * 0.01);
  for (const bool interpolate : {true, false}) {
    SCOPED_TRACE(interpolate ? "interpolated" : "at step boundaries");
    const std::string suffix = interpolate ? ".map" : "_no_interpolation.map";
    model();
    const auto branch = run_in(network, "rl_switch" + suffix);
    model();
    const auto winding = run("xf_rl_switch", "xf_rl_switch" + suffix);
    ASSERT_EQ(branch.size(), 801u) << log;
    ASSERT_EQ(winding.size(), 801u) << log;
    bool opened = false;
    for (std::size_t n = 0; n < branch.size(); ++n) {
      // Channels: V1, V2, then the inductor branch version's breaker at 3;
      // the winding version has its winding current before it.
      const double i = branch[n].channels[3];
      EXPECT_NEAR(winding[n].channels[4], i, 1e-9 * crest) << branch[n].time;
      EXPECT_NEAR(winding[n].channels[2], branch[n].channels[4], 1e-9 * crest) << branch[n].time;
      EXPECT_NEAR(winding[n].solved_to, branch[n].solved_to, 1e-9 * kDt) << branch[n].time;
      opened = opened || (n > 0 && std::abs(i) < 1e-5);
    }
    EXPECT_TRUE(opened);
  }
}

}  // namespace

namespace {

// A faulty TRANSFORMERS: section, read by the probe program from its
// console: the run ends with the reader's lines and abnormal termination.
TEST(TransformerSectionErrors, EndTheRunWithTheirMessage) {
  struct Case {
    const char* map;
    const char* lines;    // printed together, in this order
    const char* routine;  // 12 characters
  };
  const std::string invalid =
      " **** ERROR IN READING OF DATA FILE!  ****\n\n"
      " **** INVALID DATA LINE ****\n";
  const std::string invalid_ss1 = invalid + "      CHECK MUTUAL DATA IN SS    1 .\n";
  const std::string invalid_ss0 = invalid + "      CHECK MUTUAL DATA IN SS    0 .\n";
  const std::string copy_first = invalid_ss0 +
      "     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )\n"
      "     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )\n"
      "     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )\n\n"
      " **** THE OFFENDING LINE IN THE DATA FILE IS: ****\n"
      " 888 /" + std::string(66, ' ') + "\n\n\n\n"
      " **** EXECUTION TERMINATING  ****\n";
  const Case cases[] = {
      {"abrupt_end.map",
       "  Abrupt end of data in trafo section \n"
       " =========================================================\n"
       " Following is the last read data line:\n"
       " BRANCHES:",
       "DSMINT      "},
      {"too_many_windings.map",
       " **** ERROR IN READING OF DATA FILE!  ****\n\n"
       " **** YOU HAVE OVER    2 PHASES IN A TRANSFORMER IN SUBSYSTEM   1! ****\n\n"
       " **** DIMENSIONING EXCEEDED! ****\n",
       "OUTMSG      "},
      {"too_many_transformers.map",
       " **** ERROR IN READING OF DATA FILE!  ****\n\n"
       " **** YOU HAVE OVER    1 SETS OF MUTUALLY COUPLED BRANCHES! ****\n\n"
       " **** DIMENSIONING EXCEEDED! ****\n",
       "OUTMSG      "},
      {"same_nodes.map",
       " **** ERROR IN READING OF DATA FILE!  ****\n\n"
       " **** WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM #   "
       "1! ****\n\n"
       " **** THE OFFENDING LINE IN THE DATA FILE IS: ****\n"
       " 5 5 1.0 0.1",
       "OUTMSG      "},
      {"both_ground.map",
       " SS for the Xfmr Nodes are not defined.\n"
       " =========================================================\n"
       " Following is the last read data line:\n"
       "  0 0 1.0 0.1",
       "DSMINT      "},
      {"copy_first.map", copy_first.c_str(), "OUTMSG      "},
      {"singular.map", invalid_ss1.c_str(), "OUTMSG      "},
      {"no_windings.map",
       " **** ERROR IN READING OF DATA FILE!  ****\n\n"
       " **** INVALID NUMBER OF TRANSFORMER WINDINGS IN SUBSYSTEM   0! ****\n",
       "OUTMSG      "},
      {"copy_other_subsystem.map",
       " Xfmr Nodes are in different SS:           1 :           2\n"
       " =========================================================\n"
       " Following is the last read data line:\n"
       "  2 0 ",
       "DSMINT      "},
      {"umec_layout.map",
       " UMEC core layout does not match the record:           3           2          20\n"
       " =========================================================\n",
       "DSMINT      "},
      {"umec_slope.map",
       " UMEC core has a turn count, area, length or slope that is not above 0.\n"
       " =========================================================\n",
       "DSMINT      "},
  };
  const std::string probe = std::string(KORVA_BIN_DIR) + "/korva_probe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    testio::TempDir dir;
    fixture_runs::copy_files(fixture_runs::folder("transformers", "xf_errors"));
    testio::write_file("answers", fixture_runs::answers(c.map));
    const auto r = testsupport::run_program(probe, "korva_probe", {"-startup:alone"},
                                            (dir.path() / "answers").string(), dir.path().string());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(c.lines), std::string::npos) << r.out;
    const std::string rule(57, '=');
    const std::string tail = " ERROR: Abnormal termination of KORVA by " + std::string(c.routine) +
                             "\n " + rule + "\n";
    EXPECT_NE(r.out.find(tail), std::string::npos) << r.out;
    EXPECT_LT(r.out.find(c.lines), r.out.find(tail));
    // The reader's own warnings about dimensions stay out of it.
    EXPECT_EQ(r.out.find("***WARN***"), std::string::npos) << r.out;
  }
}

}  // namespace
