// A value that is not a finite number ("NaN", "inf", "-inf") or whose
// exponent overflows ("1e999"), put into one physical field of each input
// file the engine reads: the file's reader refuses it with its own message
// and routine, the run ends with status 1, and no output record is written
// from the refused step on.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/fileread.h"
#include "controls/xytable.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/int2.h"
#include "state/outppp.h"
#include "state/snpdat.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"
#include "transformers/configured.h"

namespace {

namespace fs = std::filesystem;

const char* const kTokens[] = {"NaN", "inf", "-inf", "1e999"};

std::string with_token(std::string text, const std::string& token) {
  for (std::size_t p = text.find('%'); p != std::string::npos; p = text.find('%', p + token.size()))
    text.replace(p, 1, token);
  return text;
}

// One input surface: the fixture, the line of one of its files whose field
// takes the token ('%' in `to`), and what the refusal must say.
struct Surface {
  const char* name;
  const char* fixture;  // under tests/
  const char* map;
  const char* file;
  const char* from;  // a whole line of the file
  const char* to;
  std::vector<std::string> says;  // in this order; '%' is the token
  const char* routine;
  double refused_at = 0.0;  // the step whose values never reach a file
  std::function<void()> dyn = nullptr, begin = nullptr;
};

void replace_line(const std::string& file, const std::string& from, const std::string& to) {
  std::string text;
  bool found = false;
  for (const std::string& l : testio::read_lines(file)) {
    if (!found && l == from) {
      text += to + "\n";
      found = true;
    } else {
      text += l + "\n";
    }
  }
  ASSERT_TRUE(found) << file << ": " << from;
  testio::write_file(file, text);
}

// Every data record of the output files written in the working folder.
std::vector<std::vector<double>> output_records() {
  std::vector<std::vector<double>> rows;
  for (const auto& f : fs::directory_iterator("."))
    if (f.path().extension() == ".out")
      for (auto& r : fixture_runs::output_records(f.path().string())) rows.push_back(std::move(r));
  return rows;
}

class NonFiniteInput : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    outppp::snpfil = false;
    snpdat::newsnp = false;
    snpdat::snapatend = false;
    int2::nmat = 0;
    DataModelTest::TearDown();
  }

  // Each token in the surface's field, in a fresh copy of its fixture, on a
  // console run with output files.
  static void expect_refused(const Surface& s) {
    for (const char* token : kTokens) {
      testio::TempDir dir;
      fixture_runs::copy_files(fs::path(KORVA_TEST_DIR) / s.fixture);
      replace_line(s.file, s.from, with_token(s.to, token));
      check(s, token, refused_run("0\n0\n" + std::string(s.map) + "\n1\n1\nout\n0\n", s));
    }
  }

  // Runs the answers in a death test's child; the console goes to a file.
  // The output channels hold the time and the first node voltage.
  static std::string refused_run(const std::string& answers, const Surface& s) {
    const std::string log = testsupport::make_temp_dir() + "log.txt";
    EXPECT_EXIT(
        {
          testsupport::reset_data_model();
          probe::hooks.dsdyn_begin = s.begin;
          probe::hooks.dsdyn = s.dyn;
          probe::hooks.dsout = [] {
            e_s4::pgb(1) = e_s1::time;
            if (int2::nmat > 0) e_s4::pgb(2) = e_s0::vdc(1, 1);
          };
          fixture_runs::run_logged(answers, log);
        },
        ::testing::ExitedWithCode(1), "");
    return testsupport::read_file(log);
  }

  static void check(const Surface& s, const std::string& token, const std::string& out) {
    SCOPED_TRACE(std::string(s.name) + " with " + token);
    std::size_t at = 0;
    for (const std::string& want : s.says) {
      const std::string w = with_token(want, token);
      const std::size_t p = out.find(w, at);
      EXPECT_NE(p, std::string::npos) << "missing: " << w << "\n" << out;
      if (p != std::string::npos) at = p + w.size();
    }
    EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by " + std::string(s.routine)),
              std::string::npos)
        << out;
    const auto records = output_records();
    EXPECT_EQ(records.empty(), s.refused_at == 0.0) << out;
    for (const auto& r : records) {
      ASSERT_FALSE(r.empty());
      EXPECT_LT(r[0], s.refused_at - 1e-9) << "a record at or after the refused step";
      for (double v : r) EXPECT_TRUE(std::isfinite(v) && std::fabs(v) < 9e98) << v;
    }
  }
};

TEST_F(NonFiniteInput, CaseFileSections) {
  const Surface surfaces[] = {
      {"branch resistance", "network/fixtures/rc_charge", "rc_charge.map", "rc_charge.dta",
       " 0 1 RE 1000 0.0 0 0 0 0 0 0 0 0", " 0 1 RE % 0.0 0 0 0 0 0 0 0 0",
       {"Error while reading branch data", " 0 1 RE % 0.0", "rc_charge.dta"}, "RDBRS"},
      {"initial node voltage", "network/fixtures/rc_charge", "rc_charge.map", "rc_charge.dta",
       "BRANCHES:", "VOLTAGES:\n 1 %\nBRANCHES:", {"Error while reading data", " 1 %", "rc_charge.dta"},
       "RDVOLTS"},
      {"finish time", "network/fixtures/rc_charge", "rc_charge.map", "rc_charge.map",
       " FINISH_TIME = 5E-3", " FINISH_TIME = %",
       {"Error while reading data from line:", " FINISH_TIME = %", "rc_charge.map"}, "RDPARM"},
  };
  for (const Surface& s : surfaces) expect_refused(s);
}

