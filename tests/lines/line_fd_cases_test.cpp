// Frequency-dependent (modal and phase-domain) and MFDTD lines run from
// their map, page and line-constants files on the console with the probe
// case model; the same lossless line in every model gives the same waves.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <algorithm>
#include <cstdint>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runctl/run.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "support/checksum.h"
#include "support/console_io.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

using Sample = fixture_runs::NodeVoltages;
using fixture_runs::replace_in;

class FdLineCases : public fixture_runs::LineRuns {};

void expect_same(const std::vector<Sample>& got, const std::vector<Sample>& want, const std::string& log) {
  ASSERT_EQ(got.size(), want.size()) << log;
  for (std::size_t k = 0; k < want.size(); ++k)
    for (std::size_t i = 0; i < want[k].v.size(); ++i)
      ASSERT_NEAR(got[k].v[i], want[k].v[i], 1e-9) << "step " << k << " node " << i + 1;
}

double at(const std::vector<Sample>& out, int node, int step) {
  return out.at(static_cast<std::size_t>(step)).v.at(static_cast<std::size_t>(node - 1));
}

const std::string kSourceLoad = " 0 1 RE 100.0 100.0 0 0 0 0 0 0 0 0\n 2 0 R  860.0   0.0 0 0 0 0 0 0 0 0\n";

void source_and_load() {
  replace_in("line.dta", " 0 1 RE 400.0 100.0 0 0 0 0 0 0 0 0\n", kSourceLoad);
}

TEST_F(FdLineCases, LosslessLineIsTheSameInEveryModel) {
  for (const char* tau : {"1.0", "1.0125"}) {
    const auto ref = run("lossless", 100.0, [&] {
      testio::write_file("line1.tlo", std::string(" 1 0 0 0  50.0 50.0 100.0 1.0E-9 0.0\n 0 0  ") + tau +
                                          " 400.0 0.0 0.0  1.0\n");
    });
    const auto modal = run("fredep", 100.0, [&] { replace_in("line1.tlo", " 0 0  1.0\n", std::string(" 0 0  ") + tau + "\n"); });
    expect_same(modal, ref, log);
    const auto phase = run("frephase", 100.0, [&] {
      replace_in("line1.tlo", "1.0E-3", std::string(tau) + "E-3");
      replace_in("line1.tlo", "0.0025", "2.5E-3");
    });
    expect_same(phase, ref, log);
    if (std::string(tau) == "1.0125") {
      EXPECT_NEAR(at(phase, 2, 20), 75.0, 1e-9);
      EXPECT_NEAR(at(phase, 1, 40), 78.125, 1e-9);
      EXPECT_NEAR(at(phase, 1, 41), 96.875, 1e-9);
    }
  }
}

TEST_F(FdLineCases, AttenuationWithUnitDcGainReachesTheDivider) {
  const auto out = run("fredep", 100.0, [] {
    replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 1.0");
    source_and_load();
    replace_in("line1.tlo", " 0 1.0 0.0\n 0 1.0 0.0\n", " 1 0.0 0.0\n -2000.0\n 0.0\n 2000.0\n 0.0\n 0 1.0 0.0\n");
  });
  ASSERT_EQ(out.size(), 20001u) << log;
  EXPECT_NEAR(out.back().v[1], 100.0 * 860.0 / 960.0, 1e-9 * 100.0);
}

TEST_F(FdLineCases, OldFormFitsAreCutAtTheirFastPole) {
  int surge = -1, att = -1;
  double a0y = 0.0;
  run("lossless", 100.0, [&] {
    // Surge impedance 400 (1 + s/1e4) / ((1 + s/1e3)(1 + s/1e5)(1 + s/1e15)):
    // the third pole ends the list; attenuation 1 / (1 + s/1e15) keeps none.
    testio::write_file("line.dta",
                       "TLINES:\nFRE-DEP 1 0 1 1\nC nodes and travel time\n 1 2 1.0\n"
                       " 1 3 400.0\n 1.0E4\n 1.0E3 1.0E5 1.0E15\n"
                       " 0 1 1.0\n 1.0E15\n 0 0 1.0\n"
                       "BRANCHES:\n 0 1 RE 400.0 100.0 0 0 0 0 0 0 0 0\nENDPAGE\n");
    replace_in("line.map", " TLINES-TOTAL = 1\n", " TLINES-TOTAL = 1\n MAXPOLES = 6\n ATTPOLES = 6\n SURGEPOLES = 6\n");
    // Two travel times: the fit is far from passive (-0.84 of its size at
    // 500 Hz) and its ends read 9 times what it took in.
    replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 2E-3");
    probe::hooks.dsdyn_begin = [&] {
      surge = e_s7::npolez(1);
      att = e_s7::npolea(1);
      a0y = e_s7::a0y(1);
    };
  });
  EXPECT_EQ(surge, 2) << log;
  EXPECT_EQ(att, 0);
  EXPECT_GT(a0y, 0.0);
}

