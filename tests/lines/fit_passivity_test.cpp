// A line's data judged passive as its terminals see it at set-up: the
// verdict the run keeps for each line entity, read through the real reader.
#include <gtest/gtest.h>

#include <string>

#include "lines/fit_passivity.h"
#include "support/console_io.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

using fixture_runs::replace_in;

class FitVerdict : public fixture_runs::LineRuns {};

// What the balance asks of line entity 1 on the run's first step.
TEST_F(FitVerdict, ClearedAndWarnedLinesThroughTheReader) {
  struct Row {
    const char* what;
    const char* fixture;
    const char* from;
    const char* to;
    bool warned;
  };
  const Row rows[] = {
      {"Bergeron, lossless", "lossless", "", "", false},
      {"FRE-DEP, lossless", "fredep", "", "", false},
      {"FRE-DEP, attenuation of gain 0.99 at DC", "fredep", " 0 400.0 0.0\n 0 1.0 0.0\n",
       " 0 400.0 0.0\n 1 0.0 0.0\n -1.0E5\n 0.0\n 0.99E5\n 0.0\n", false},
      {"FRE-DEP, attenuation of gain 1.003 at DC", "fredep", " 0 400.0 0.0\n 0 1.0 0.0\n",
       " 0 400.0 0.0\n 1 0.0 0.0\n -1.0E5\n 0.0\n 1.003E5\n 0.0\n", true},
      {"FRE-PHASE, lossless", "frephase", "", "", false},
      {"FRE-PHASE, propagation of gain 1.05", "frephase", "residues\n1.0E15\n", "residues\n1.05E15\n", true},
      {"MFDTD, constant R, L, G, C", "mfdtd", "", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int warned = -1;
    run(r.fixture, 100.0, [&] {
      if (*r.from) replace_in("line1.tlo", r.from, r.to);
      probe::hooks.dsdyn_begin = [&] { warned = kv::lines::fit_warned(1) ? 1 : 0; };
    });
    EXPECT_EQ(warned, r.warned ? 1 : 0) << log;
  }
}

}  // namespace

namespace {

// The map and page of a case of one line of n conductors from the fit file
// `tlo` (copied from the real fits): k end at nodes 1..n, m end at
// n+1..2n, every node on 1 Mohm, two steps of 20 us.
void write_real_fit_case(const std::string& tlo, int n) {
  std::string dta = "TLINES:\nTELMA Line Constants\n " + std::to_string(n) + " 0\n 1";
  for (int q = 1; q <= n; ++q) dta += " " + std::to_string(q);
  dta += " 1 0 1 0\n 1";
  for (int q = 1; q <= n; ++q) dta += " " + std::to_string(n + q);
  dta += " 1 0 1 0\nTLINE-INPUT-DATA  l1\nTLINE-OUTPUT-DATA " + tlo + "\nBRANCHES:\n";
  for (int q = 1; q <= 2 * n; ++q) dta += " " + std::to_string(q) + " 0 R 1E6 0 0 0 0 0 0 0 0 0\n";
  testio::write_file("fit.dta", dta + "ENDPAGE\n");
  std::string nodes;
  for (int q = 1; q <= 2 * n; ++q) nodes += " " + std::to_string(q);
  std::string map;
  for (const std::string& l : testio::read_lines("cable_energise.map")) {
    if (l.starts_with(" NODES")) map += " NODES = " + std::to_string(2 * n) + "\n";
    else if (l.starts_with(" BRANCHES")) map += " BRANCHES = " + std::to_string(2 * n) + "\n";
    else if (l.starts_with(" FINISH_TIME")) map += " FINISH_TIME = 40E-6\n";
    else if (l.starts_with("MAP:")) map += "MAP: fit.dta\n";
    else if (l.starts_with("1 6 ")) map += "1 " + std::to_string(2 * n) + nodes + "\n";
    else map += l + "\n";
  }
  testio::write_file("fit.map", map);
}

class RealFits : public fixture_runs::LineRuns {};

// The real fits: warned only where the line's terminal admittance is not
// passive beyond the tolerance, and there where the fit departs (the 400 kV
// line without shunt conductance between 10 and 100 Hz, the FRE-DEP cable's
// screen-earth mode near 100 Hz).
TEST_F(RealFits, WarnedOnlyWhereTheTerminalsAreNotPassive) {
  struct Row {
    const char* tlo;
    int n;
    const char* warning;  // the warning up to its value, or "" for none
    double from, to;      // the frequency it names (Hz) lies within
  };
  const Row rows[] = {
      {"oh400_fredep_8.tlo", 3, "", 0, 0},
      {"oh400_frephase_8.tlo", 3, "", 0, 0},
      {"cable220_frephase_12.tlo", 2, "", 0, 0},
      {"oh400_nog_frephase_8.tlo", 3,
       "The fit of tline/cable 'oh400_nog_frephase_8' is not passive: its terminal admittance (both ends alike) "
       "has the least Hermitian eigenvalue -0.2",
       10.0, 100.0},
      {"cable220_fredep_8.tlo", 2,
       "The fit of tline/cable 'cable220_fredep_8' is not passive: its terminal admittance in mode 1 (both ends "
       "alike) has the least Hermitian eigenvalue -0.1",
       80.0, 120.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tlo);
    int warned = -1;
    probe::hooks.dsdyn_begin = [&] { warned = kv::lines::fit_warned(1) ? 1 : 0; };
    log = fixture_runs::run_case(fixture_runs::folder("lines", "real"), fixture_runs::answers("fit.map"),
                                 [&] { write_real_fit_case(r.tlo, r.n); });
    EXPECT_EQ(warned, *r.warning ? 1 : 0) << log;
    const std::size_t at = log.find("The fit of tline/cable");
    if (!*r.warning) {
      EXPECT_EQ(at, std::string::npos) << log;
      continue;
    }
    ASSERT_NE(log.find(r.warning), std::string::npos) << log;
    const std::size_t hz = log.find(" Hz. ", at), from = log.rfind(" at ", hz);
    ASSERT_NE(hz, std::string::npos) << log;
    const double f = std::stod(log.substr(from + 4, hz - from - 4));
    EXPECT_GT(f, r.from) << log;
    EXPECT_LT(f, r.to) << log;
  }
}

}  // namespace