// The dimension pre-scan reads every value of a line file before the line
// reader does, so it is the pre-scan's message that names the file. One
// test a line model: each runs four refused cases.
std::vector<Surface> line_file_surfaces() {
  const std::vector<std::string> says = {"TLine Name:line1.tlo", "INVALID DATA LINE",
                                         "THE OFFENDING LINE IN THE DATA FILE IS:"};
  auto plus = [&](const std::string& line) {
    auto v = says;
    v.push_back(line);
    return v;
  };
  return {
      {"Bergeron travel time", "lines/fixtures/lossless", "line.map", "line1.tlo",
       " 0 0  1.0 400.0 0.0 0.0  1.0", " 0 0  % 400.0 0.0 0.0  1.0", plus(" 0 0  % 400.0"), "OUTMSG"},
      {"modal surge impedance", "lines/fixtures/fredep", "line.map", "line1.tlo", " 0 400.0 0.0",
       " 0 % 0.0", plus(" 0 % 0.0"), "OUTMSG"},
      {"phase-domain group delay", "lines/fixtures/frephase", "line.map", "line1.tlo", "1.0E-3", "%",
       plus("\n%  "), "OUTMSG"},
      {"MFDTD velocity", "lines/fixtures/mfdtd", "line.map", "line1.tlo", "2.0E8", "%", plus("\n%  "),
       "OUTMSG"},
  };
}

class NonFiniteLineFile : public NonFiniteInput, public ::testing::WithParamInterface<int> {};

TEST_P(NonFiniteLineFile, OfEachModel) { expect_refused(line_file_surfaces().at(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Models, NonFiniteLineFile, ::testing::Range(0, 4));

TEST_F(NonFiniteInput, TransformerRecordsAndWindingFile) {
  const double v2[2] = {100, 10};
  const Surface surfaces[] = {
      {"winding resistance", "transformers/fixtures/xf_2w", "xf_2w.map", "xf_2w.dta", " 1 0 0.5 10.0",
       " 1 0 % 10.0",
       {"Data file name: xf_2w.dta", "INVALID DATA LINE", "OFFENDING LINE", " 1 0 % 10.0"}, "OUTMSG"},
      {"UMEC winding", "transformers/fixtures/xf_umec", "umec_single.map", "umec_single.dta",
       " 2 0 10.0 1e-5", " 2 0 % 1e-5",
       {"Data file name: umec_single.dta", "INVALID DATA LINE", "OFFENDING LINE", " 2 0 % 1e-5"},
       "OUTMSG"},
      {"N-winding leakage", "transformers/fixtures/xf_config", "cfg_mix.map", "nw_01.txt", "0.1", "%",
       {"Unexpected error in reading file ", "nw_01.txt", "Offending line: %\n"}, "N_WDG_TF_CFG", 0.0,
       nullptr, [v2] { n_wdg_tf_cfg(2, 0, 0, 1, 2, 50, 100, v2, "nw_01.txt"); }},
  };
  for (const Surface& s : surfaces) expect_refused(s);
}

// Rows are read as the run reaches them: the steps before the bad row are in
// the output files, the refused step is not.
TEST_F(NonFiniteInput, UserDataFiles) {
  const Surface surfaces[] = {
      {"fileread value", "controls/fixtures/userfiles", "userfiles.map", "wave.txt", "0.04 0", "0.04 %",
       {"Error reading data from the file: wave.txt", "Offending line: 0.04 %\n"}, "FILEREAD", 0.02,
       [] {
         double o[11];
         fileread("wave.txt", 1, 2, 0, 0, 0.0, o);
       }},
      {"xytable_f value", "controls/fixtures/userfiles", "userfiles.map", "table.txt", "50 0.5", "50 %",
       {"Error reading data from the file: table.txt", "Offending line: 50 %\n"}, "XYTABLE", 0.001,
       [] {
         branches::ebr(1, 1) = 100.0;  // the capacitor passes 50 V in the first step
         double o[10];
         xytable_f("table.txt", 1, 1, 0, e_s0::vdc(1, 1), o);
       }},
  };
  for (const Surface& s : surfaces) expect_refused(s);
}

// A snapshot of the RC case at 10 ms, its node voltage replaced: the restart
// refuses the record and writes nothing.
TEST_F(NonFiniteInput, SnapshotValue) {
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("snapshot", "small"));
  probe::hooks.dsdyn = [] { branches::ebr(1, 1) = 100.0; };
  {
    testio::Console console("0\n1\n0.01\nsnapF\nsmall.map\n1\n0\n0\n");
    korva(false, false);
  }
  ASSERT_TRUE(fs::exists("snapF.snp"));
  const auto good = testio::read_lines("snapF.snp");
  std::size_t at = 0;
  while (at < good.size() && good[at].find("!*** General node data") == std::string::npos) ++at;
  ASSERT_LT(at + 1, good.size());
  const Surface s{"snapshot node voltage", "", "", "snapF.snp", "", "",
                  {"KORVA: Error while reading snap file", "e_s0::vdc(1,1) %\n", "snapF.snp"}, "READSNP",
                  0.0, [] { branches::ebr(1, 1) = 100.0; }};
  for (const char* token : kTokens) {
    auto lines = good;
    lines[at + 1] = "  " + std::string(token);
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    testio::write_file("snapF.snp", text);
    check(s, token, refused_run("1\n0\n0\n1\n1\nout\n0\nsnapF\n0.01\n", s));
  }
}

}  // namespace