TEST_F(FdLineCases, FastPolesFoldWhereverTheyStand) {
  std::vector<double> gyc, gh;
  std::vector<std::complex<double>> ycserc, hserc;
  std::vector<int> counts;
  run("frephase", 100.0, [&] {
    // Yc column: a fast pole first, then a slow one; H group likewise.
    testio::write_file("line1.tlo",
                       "FRE-PHASE\nt\nt\n1\nt\n2\n-2.0E15\n0.0\n4.0E15\n0.0\n-100.0\n0.0\n50.0\n0.0\n0.0025\n"
                       "t\nt\n1\nt\n1.0E-3\nt\n2\n-1.0E15\n0.0\n-200.0\n0.0\nt\n1.0E15\n0.0\n30.0\n0.0\n");
    probe::hooks.dsdyn_begin = [&] {
      gyc.push_back(e_s7ph::gyc(1, 1, 1));
      gh.push_back(e_s7ph::gh(1));
      ycserc.push_back(e_s7ph::ycserc(1));
      hserc.push_back(e_s7ph::hserc(1));
      counts = {e_s7ph::nyc(1, 1), e_s7ph::nh(1, 1), e_s7ph::npnt2, e_s7ph::npnt1[0]};
    };
  });
  ASSERT_FALSE(gyc.empty()) << log;
  const double dt = 50e-6;
  auto lam = [dt](double a) {
    const double x = a * dt, e = std::exp(-x);
    return (1.0 - (1.0 - e) / x) / a;
  };
  EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 1}));
  // Yc: 0.0025 + 4e15/2e15 from the fold + the slow pole with residue 50.
  EXPECT_NEAR(gyc[0], 0.0025 + 2.0 + 50.0 * lam(100.0), 1e-12);
  EXPECT_NEAR(hserc[0].real(), 30.0, 0.0);
  // H: 1 from the fold + the slow pole's own residue 30 (eps 0: one step).
  EXPECT_NEAR(gh[0], 1.0 + 30.0 * lam(200.0), 1e-12);
  const double e = std::exp(-100.0 * dt), x = 100.0 * dt;
  EXPECT_NEAR(ycserc[0].real(), 50.0 * (e * lam(100.0) + ((1.0 - e) / x - e) / 100.0), 1e-12);
}

// FNV-1a over the bits of every step's node voltages.
std::uint64_t checksum(const std::vector<Sample>& out) {
  testsupport::Checksum c;
  for (const Sample& s : out)
    for (const double v : s.v) c.num(v);
  return c.h;
}

// Stable fits and a velocity that keeps the MFDTD grid stable, run for
// 0.2 s from the 100 kV source behind 100 ohm into the 860 ohm load: every
// step's node voltages are bit for bit those of the runs before the fits,
// the grid and the line voltages were checked.
TEST_F(FdLineCases, StableSettingsRunAsBefore) {
  struct Case {
    const char* name;
    const char* fixture;
    std::function<void()> edit;
    std::uint64_t sum;
  };
  const Case cases[] = {
      {"FRE-DEP, attenuation pole -2000", "fredep",
       [] { replace_in("line1.tlo", " 0 1.0 0.0\n 0 1.0 0.0\n", " 1 0.0 0.0\n -2000.0\n 0.0\n 2000.0\n 0.0\n 0 1.0 0.0\n"); },
       0xc6dbf970754b91f8ull},
      {"FRE-PHASE, Yc pole -100, propagation pole -200", "frephase",
       [] {
         replace_in("line1.tlo", "Yc poles and residues\n0\n", "Yc poles and residues\n1\n-100.0\n0.0\n0.05\n0.0\n");
         replace_in("line1.tlo", "group poles\n1\n-1.0E15\n0.0\nresidues\n1.0E15\n", "group poles\n1\n-200.0\n0.0\nresidues\n200.0\n");
       },
       0x880aa18a9cb193e6ull},
      {"MFDTD, impedance pole -1000", "mfdtd",
       [] { replace_in("line1.tlo", "2.5E-11\n0\n", "2.5E-11\n1\n(-1000.0,0.0)\n(0.01,0.0)\n"); }, 0xf6bc4e04866e22beull},
      {"MFDTD, the velocity of its L and C", "mfdtd", [] {}, 0xc1ff07254464ecc3ull},
  };
  for (const Case& c : cases) {
    const auto out = run(c.fixture, 100.0, [&] {
      replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 0.2");
      source_and_load();
      c.edit();
    });
    ASSERT_EQ(out.size(), 4001u) << c.name << "\n" << log;
    EXPECT_EQ(checksum(out), c.sum) << c.name << std::hex << " 0x" << checksum(out);
  }
}

