// tests/snapshot/restart_fixture.h: console runs of the restart cases in
// this process, a restart from their snapshot, and the checks that one run
// continues another.
//
// The cases (tests/snapshot/fixtures) all have a source on branch 1 and a
// breaker on branch 2 that is told to open after the snapshot and opens at a
// current zero: a one-winding transformer of 10 mH behind the breaker
// (restart), a line of each model closed by the breaker and 400 ohm, and a
// three-conductor Bergeron line (lines/...), and a magnetic-circuit
// transformer driven into saturation whose load the breaker removes (umec).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "components/sources.h"
#include "network/solution.h"
#include "runctl/run.h"
#include "snapshot/snapshot.h"
#include "state/assorc.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/e_s5.h"
#include "state/fnames.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/outppp.h"
#include "state/rt_config.h"
#include "state/snpdat.h"
#include "state/telmav3.h"
#include "state/umec.h"
#include "state/versin.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"
#include "support/umec_test_core.h"
#include "transformers/configured.h"

namespace restart_fixture {

namespace fs = std::filesystem;

inline constexpr double kDt = 50e-6;
inline constexpr double kPi = 3.141592653589793;

struct Record {
  double time;
  std::vector<double> ch;
  std::string state = {};  // the branches' openbr flags, then the page's own tag
};
using Records = std::vector<Record>;

// A case of the restart tests. Its map runs to T = 2 * half; the breaker on
// branch 2 is told to open at `open`, after the snapshot at `half`.
struct Case {
  const char* name;
  const char* folder;  // under tests/snapshot/fixtures
  const char* map;
  const char* half;    // the snapshot's time and the restart's duration
  double open;
  double ron;          // the breaker's ON resistance
  std::function<void()> source;  // drives branch 1 in each dynamics pass
  std::function<void()> begin = {};  // the dynamics start pass, when the case has one
  bool saturates = false;            // its transformer core saturates after the split
  // When set, the breaker is told instead to open at this instant, whatever
  // its current: 0.7 of the way through the snapshot's step, so that the
  // re-factorisation asks the next step for a half step.
  double timed_open = 0.0;
  // A page with devices of its own in place of the breaker told to open:
  // called in each dynamics pass after the source, it returns a tag of the
  // page's discrete state. `extreme` is the contacts' ROFF, or the size of
  // the value fed to the blocks in place of log(0).
  std::function<std::string(const Case&)> device = {};
  double extreme = 0.0;
};

// Test names show the case's name in place of its bytes.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// 50 Hz source behind 1 mohm, a breaker of 0.999 ohm and 10 mH.
inline const Case kXfSwitch{"xf_switch", "restart", "xf_switch.map", "0.02", 0.025, 1.0 - 1e-3,
                            [] { korva_1pvsrc(1, 1, 0.0, 1, 10000.0, 2 * kPi * 50, 0.0); }};

// A 500 Hz source on the lines' sending end.
inline void line_source() { branches::ebr(1, 1) = 100.0 * std::sin(2 * kPi * 500 * e_s1::time); }

inline const Case kCases[] = {
    kXfSwitch,
    {"timed_open_late_in_the_step", "restart", "xf_switch.map", "0.02", 1.0, 1.0 - 1e-3, kXfSwitch.source,
     {}, false, 0.02 - 0.3 * kDt},
    {"ideal_source", "ideal", "ideal.map", "0.02", 0.025, 1.0 - 1e-3, kXfSwitch.source},
    {"bergeron", "lines/bergeron", "line.map", "0.003", 0.004, 0.01, line_source},
    {"bergeron_3ph", "lines/bergeron_3ph", "line.map", "0.003", 0.004, 0.01, line_source},
    {"fredep", "lines/fredep", "line.map", "0.003", 0.004, 0.01, line_source},
    {"frephase", "lines/frephase", "line.map", "0.003", 0.004, 0.01, line_source},
    {"mfdtd", "lines/mfdtd", "line.map", "0.003", 0.004, 0.01, line_source},
    // The core configured as in the transformer tests (knee at 1.1 times the
    // rated flux) and fed at 1.15 times the rated voltage, saturation enabled
    // from time zero; the snapshot falls on a crest of the flux. The source
    // has 10 ohm: its angle is carried in a store, restored to round-off,
    // and behind milliohms the source current would be the small difference
    // of two large voltages, amplifying that round-off 1e5 times.
    {"umec_saturated", "umec", "umec_sat.map", "0.025", 0.03, 0.01,
     [] {
       korva_1pvsrc(1, 1, 0.0, 1, std::sqrt(2.0) * 115.0, 2 * kPi * 50, kPi / 2);
       umecsat5(1, 1, 50.0);
     },
     [] {
       testsupport::configure_test_core();
     },
     true},
};

inline std::vector<std::string> lines_of(const std::string& path) { return testio::read_lines(path); }

inline std::string read(const std::string& path) { return testsupport::read_file(path); }

inline void write(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream f(path, std::ios::binary);
  for (const std::string& l : lines) f << l << '\n';
}

inline std::vector<std::string> folder() {
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(".")) names.push_back(f.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file of the folder with what it holds.
inline std::map<std::string, std::string> folder_contents() {
  std::map<std::string, std::string> files;
  for (const std::string& name : folder()) files[name] = read(name);
  return files;
}

// The records of an output data file: time, then the channels.
inline Records data_records(const std::string& path) {
  Records out;
  for (const std::vector<double>& r : fixture_runs::output_records(path))
    if (!r.empty()) out.push_back({r.front(), std::vector<double>(r.begin() + 1, r.end())});
  return out;
}

// R's records continue F's after `steps` steps: the same times; with S_j the
// largest |value| of channel j in F, the first record within 1e-12 S_j and
// every record within `tol` S_j; a channel that is 0 in F is 0 in R, or
// within `residue` S_j where F's 0 is a cancellation that R's round-off
// need not repeat. A channel whose S_j is at most `zero` is zero to
// round-off in F (the zero sequence of a balanced network): R's values stay
// within `zero` too. Returns S.
inline std::vector<double> expect_continues(const Records& f, const Records& r, int steps, double tol,
                                            double zero = 0.0, double residue = 0.0) {
  const std::size_t channels = f.front().ch.size();
  std::vector<double> scale(channels, 0.0);
  for (const Record& x : f)
    for (std::size_t j = 0; j < channels; ++j) scale[j] = std::max(scale[j], std::abs(x.ch[j]));
  for (std::size_t k = 0; k < r.size(); ++k) {
    const Record& want = f[static_cast<std::size_t>(steps) + 1 + k];
    EXPECT_EQ(r[k].time, want.time) << k;
    EXPECT_EQ(r[k].ch.size(), channels);
    if (r[k].time != want.time || r[k].ch.size() != channels) break;
    for (std::size_t j = 0; j < channels; ++j) {
      if (scale[j] <= zero) {
        EXPECT_LE(std::abs(r[k].ch[j]), zero) << want.time << " channel " << j + 1;
        continue;
      }
      if (want.ch[j] == 0.0) {
        EXPECT_LE(std::abs(r[k].ch[j]), residue * scale[j]) << want.time << " channel " << j + 1;
        continue;
      }
      EXPECT_NEAR(r[k].ch[j], want.ch[j], (k == 0 ? 1e-12 : tol) * scale[j])
          << want.time << " channel " << j + 1;
    }
  }
  return scale;
}

// The index of the first line that begins (after blanks) with `head`.
inline std::size_t find_line(const std::vector<std::string>& lines, const std::string& head,
                             std::size_t from = 0) {
  for (std::size_t k = from; k < lines.size(); ++k) {
    const std::size_t p = lines[k].find_first_not_of(' ');
    if (p != std::string::npos && lines[k].compare(p, head.size(), head) == 0) return k;
  }
  ADD_FAILURE() << "no line " << head;
  return lines.size();
}

class Restart : public testsupport::DataModelTest {
 protected:
  void copy_fixture() const { fixture_runs::copy_files(fixture_runs::folder("snapshot", case_->folder)); }
  void TearDown() override {
    outppp::snpfil = false;
    snpdat::newsnp = false;
    snpdat::snapatend = false;
    ctrl::multirun = false;
    int2::nmat = 0;
    DataModelTest::TearDown();
  }

  // The probe case: the source, the breaker (or the case's own devices),
  // the channels (node voltages, winding currents, branch currents); the
  // node-table and transfer cursors advance by the map's NNODES and NPAGES
  // in each pass, as the case's page walk would.
  virtual void model() {
    probe::hooks.dsdyn = [this, c = case_] {
      telmav3::nnode += 10;
      telmav3::ntxfr += 1;
      c->source();
      if (c->device) {
        tag = c->device(*c);
        return;
      }
      if (e_s1::timezero) {
        korva_initswbr(1, 2, c->ron, 1e8, 0.0, 0.0, "BREAKER");
        korva_turnon(1, 2, 6, 0.0);
      }
      if (std::abs(e_s1::time - c->open) < 0.5 * kDt) {
        int1::iorv(2, 1) = branches::cbr(2, 1) > 0.0 ? -13 : 13;
        branches::swlevl(2, 1) = 0.0;
      }
      if (c->timed_open > 0.0 && c->timed_open > e_s1::time - kDt &&
          c->timed_open <= e_s1::time) {
        int1::iorv(2, 1) = 8;
        branches::swlevl(2, 1) = c->timed_open;
      }
    };
    if (case_->begin) probe::hooks.dsdyn_begin = case_->begin;
    probe::hooks.dsout = [this] {
      telmav3::nnode += 10;
      telmav3::ntxfr += 1;
      int ch = 0;
      for (int i = 1; i <= e_s0::mbus(1); ++i) e_s4::pgb(++ch) = e_s0::vdc(i, 1);
      for (int k = 1; k <= e_s5::jset; ++k)
        for (int i = 1; i <= e_s5::msiz(k); ++i) e_s4::pgb(++ch) = e_s0::cdctr(i, k);
      breaker = ch + 2;
      std::string state;
      for (int b = 1; b <= int2::insb(1); ++b) {
        e_s4::pgb(++ch) = branches::cbr(b, 1);
        state += branches::openbr(b, 1) ? '1' : '0';
      }
      records.push_back({e_s1::time, std::vector<double>(e_s4::pgb.data(), e_s4::pgb.data() + ch),
                         state + tag});
      if (e_s1::time > std::stod(case_->half))
        for (int k = 1; k <= e_s5::jset; ++k)
          for (int i = 1; i <= e_s5::msiz(k); ++i)
            injected = std::max(injected, std::abs(umec::fininjs(i, k)));
    };
  }

  // One console run in this process, as a fresh program would make it.
  std::string korva_run(const std::string& answers) {
    testsupport::reset_data_model();
    versin::version = 4.6;
    records.clear();
    injected = 0.0;
    tag.clear();
    model();
    testio::Console console(answers);
    korva(false, false);
    log = console.out();
    return log;
  }

  // The run from the case files to T, with a snapshot at `snap` seconds.
  std::string full(const std::string& snap, const std::string& out = "outF") {
    return korva_run("0\n1\n" + snap + "\nsnapF\n" + case_->map + "\n1\n1\n" + out + "\n0\n");
  }
  std::string full() { return full(case_->half); }

  // The answers of a restart from snapF.snp for `duration` seconds.
  static std::string restart_answers(const std::string& duration = "0.02", int runs = 1,
                                     const std::string& snap = "0\n") {
    return "1\n" + snap + "0\n" + std::to_string(runs) + "\n1\noutR\n0\nsnapF\n" + duration + "\n";
  }

  // A restart with `answers` in a death test's child that ends with status
  // 1: what it wrote on the console and on standard error.
  struct Stopped {
    std::string out, err;
  };
  Stopped restart_to_stop(const std::string& answers) {
    const std::string logs = testsupport::make_temp_dir();
    const std::string log_path = logs + "log.txt", err_path = logs + "err.txt";
    EXPECT_EXIT(
        {
          const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (err >= 0) ::dup2(err, STDERR_FILENO);
          testsupport::reset_data_model();
          model();
          fixture_runs::run_logged(answers, log_path);
        },
        ::testing::ExitedWithCode(1), "");
    return {read(log_path), read(err_path)};
  }

  // A restart whose snapshot file or map is damaged ends in an abnormal
  // termination with status 1, without a sanitizer report, and leaves every
  // file of the folder as it was.
  void expect_refused(const std::string& what, const std::string& message,
                      const std::string& routine) {
    SCOPED_TRACE(what);
    const auto before = folder_contents();
    const auto [out, err] = restart_to_stop(restart_answers("0.02", 1, "1\n0.03\nsnapR\n"));
    EXPECT_NE(out.find(message), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by " + routine), std::string::npos)
        << out;
    for (const char* report : {"Sanitizer", "runtime error", "array index fault"})
      EXPECT_EQ(err.find(report), std::string::npos) << err;
    EXPECT_TRUE(folder_contents() == before);
  }

  // Reads snapF.snp and writes it again at once as copy.snp: the same file
  // but for the allocated sizes.
  void expect_read_and_written_again() {
    testsupport::reset_data_model();
    {
      testsupport::CaptureStdout quiet;
      assorc::input = "SNAP";
      fnames::inam = kv::pad("snapF", 34);
      ctrl::firstrun = true;
      fnames::iunit = 49;
      korva_readsnap();
      EXPECT_EQ(fnames::iunit, 49);
      ctrl::iii = snpdat::iiisnp;
      snpdat::rtsnap = false;
      snpdat::newsnp = false;
      fnames::snam = kv::pad("copy", 34);
      korva_writesnap();
    }
    const auto a = lines_of("snapF.snp"), b = lines_of("copy.snp");
    ASSERT_EQ(a.size(), b.size());
    bool dimensions = false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string head = kv::trim(a[k]);
      if (head.rfind("DIMENSIONS:", 0) == 0) dimensions = true;
      if (head.rfind("PARAMETERS:", 0) == 0) dimensions = false;
      if (dimensions && a[k].size() > 37)
        EXPECT_EQ(a[k].substr(0, 37), b[k].substr(0, 37)) << k;  // "Used" only
      else
        EXPECT_EQ(a[k], b[k]) << "line " << k + 1;
    }
  }

  const Case* case_ = &kXfSwitch;
  Records records;
  int breaker = 0;  // the channel of the breaker's current, from 1
  double injected = 0.0;  // the largest saturation injection after the split
  std::string tag;        // of the page's last dynamics pass
  std::string log;
};

}  // namespace restart_fixture
