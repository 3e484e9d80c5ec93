// Frequency-dependent (modal and phase-domain) and MFDTD lines run from
// their map, page and line-constants files on the console with the probe
// case model; the same lossless line in every model gives the same waves.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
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
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/probe_model.h"

namespace {

namespace fs = std::filesystem;

struct Sample {
  double time;
  std::vector<double> v;  // node voltages of subsystem 1
};

class FdLineCases : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    int2::nmat = 0;
    // Run totals the run start clears, left for the tests that follow.
    e_s7ph::lineph = e_s7ph::nlmodeuph = e_s7ph::npnt2 = e_s7ph::npnt4 = 0;
    e_s7ph::npnt1[0] = e_s7ph::npnt1[1] = 0;
    e_s7mfd::linemfd = e_s7mfd::nlmodeumfd = 0;
    DataModelTest::TearDown();
  }

  std::vector<Sample> run(const std::string& fixture, double emf, const std::function<void()>& edit = {}) {
    std::vector<Sample> out;
    probe::hooks.dsdyn = [emf] { branches::ebr(1, 1) = emf; };
    probe::hooks.dsout = [&out] {
      Sample s{e_s1::time, {}};
      for (int i = 1; i <= e_s0::mbus(1); ++i) s.v.push_back(e_s0::vdc(i, 1));
      out.push_back(s);
    };
    testio::TempDir dir;
    for (const auto& f : fs::directory_iterator(fs::path(KORVA_TEST_DIR) / "lines/fixtures" / fixture))
      fs::copy(f.path(), dir.path() / f.path().filename());
    if (edit) edit();
    testio::Console console("0\n0\nline.map\n1\n0\n0\n");
    korva(false, false);
    log = console.out();
    return out;
  }

  std::string log;
};

void replace_in(const std::string& file, const std::string& from, const std::string& to) {
  std::string text;
  for (const std::string& l : testio::read_lines(file)) text += l + "\n";
  const std::size_t p = text.find(from);
  ASSERT_NE(p, std::string::npos) << from;
  text.replace(p, from.size(), to);
  testio::write_file(file, text);
}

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

}  // namespace