TEST_F(FdLineCases, MfdtdLosslessLineMatchesTheTravellingWaveLine) {
  const auto ref = run("lossless", 100.0, [] {
    testio::write_file("line1.tlo", " 1 0 0 0  50.0 50.0 100.0 1.0E-9 0.0\n 0 0  1.0 200.0 0.0 0.0  1.0\n");
    replace_in("line.dta", " 0 1 RE 400.0", " 0 1 RE 200.0");
  });
  const auto mfd = run("mfdtd", 100.0, [] { replace_in("line.dta", " 0 1 RE 400.0", " 0 1 RE 200.0"); });
  EXPECT_NE(log.find("MFDTD line: line1.tli           \n"), std::string::npos) << log;
  EXPECT_NE(log.find("Number of spacial segments =     20\n"), std::string::npos) << log;
  expect_same(mfd, ref, log);
}

TEST_F(FdLineCases, MfdtdSeriesResistanceReachesTheDivider) {
  const auto out = run("mfdtd", 100.0, [] {
    replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 0.5");
    source_and_load();
    replace_in("line1.tlo", "200000\n0.0\n", "200000\n2.0E-4\n");
  });
  ASSERT_EQ(out.size(), 10001u) << log;
  EXPECT_NEAR(out.back().v[1], 86.0, 1e-9 * 86.0);
}

TEST_F(FdLineCases, MfdtdSegmentsFillTheLine) {
  struct Case {
    const char* length;
    int segments;
    double dx;
    bool warned;
  };
  for (const Case c : {Case{"4000", 2, 2000.0, false}, Case{"1500", 1, 1500.0, true}}) {
    int n = -1;
    double dx = 0.0;
    run("mfdtd", 100.0, [&] {
      replace_in("line.map", "TIME_STEP = 50E-6", "TIME_STEP = 5E-6");
      replace_in("line.map", "PRINT_STEP = 50E-6", "PRINT_STEP = 5E-6");
      replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 5E-5");
      // The fit record's count rules over the first line's columns 10-11.
      replace_in("line1.tlo", "MFDTD  1  0\nC largest velocity (m/s), length (m)\n2.0E8\n200000\n",
                 std::string("MFDTD  1  5\n3.0E8\n") + c.length + "\n");
      probe::hooks.dsdyn_begin = [&] {
        n = e_s7mfd::nmfd(1);
        dx = e_s7mfd::dxmfd(1);
      };
    });
    EXPECT_EQ(n, c.segments) << log;
    EXPECT_NEAR(dx, c.dx, 1e-9) << log;
    const bool warned = log.find("Number of spacial segments is 1.  This line may\n"
                                 " be replaced with a Coupled PI-Section\n equivalent.\n") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << log;
    if (c.warned)
      EXPECT_NE(log.find("Check Non-standard Messages for Tline/Cable Warnings"), std::string::npos) << log;
    else
      EXPECT_NE(log.find("Spacial segment length (dx) = "), std::string::npos) << log;
  }
}

// DIMENSIONS without the line keys: the pre-scan alone sizes the lines.
void drop_line_dimensions() {
  const std::vector<std::string> kept = {"NODES", "SUBSYS", "SUBSYSPAGE", "BRANCHES", "NNODES", "NPAGES", "PGBS"};
  std::string text;
  bool in_dims = false;
  for (const std::string& l : testio::read_lines("line.map")) {
    if (l.starts_with("DIMENSIONS:")) in_dims = true;
    else if (!l.empty() && l[0] != ' ') in_dims = false;
    if (in_dims && l.find('=') != std::string::npos) {
      const std::string key = l.substr(1, l.find(' ', 1) - 1);
      if (std::find(kept.begin(), kept.end(), key) == kept.end()) continue;
    }
    text += l + "\n";
  }
  testio::write_file("line.map", text);
}

// What the pre-scan counts in each model's file, with no line key left in
// DIMENSIONS; the reader then fills exactly these tables (its own check ends
// the run when it needs more).
// A fit that is not passive is warned of at set-up, naming the line, where
// its terminals give out energy, the frequency and the value; the run goes
// on. Fits that lose a little (0.99995) or nothing are not warned of.
TEST_F(FdLineCases, FitsThatAreNotPassiveAreWarnedOfAndRun) {
  struct Row {
    const char* what;
    const char* fixture;
    const char* from;
    const char* to;
    const char* warning;  // "" for none
  };
  const Row rows[] = {
      {"FRE-DEP attenuation of gain 1.003", "fredep", " 0 400.0 0.0\n 0 1.0 0.0\n",
       " 0 400.0 0.0\n 1 0.0 0.0\n -1.0E5\n 0.0\n 1.003E5\n 0.0\n",
       "its terminal admittance in mode 1 (the ends opposed) has the least Hermitian eigenvalue -1.6691667 S, "
       "-1.0000000 of its size, at 0.0000000 Hz. "},
      {"FRE-DEP attenuation of gain 0.99995", "fredep", " 0 400.0 0.0\n 0 1.0 0.0\n",
       " 0 400.0 0.0\n 1 0.0 0.0\n -1.0E5\n 0.0\n 0.99995E5\n 0.0\n", ""},
      {"FRE-DEP surge impedance of negative real part", "fredep", " 0 400.0 0.0\n",
       " 1 -10.0 0.0\n -1.0E6\n 0.0\n 4.1E8\n 0.0\n",
       "the real part of its characteristic admittance in mode 1 has the least eigenvalue -1.0000000"},
      {"FRE-PHASE propagation of gain 1.05", "frephase", "residues\n1.0E15\n", "residues\n1.05E15\n",
       "its terminal admittance (the ends opposed) has the least Hermitian eigenvalue -0.10250000 S, "
       "-0.99999982 of its size, at 0.0000000 Hz. "},
      {"FRE-PHASE lossless", "frephase", "", "", ""},
      {"FRE-PHASE admittance of negative real part", "frephase", "Yc poles and residues\n0\n0.0025\n",
       "Yc poles and residues\n1\n-1.0E6\n0.0\n3.5E3\n0.0\n-0.001\n",
       "the real part of its characteristic admittance has the least eigenvalue -1.0000000"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto out = run(r.fixture, 100.0, [&] {
      if (*r.from) replace_in("line1.tlo", r.from, r.to);
    });
    EXPECT_EQ(out.size(), 61u) << log;
    const std::size_t at = log.find("The fit of tline/cable 'line1' is not passive: ");
    if (!*r.warning) {
      EXPECT_EQ(at, std::string::npos) << log;
      continue;
    }
    EXPECT_NE(log.find(std::string("The fit of tline/cable 'line1' is not passive: ") + r.warning), std::string::npos)
        << log;
    EXPECT_NE(log.find("Such a line can give out energy it never took in; the run goes on, and ends if the line runs "
                       "away. Check the fit."),
              std::string::npos)
        << log;
  }
}

TEST_F(FdLineCases, PreScanSizesEveryModelFromItsFile) {
  struct Case {
    const char* name;
    const char* fixture;
    std::function<void()> edit;
    std::vector<std::pair<int, int>> dims;  // ND index, size
  };
  const Case cases[] = {
      {"Bergeron", "lossless", {}, {{5, 1}, {6, 1}, {31, 20}, {32, 1}, {36, 1}, {41, 0}, {53, 0}, {58, 1}, {69, 0}}},
      {"FRE-DEP, no poles", "fredep", {}, {{5, 1}, {6, 1}, {8, 0}, {31, 20}, {32, 1}, {34, 0}, {35, 0}, {36, 1}, {58, 1}}},
      // The attenuation fit's pole record runs on over two lines.
      {"FRE-DEP, 1 surge and 2 attenuation poles",
       "fredep",
       [] {
         replace_in("line1.tlo", " 0 400.0 0.0\n 0 1.0 0.0\n",
                    " 1 400.0 0.0\n -1000.0\n 0.0\n 1.0\n 0.0\n"
                    " 2 0.0 0.0\n -2000.0\n -3000.0\n 0.0 0.0\n 1000.0 1000.0\n 0.0 0.0\n");
       },
       {{8, 2}, {31, 20}, {34, 2}, {35, 1}, {36, 1}}},
      {"FRE-DEP, NOINT at 1.03 ms", "fredep",
       [] {
         replace_in("line1.tlo", "FRE-DEP 1 0 0 0\n", "FRE-DEP 1 0 0 0\nNOINT\n");
         replace_in("line1.tlo", " 0 0  1.0\n", " 0 0  1.03\n");
       },
       {{31, 21}}},
      {"FRE-PHASE, 1 group", "frephase", {},
       {{41, 1}, {42, 1}, {43, 1}, {44, 21}, {45, 1}, {46, 1}, {47, 0}, {48, 1}, {49, 1}, {58, 1}}},
      // Two delay groups: MAXMODES-PH holds them beside the one conductor.
      {"FRE-PHASE, 2 groups of 2 and 3 poles, 1 Yc pole",
       "frephase",
       [] {
         replace_in("line1.tlo", "Yc poles and residues\n0\n", "Yc poles and residues\n1\n-100.0\n0.0\n50.0\n0.0\n");
         replace_in("line1.tlo", "delay groups\n1\ngroup delays\n1.0E-3\ngroup poles\n1\n-1.0E15\n0.0\nresidues\n1.0E15\n0.0\n",
                    "delay groups\n2\ngroup delays\n1.0E-3\n2.5E-4\ngroup poles\n"
                    "2\n-1.0E3\n0.0\n-2.0E3\n0.0\n3\n-1.0E3\n0.0\n-2.0E3\n0.0\n-3.0E3\n0.0\nresidues\n"
                    "1.0\n0.0\n1.0\n0.0\n1.0\n0.0\n1.0\n0.0\n1.0\n0.0\n");
       },
       {{41, 1}, {42, 1}, {43, 2}, {44, 21}, {45, 2}, {46, 5}, {47, 1}, {48, 5}, {49, 3}}},
      {"MFDTD", "mfdtd", {}, {{53, 1}, {54, 1}, {55, 1}, {56, 0}, {57, 21}, {58, 1}}},
      // Poles: the larger of the model line's columns 10-11 and the fit record.
      {"MFDTD, 40 segments, 2 poles over a model line's 1",
       "mfdtd",
       [] {
         replace_in("line1.tlo", "MFDTD  1  0\n", "MFDTD  1  1\n");
         replace_in("line1.tlo", "200000\n", "400000\n");
         replace_in("line1.tlo", "2.5E-11\n0\n", "2.5E-11\n2\n(-1000.0,0.0)\n(0.001,0.0)\n(-2000.0,0.0)\n(0.001,0.0)\n");
       },
       {{56, 2}, {57, 41}}},
      {"MFDTD, 3 poles on the model line", "mfdtd", [] { replace_in("line1.tlo", "MFDTD  1  0\n", "MFDTD  1  3\n"); },
       {{56, 3}}},
      // Records read as the reader reads them: an end record that runs on
      // over two lines, NCOND in column 7 of a model line of 7 characters.
      {"Bergeron, k-end record over two lines", "lossless",
       [] { replace_in("line.dta", " 1 1 1 0 1 0\n", " 1 1\n 1 0 1 0\n"); },
       {{5, 1}, {6, 1}, {31, 20}, {32, 1}, {36, 1}, {58, 1}}},
      {"MFDTD, NCOND in column 7", "mfdtd", [] { replace_in("line1.tlo", "MFDTD  1  0\n", "MFDTD 1\n"); },
       {{53, 1}, {54, 1}, {55, 1}, {57, 21}, {58, 1}}},
  };
  for (const Case& c : cases) {
    std::array<int, 71> dims{};
    bool read = false;
    run(c.fixture, 100.0, [&] {
      drop_line_dimensions();
      if (c.edit) c.edit();
      probe::hooks.dsdyn_begin = [&] {
        dims = ndde::e_ndim;
        read = true;
      };
    });
    ASSERT_TRUE(read) << c.name << "\n" << log;
    for (const auto& [k, n] : c.dims) EXPECT_EQ(dims[static_cast<std::size_t>(k)], n) << c.name << ": ND" << k;
  }
}

}  // namespace
