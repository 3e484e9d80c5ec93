// Restart from a snapshot: a run restarted from the snapshot of another run
// continues it; reading and writing a snapshot gives it back; the map
// update; damaged snapshots; several runs from one snapshot.
//
// The cases (tests/snapshot/fixtures) all have a source on branch 1 and a
// breaker on branch 2 that is told to open after the snapshot and opens at a
// current zero: a one-winding transformer of 10 mH behind the breaker
// (restart), a line of each model closed by the breaker and 400 ohm, and a
// three-conductor Bergeron line (lines/...), and a magnetic-circuit
// transformer driven into saturation whose load the breaker removes (umec).
//
// Further cases hold an infinity in their state at the snapshot (contacts
// with ROFF = +inf, blocks fed log(0)), each beside the same case with a
// finite extreme (contacts/...).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../pages/case_a_bundle.h"
#include "common/station.h"
#include "common/variants.h"
#include "components/breakers.h"
#include "components/sources.h"
#include "components/sparkgap.h"
#include "controls/block_support.h"
#include "controls/continuous.h"
#include "network/valves.h"
#include "network/solution.h"
#include "base/text.h"
#include "runctl/run.h"
#include "snapshot/snapshot.h"
#include "state/assorc.h"
#include "state/branches.h"
#include "state/clvi.h"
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
#include "transformers/configured.h"

namespace {

namespace fs = std::filesystem;

constexpr double kDt = 50e-6;
constexpr double kPi = 3.141592653589793;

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
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// 50 Hz source behind 1 mohm, a breaker of 0.999 ohm and 10 mH.
const Case kXfSwitch{"xf_switch", "restart", "xf_switch.map", "0.02", 0.025, 1.0 - 1e-3,
                     [] { korva_1pvsrc(1, 1, 0.0, 1, 10000.0, 2 * kPi * 50, 0.0); }};

// A 500 Hz source on the lines' sending end.
void line_source() { branches::ebr(1, 1) = 100.0 * std::sin(2 * kPi * 500 * e_s1::time); }

const Case kCases[] = {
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
       for (int p = 1; p <= 20; ++p) rt_config::umecsatdata(p) = 0.0;
       rt_config::umecsatdata(1) = 1.0;
       rt_config::umecsatdata(2) = 11.0;
       rt_config::umecsatdata(11) = 1.0;
       rt_config::umecsatdata(12) = 1.2;
       umec2w_cfg(1, 100, 50, 0.1, 100, 10, 1.0, 1.0, 1.0);
     },
     true},
};

std::vector<std::string> lines_of(const std::string& path) { return testio::read_lines(path); }

std::string read(const std::string& path) { return testsupport::read_file(path); }

void write(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream f(path, std::ios::binary);
  for (const std::string& l : lines) f << l << '\n';
}

std::vector<std::string> folder() {
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(".")) names.push_back(f.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file of the folder with what it holds.
std::map<std::string, std::string> folder_contents() {
  std::map<std::string, std::string> files;
  for (const std::string& name : folder()) files[name] = read(name);
  return files;
}

// The records of an output data file: time, then the channels.
Records data_records(const std::string& path) {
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
std::vector<double> expect_continues(const Records& f, const Records& r, int steps, double tol,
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
std::size_t find_line(const std::vector<std::string>& lines, const std::string& head,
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

class Continuation : public Restart, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    Restart::SetUp();
    case_ = &GetParam();
  }
};

// R, restarted from F's snapshot at T/2 for T/2, continues F: the same
// records at the same times, to round-off; the same output files after the
// snapshot.
TEST_P(Continuation, ContinuesTheRunThatNeverStopped) {
  testio::TempDir dir;
  copy_fixture();
  full();
  const Records f = records;
  const double f_injected = injected;
  const int steps = static_cast<int>(std::lround(std::stod(case_->half) / kDt));
  ASSERT_EQ(f.size(), 2u * steps + 1) << log;
  ASSERT_EQ(static_cast<int>(f.front().ch.size()), outppp::jplt) << log;
  korva_run(restart_answers(case_->half));
  const Records r = records;
  ASSERT_EQ(r.size(), static_cast<std::size_t>(steps)) << log;
  EXPECT_EQ(testio::count(log, "Reading data for snap file: snapF"), 1) << log;

  const std::vector<double> scale = expect_continues(f, r, steps, 1e-10);
  // The breaker carried current after the split (before it, when told to
  // open in the snapshot's step) and opened.
  const std::size_t b = static_cast<std::size_t>(breaker - 1);
  const bool timed = case_->timed_open > 0.0;
  double carried = 0.0;
  for (std::size_t k = timed ? 0 : static_cast<std::size_t>(steps); k < f.size(); ++k)
    if (f[k].time < (timed ? case_->timed_open : case_->open))
      carried = std::max(carried, std::abs(f[k].ch[b]));
  EXPECT_GT(carried, 0.1 * scale[b]);
  EXPECT_LT(std::abs(f.back().ch[b]), 1e-4 * scale[b]);
  if (case_->saturates) {
    EXPECT_GT(f_injected, 0.0);
  }

  // The output files: the same channel list, as many records at the same
  // times after the snapshot.
  EXPECT_EQ(read("outR.inf"), read("outF.inf"));
  const Records fo = data_records("outF_01.out"), ro = data_records("outR_01.out");
  Records tail;
  for (const Record& x : fo)
    if (x.time > std::stod(case_->half) + 1e-9) tail.push_back(x);
  ASSERT_EQ(ro.size(), tail.size());
  EXPECT_GE(ro.size(), 10u);
  for (std::size_t k = 0; k < ro.size(); ++k) EXPECT_EQ(ro[k].time, tail[k].time);
}

TEST_P(Continuation, ReadingAndWritingAgainGivesTheSameFile) {
  testio::TempDir dir;
  copy_fixture();
  full();
  ASSERT_TRUE(fs::exists("snapF.snp")) << log;
  expect_read_and_written_again();
}

INSTANTIATE_TEST_SUITE_P(Cases, Continuation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A snapshot written before the half-step request and the chatter counters
// were carried restarts with none pending, which is where this case stands
// at its snapshot: it continues the run all the same.
TEST_F(Restart, ASnapshotWithoutTheHalfStepRecordsRestarts) {
  testio::TempDir dir;
  copy_fixture();
  full();
  const Records f = records;
  auto lines = lines_of("snapF.snp");
  const std::size_t k = find_line(lines, "!*** Half-step request");
  ASSERT_LT(k + 7, lines.size());
  EXPECT_EQ(kv::trim(lines[k + 1]), "F");
  lines.erase(lines.begin() + static_cast<long>(k), lines.begin() + static_cast<long>(k) + 7);
  write("snapF.snp", lines);
  korva_run(restart_answers());
  ASSERT_EQ(records.size(), 400u) << log;
  expect_continues(f, records, 400, 1e-10);
}

// The node's chatter counter, not its half-step request, is what the
// snapshot holds here: the source's EMF steps two steps before it, and the
// node voltage of 1 uH behind 1 ohm, 25 time constants a step, alternates
// from then on. At the snapshot the counter stands at 3; three steps later
// it reaches the limit and the next step takes a half step. A restart that
// started the counter afresh would take its half step three steps later.
TEST_F(Restart, ChatterCountersCarryAcrossTheSnapshot) {
  testio::TempDir dir;
  Case chatter{"chatter", "chatter", "chatter.map", "0.002", 0.0, 0.0,
               [] { branches::ebr(1, 1) = e_s1::time < 0.0019 - 0.5 * kDt ? 10.0 : 100.0; }};
  // The counter as the previous step left it.
  chatter.device = [](const Case&) { return "/" + std::to_string(clvi::icntv(1, 1)); };
  case_ = &chatter;
  copy_fixture();
  full();
  const Records f = records;
  ASSERT_EQ(f.size(), 81u) << log;
  auto counter = [](const Record& r) { return std::stoi(r.state.substr(r.state.find('/') + 1)); };
  // Records 39 to 45 (steps 39 to 45) show the counters of steps 38 to 44.
  std::vector<int> seen;
  for (std::size_t k = 39; k <= 45; ++k) seen.push_back(counter(f[k]));
  EXPECT_EQ(seen, (std::vector<int>{1, -2, 3, -4, 5, 0, 1})) << log;

  korva_run(restart_answers("0.002"));
  ASSERT_EQ(records.size(), 40u) << log;
  EXPECT_EQ(log.find("Abnormal termination"), std::string::npos) << log;
  expect_continues(f, records, 40, 1e-10);
  for (std::size_t k = 0; k < records.size(); ++k)
    EXPECT_EQ(records[k].state, f[41 + k].state) << records[k].time;
}

// The cases with an infinity in their state, each on its own page; a
// contact opens, fires or closes after the snapshot, and the blocks leave
// their limits. 100 V peak at 50 Hz.
constexpr double kW = 2 * kPi * 50;
void single_source() { korva_1pvsrc(1, 1, 0.0, 1, 100.0, kW, 0.0); }
void three_phase_source() { korva_3phvsrc(1, 1, 2, 3, 0.0, 1, 100.0, kW, 0.0); }

// Closed until 5 ms, opened at the next current zero, closed again at 25 ms:
// open at the snapshot.
std::string reclosing_breaker(const Case& c) {
  const bool closed = e_s1::time < 0.005 || e_s1::time >= 0.025;
  korva_breaker1(1, 2, 0.01, c.extreme, 0.0, 0, closed ? 1 : 0);
  return "";
}

// Fires at 50 V, 1.7 ms into each half-wave, and goes out at the current
// zero 0.9 ms after the voltage's: burning at the snapshot.
std::string spark_gap(const Case& c) {
  e_sparkgap(1, 2, 0.01, c.extreme, 50.0);
  return "";
}

// Gated from 3 to 9 ms of each cycle: fires at 3 ms and goes out at the
// current zero; off at the snapshot, fired again at 23 ms.
std::string gated_thyristor(const Case& c) {
  int d = valve::thyristor;
  const double t = std::fmod(e_s1::time, 0.02);
  const int gate = t >= 0.003 - 0.5 * kDt && t < 0.009 ? 1 : 0;
  korva_peswitch2(1, 2, 0.01, c.extreme, gate, 0.0, d, 1, 1e5, 1e5, 0.7, 0.0);
  return "";
}

// A-B-ground from 12 ms to 25 ms, the contacts opening at their current
// zeros after it: faulted at the snapshot.
std::string ab_ground_fault(const Case&) {
  const int on = e_s1::time >= 0.012 && e_s1::time < 0.025 ? 1 : 0;
  e3phflt1_exe(1, 7, 8, 9, 10, 11, 12, 0, on, 4, 0.01);
  return "";
}

// A page's wire kept in its store, as pages keep them: log of a half-wave
// that is 0 from 15 to 25 ms, the snapshot in the middle; a limit and a
// limited integral of it drive the source, the breaker stays closed.
std::string clamped_blocks(const Case& c) {
  korva_breaker1(1, 2, 0.01, 1e8, 0.0, 0, 1);
  const kv::Slots wire = kv::storf_slots(1);
  const double u = std::max(0.0, -std::cos(kW * e_s1::time));
  wire[1] = u > 0.0 ? std::log(u) : -c.extreme;
  const double y = limit(-2.0, 0.0, wire[1]);
  const double z = intgl3(0.0, -1.0, 1.0, 0.01, 3.0 + wire[1]);
  branches::ebr(1, 1) = 100.0 * (1.0 + 0.25 * y) * std::sin(kW * e_s1::time) + 20.0 * z;
  return std::string(y == -2.0 ? "L" : "l") + (z == -1.0 ? "-" : z == 1.0 ? "+" : "i");
}

Case extreme(const char* name, const char* map, std::function<std::string(const Case&)> device,
             double value, std::function<void()> source = single_source,
             std::function<void()> begin = {}) {
  Case c{name, "contacts", map, "0.02", 0.0, 0.0, std::move(source), std::move(begin)};
  c.device = std::move(device);
  c.extreme = value;
  return c;
}

constexpr double kInf = HUGE_VAL;

const Case kExtremes[] = {
    extreme("breaker_inf", "contact.map", reclosing_breaker, kInf),
    extreme("breaker_1e300", "contact.map", reclosing_breaker, 1e300),
    extreme("spark_gap_inf", "contact.map", spark_gap, kInf),
    extreme("spark_gap_1e300", "contact.map", spark_gap, 1e300),
    extreme("thyristor_inf", "contact.map", gated_thyristor, kInf),
    extreme("thyristor_1e300", "contact.map", gated_thyristor, 1e300),
    extreme("fault_inf", "fault.map", ab_ground_fault, kInf, three_phase_source,
            [] { e3phflt1_cfg(kInf, 0.0); }),
    extreme("fault_1e300", "fault.map", ab_ground_fault, 1e300, three_phase_source,
            [] { e3phflt1_cfg(1e300, 0.0); }),
    extreme("blocks_inf", "contact.map", clamped_blocks, kInf, [] {}),
    extreme("blocks_1e300", "contact.map", clamped_blocks, 1e300, [] {}),
};

using Extremes = Continuation;

// The snapshot holds the infinities (and only then "Infinity"); it reads
// back and writes again to the same file, and the restart continues the
// run through the same switchings.
TEST_P(Extremes, RestartContinuesTheRun) {
  testio::TempDir dir;
  copy_fixture();
  full();
  const Records f = records;
  const int steps = static_cast<int>(std::lround(std::stod(case_->half) / kDt));
  ASSERT_EQ(f.size(), 2u * steps + 1) << log;
  EXPECT_EQ(read("snapF.snp").find("Infinity") != std::string::npos, std::isinf(case_->extreme));
  expect_read_and_written_again();
  korva_run(restart_answers(case_->half));
  const Records r = records;
  ASSERT_EQ(r.size(), static_cast<std::size_t>(steps)) << log;
  EXPECT_EQ(log.find("Abnormal termination"), std::string::npos) << log;
  // Where a contact goes out, F's isolated load can hold an exact 0 where R
  // keeps the round-off of the current at the zero.
  expect_continues(f, r, steps, 1e-10, 0.0, 1e-12);
  const std::string at_snapshot = f[static_cast<std::size_t>(steps)].state;
  bool changed = false;
  for (std::size_t k = 0; k < r.size(); ++k) {
    const Record& want = f[static_cast<std::size_t>(steps) + 1 + k];
    EXPECT_EQ(r[k].state, want.state) << want.time;
    changed = changed || want.state != at_snapshot;
  }
  EXPECT_TRUE(changed) << at_snapshot;
}

INSTANTIATE_TEST_SUITE_P(Cases, Extremes, ::testing::ValuesIn(kExtremes),
                         [](const auto& info) { return std::string(info.param.name); });

// After the breaker opened, too.
TEST_F(Restart, ReadingAndWritingAgainAfterTheBreakerOpened) {
  testio::TempDir dir;
  copy_fixture();
  full("0.03");
  ASSERT_TRUE(fs::exists("snapF.snp")) << log;
  expect_read_and_written_again();
}

// case_a on its bundled case files, run to T = 0.2 s, the snapshot at 0.1 s
// (100 print steps): the microgrid's pages in place of the probe case.
class CaseARestart : public Restart {
 protected:
  void model() override {
    probe::hooks.dsdyn_begin = [] { pages::station_dyn_begin(pages::kCaseA); };
    probe::hooks.dsout_begin = [] { pages::station_out_begin(pages::kCaseA); };
    probe::hooks.dsdyn = [] { pages::station_dyn(pages::kCaseA); };
    probe::hooks.dsout = [this] {
      pages::station_out(pages::kCaseA);
      records.push_back({e_s1::time, std::vector<double>(e_s4::pgb.data(), e_s4::pgb.data() + 54)});
    };
  }

  void SetUp() override {
    Restart::SetUp();
    bundle::copy(fs::current_path());
    bundle::run_for(fs::current_path(), "0.2");
    full_ = std::string("0\n1\n0.1\nsnapF\ncase_a.map\n1\n1\noutF\n0\n");
  }

  testio::TempDir dir_;  // made before SetUp copies into it
  std::string full_;
};

TEST_F(CaseARestart, ContinuesTheRunThatNeverStopped) {
  korva_run(full_);
  const Records f = records;
  constexpr int kSteps = 2000;  // 0.1 s of 50 us steps
  ASSERT_EQ(f.size(), 2u * kSteps + 1) << log;
  ASSERT_EQ(outppp::jplt, 54) << log;
  ASSERT_TRUE(fs::exists("snapF.snp")) << log;
  korva_run(restart_answers("0.1"));
  const Records r = records;
  ASSERT_EQ(r.size(), static_cast<std::size_t>(kSteps)) << log;
  EXPECT_EQ(log.find("Abnormal termination"), std::string::npos) << log;
  // Nine channels (zero- and negative-sequence currents and voltages) are
  // round-off in the balanced microgrid: at most 1.3e-13 in F.
  expect_continues(f, r, kSteps, 1e-9, 1e-12);

  EXPECT_EQ(read("outR.inf"), read("outF.inf"));
  for (const char* file : {"_01.out", "_06.out"}) {
    SCOPED_TRACE(file);
    const Records fo = data_records(std::string("outF") + file), ro = data_records(std::string("outR") + file);
    Records tail;
    for (const Record& x : fo)
      if (x.time > 0.1 + 1e-9) tail.push_back(x);
    ASSERT_EQ(ro.size(), tail.size());
    EXPECT_EQ(ro.size(), 100u);
    for (std::size_t k = 0; k < ro.size(); ++k) EXPECT_EQ(ro[k].time, tail[k].time);
  }
}

TEST_F(CaseARestart, ReadingAndWritingAgainGivesTheSameFile) {
  korva_run(full_);
  ASSERT_TRUE(fs::exists("snapF.snp")) << log;
  expect_read_and_written_again();
}



// Damaged snapshots: each is refused with a named abnormal termination,
// status 1, and nothing written.
TEST_F(Restart, DamagedSnapshotsAreRefused) {
  testio::TempDir dir;
  copy_fixture();
  full();
  const auto good = lines_of("snapF.snp");
  ASSERT_GT(good.size(), 50u) << log;
  const std::string kEof = "KORVA: Unexpected end of file while reading snapfile";
  const std::string kBad = "KORVA: Error while reading snap file";

  struct Cut {
    const char* before;  // the file ends before this line
    const char* message;
    const char* routine;
  };
  const Cut cuts[] = {
      {"DIMENSIONS:", "End_Of_File while reading data file", "RDCMNT"},
      {"PARAMETERS:", "End_Of_File while reading data file", "RDCMNT"},
      {"SUBSYSDIM:", kEof.c_str(), "READSNP"},
      {"!STORL:", "Unexpected End_Of_File", "READSTORS"},
      {"! MAP", "Unexpected End_Of_File", "READMAP"},
      {"MAP_UPDATE:", "Unexpected End_Of_File", "UPDATE_MAP"},
      {"!*** SUBSYSTEM:", kEof.c_str(), "READSNP"},
      {"!*** Sparsity matrix", kEof.c_str(), "READSNP"},
      {"!*** TRANSFORMER DATA", kEof.c_str(), "READSNP"},
      {"! End of Snap-shot", kEof.c_str(), "READSNP"},
  };
  for (const Cut& c : cuts) {
    const std::size_t k = find_line(good, c.before);
    write("snapF.snp", std::vector<std::string>(good.begin(), good.begin() + static_cast<long>(k)));
    expect_refused(std::string("cut before ") + c.before, c.message, c.routine);
  }

  auto edited = [&](const std::string& after, std::size_t offset, const std::string& line) {
    auto lines = good;
    lines[find_line(lines, after) + offset] = line;
    write("snapF.snp", lines);
  };
  // Two nodes allocated.
  edited("!*** SUBSYSTEM:", 1, "           3 / Busses");
  expect_refused("node count above its dimension", "node count 3 outside 0..2", "READSNP");
  edited("!*** SUBSYSTEM:", 3, "           7 / Branches");
  expect_refused("branch count above its dimension", "branch count 7 outside 0..2", "READSNP");
  edited("!IEF", 1, "          0           9");
  expect_refused("branch node above the node count", "branches::ief(2,1) 9 is out of range",
                 "READSNP");
  edited("!*** TRANSFORMER DATA", 2, "          5");
  expect_refused("winding node above the node count", "e_s5::mcb(1,1) 5 is out of range",
                 "READSNP");
  edited("!*** Sparsity information", 2, "           0");
  expect_refused("sparsity column 0", "sparse::lcol(1,1) 0 is out of range", "READSNP");
  edited("!*** General node data", 1, "  X");
  expect_refused("a letter in place of a real", "e_s0::vdc(1,1) X", "READSNP");
  edited("!STORF:", 1, "  0.5 Y");
  expect_refused("a letter in the stores", "Error while reading data from line:", "READSTORS");
  edited("! MPGBS:", 1, "          3           1           3           9");
  expect_refused("a selected channel above the channel count", "outppp::mpgbi(3) 9",
                 "READMAP");

  // One value of a record replaced, the others kept.
  struct Value {
    const char* what;
    const char* after;
    std::size_t offset, item;
    const char* value;
    const char* message;
  };
  const Value values[] = {
      // An infinity where a run cannot hold one: the restart would run on to
      // wrong results from it.
      {"an infinite node conductance", "!*** Node conductances [GM]", 1, 0, "-Infinity",
       "e_s0::gm(1,1,1) -Infinity"},
      {"an infinite node voltage", "!*** General node data", 1, 0, "Infinity",
       "e_s0::vdc(1,1) Infinity"},
      {"an infinite branch conductance", "!GEQ", 1, 1, "Infinity", "branches::geq(2,1) Infinity"},
      // Integers beyond the int range, named as the file gives them.
      {"a subsystem size above the integer range", "SUBSYSDIM:", 1, 1, "4294967297",
       "e_s0::ssdim(1) 4294967297 is beyond the integer range"},
      {"a subsystem size below the integer range", "SUBSYSDIM:", 1, 1, "-2147483649",
       "e_s0::ssdim(1) -2147483649 is beyond the integer range"},
  };
  for (const Value& v : values) {
    auto lines = good;
    std::string& line = lines[find_line(lines, v.after) + v.offset];
    std::istringstream record(line);
    std::vector<std::string> items;
    for (std::string word; record >> word;) items.push_back(word);
    ASSERT_LT(v.item, items.size()) << v.what << ": " << line;
    items[v.item] = v.value;
    line.clear();
    for (const std::string& word : items) line += " " + word;
    write("snapF.snp", lines);
    expect_refused(v.what, v.message, "READSNP");
  }

  write("snapF.snp", {});
  expect_refused("an empty file", "End_Of_File while reading data file", "RDCMNT");
  auto v2 = good;
  v2[1] = " ****** 2.0";
  write("snapF.snp", v2);
  expect_refused("a TELMA V2 snapshot", "Seems like a TELMA V2 snap-shot file", "SNAP_OK");
}

// A snapshot that puts one value the run uses as an index outside the case
// it describes: one row per kind of index, each in a snapshot of a case
// that has it. Every one is refused by the restart with READSNP and a line
// naming the value, before anything is stepped or written.
TEST_F(Restart, OutOfRangeIndicesAreRefused) {
  struct Row {
    const char* what;
    const char* label;  // the record is `offset` lines after the first line so beginning;
    int offset;         // with an empty label, `offset` lines before the file's last line
    int item;           // the value's place in its record, from 0
    const char* value;
    const char* message;
    // A second value of the same row, when the fault takes two.
    const char* label2 = nullptr;
    int offset2 = 0, item2 = 0;
    const char* value2 = nullptr;
  };
  struct Snapshot {
    const char* name;  // of the case in kCases
    std::vector<Row> rows;
  };
  const Snapshot snapshots[] = {
      {"xf_switch",
       {{"node-table entry", "! MAP", 1, 2, "99", "telmav3::node(3) 99 is out of range 0..2"},
        {"component record of a branch", "!THISBR", 1, 0, "5000",
         "branches::thisbr(1,1) 5000 is out of range 0..6 (component record)"},
        {"subsystem in the record of a source", "!STORI:", 1, 4, "3",
         "storage::stori(5) 3 is out of range 1..1 (subsystem of a source)"},
        {"real-slot base 0 of a source", "!STORI:", 1, 2, "0",
         "storage::stori(3) 0 is out of range 1..1 (real slots of a source)"},
        {"real-slot base of a source one past the last", "!STORI:", 1, 2, "2",
         "storage::stori(3) 2 is out of range 1..1 (real slots of a source)"},
        {"store positions of an arrester", "!IORV", 1, 1, "5",
         "branches::ebrof(2,1) -0 (nint 0) is out of range 1..1 (segments of an arrester)"},
        {"transformer subsystem", "!*** TRANSFORMER DATA", 1, 1, "2",
         "e_s5tap::tss(1) 2 (abs 2) is out of range 1..1 (transformer subsystem)"}}},
      {"ideal_source",
       {{"ideal source with both ends on ground", "!IET", 1, 0, "0",
         "branches::ief(1,1) 0 and branches::iet(1,1) 0: a branch with both ends on one node"},
        {"R-L branch with both ends on ground", "!IEF", 1, 2, "0",
         "branches::ief(3,1) 0 and branches::iet(3,1) 0: a branch with both ends on one node"},
        {"switch with both ends on ground", "!IEF", 1, 1, "0",
         "branches::ief(2,1) 0 and branches::iet(2,1) 0: a branch with both ends on one node",
         "!IET", 1, 1, "0"},
        {"R-L branch with both ends on one node", "!IET", 1, 2, "2",
         "branches::ief(3,1) 2 and branches::iet(3,1) 2: a branch with both ends on one node"}}},
      {"umec_saturated",
       {{"magnetic-circuit core", "!*** TRANSFORMER DATA", 24, 2, "40",
         "umec::bn(1) 40 is out of range 5..5 (magnetic branches of the core layout)"}}},
      {"bergeron",
       {{"travelling-wave line subsystem", "!*** Basic info:", 2, 0, "4",
         "e_s7::kss(1) 4 is out of range 1..1 (line k-end subsystem)"}}},
      {"fredep",
       {{"modal buffer position", "!*** Modes:", 7, 0, "25",
         "e_s7::m1(1) 25 is out of range 1..20 (buffer position of a mode)"}}},
      {"frephase",
       {{"phase-domain node", "!*** Basic Information:", 11, 0, "9",
         "e_s7ph::knodeph(1) 9 is out of range 1..3 (phase-domain line k-end node)"},
        {"phase-domain subsystem", "!*** Basic Information:", 3, 0, "2",
         "e_s7ph::kssph(1) 2 is out of range 1..1 (phase-domain line k-end subsystem)"},
        {"phase-domain history position", "!*** NG Parameters", 1, 0, "30",
         "e_s7ph::pek2(1,1) 30 is out of range 1..21 (history position of a propagation group)"},
        {"phase-domain packed count", "!*** Sparse Stored Parameters", 1, 4, "20",
         "phase-domain history entries 20 outside 21..21"},
        {"line-entity row", "", 14, 1, "2",
         "e_s7::linemodel(1,2) 2 is out of range 1..1 (model row of a line entity)"},
        {"control signals of a line", "", 14, 6, "3",
         "e_s7::linemodel(1,7) 3 is out of range 0..1 (k-end control signals sent)"}}},
      {"mfdtd",
       {{"MFDTD node", "!Node Numbers (All MFDTD Lines):", 1, 1, "8",
         "e_s7mfd::mnodemfd(1) 8 is out of range 1..3 (MFDTD line m-end node)"},
        {"MFDTD subsystem", "!*** Basic Data:", 3, 0, "3",
         "e_s7mfd::kssmfd(1) 3 is out of range 1..1 (MFDTD line k-end subsystem)"},
        {"MFDTD segments", "!*** Static Data for Line:", 1, 0, "45",
         "e_s7mfd::nmfd(1) 45 is out of range 1..29 (segments of an MFDTD line)"}}},
  };
  for (const Snapshot& snap : snapshots) {
    SCOPED_TRACE(snap.name);
    testio::TempDir dir;
    case_ = &*std::find_if(std::begin(kCases), std::end(kCases),
                           [&](const Case& c) { return std::string(c.name) == snap.name; });
    copy_fixture();
    full();
    const auto good = lines_of("snapF.snp");
    ASSERT_GT(good.size(), 50u) << log;
    // Files of the names the refused restart would write: kept as they are.
    for (const char* name : {"outR.inf", "outR_01.out", "snapR.snp"}) testio::write_file(name, "kept\n");
    for (const Row& row : snap.rows) {
      auto lines = good;
      auto edit = [&](const char* label, int offset, int item, const char* value) {
        const std::size_t k = *label ? find_line(lines, label) + static_cast<std::size_t>(offset)
                                     : lines.size() - 1 - static_cast<std::size_t>(offset);
        ASSERT_LT(k, lines.size()) << row.what;
        std::istringstream record(lines[k]);
        std::vector<std::string> items;
        for (std::string word; record >> word;) items.push_back(word);
        ASSERT_LT(static_cast<std::size_t>(item), items.size()) << row.what << ": " << lines[k];
        items[static_cast<std::size_t>(item)] = value;
        lines[k].clear();
        for (const std::string& word : items) lines[k] += " " + word;
      };
      edit(row.label, row.offset, row.item, row.value);
      if (row.value2) edit(row.label2, row.offset2, row.item2, row.value2);
      write("snapF.snp", lines);
      expect_refused(row.what, row.message, "READSNP");
    }
  }
}

// The map update: an incompatible map is refused, a missing one leaves the
// snapshot's settings, TLINES alone may change, PRINT_STEP is taken.
TEST_F(Restart, MapUpdate) {
  testio::TempDir dir;
  copy_fixture();
  full();
  const auto map = lines_of("xf_switch.map");
  auto with = [&](const std::string& key, const std::string& line) {
    auto lines = map;
    const std::size_t k = find_line(lines, key);
    if (k < lines.size()) lines[k] = line;
    write("xf_switch.map", lines);
  };

  with("NODES", " NODES = 3");
  const std::string out = restart_to_stop(restart_answers()).out;
  EXPECT_NE(out.find("Snapshot file is incompatible. \n"), std::string::npos) << out;
  EXPECT_NE(out.find("This may be due to modifications done to the project or the definition\n"),
            std::string::npos);
  EXPECT_NE(out.find(" of a component in the project after the Snapshot file created.\n"),
            std::string::npos);
  EXPECT_NE(out.find("Abnormal termination of KORVA by UPDATE_MAP"), std::string::npos);

  fs::remove("xf_switch.map");
  korva_run(restart_answers());
  EXPECT_NE(log.find("Specified Mapfile not found: xf_switch.map"), std::string::npos) << log;
  EXPECT_NE(log.find(". Continuing with original parameters."), std::string::npos) << log;
  EXPECT_EQ(records.size(), 400u);

  with("NODES", " NODES = 2\n TLINES = 4");
  korva_run(restart_answers());
  EXPECT_EQ(records.size(), 400u) << log;
  EXPECT_EQ(data_records("outR_01.out").size(), 200u);

  with("PRINT_STEP", " PRINT_STEP = 0.00001");
  korva_run(restart_answers());
  EXPECT_EQ(records.size(), 400u) << log;
  EXPECT_EQ(data_records("outR_01.out").size(), 400u);
  EXPECT_EQ(e_s1::print, kDt);
}

// A restart compares the map's sizes with those the snapshot's run used
// (the "Used" column of its DIMENSIONS table). NODES is used as the largest
// subsystem has it: a map with nodes to spare writes snapshots its own
// restart refuses, and restarts them once it declares the nodes used.
// SUBSYS and BRANCHES are used as declared: room to spare there restarts.
TEST_F(Restart, AMapWithSpareNodesRestartsOnceItDeclaresTheUsedOnes) {
  struct Spare {
    const char* key;
    const char* line;
    bool refused;
  };
  for (const Spare& spare : {Spare{"NODES", " NODES = 3", true}, Spare{"SUBSYS", " SUBSYS = 2", false},
                             Spare{"BRANCHES", " BRANCHES = 5", false}}) {
    SCOPED_TRACE(spare.key);
    testio::TempDir dir;
    copy_fixture();
    auto map = lines_of("xf_switch.map");
    std::string& line = map[find_line(map, spare.key + std::string(" "))];
    line = spare.line;
    write("xf_switch.map", map);
    full();
    const Records f = records;
    ASSERT_EQ(f.size(), 801u) << log;
    const auto snap = lines_of("snapF.snp");
    std::istringstream row(snap[find_line(snap, spare.key + std::string(" "))]);
    std::string key, equals;
    int used = 0;
    row >> key >> equals >> used;
    if (spare.refused) {
      EXPECT_EQ(used, 2);
      const std::string out = restart_to_stop(restart_answers()).out;
      EXPECT_NE(out.find("Snapshot file is incompatible."), std::string::npos) << out;
      EXPECT_NE(out.find("Abnormal termination of KORVA by UPDATE_MAP"), std::string::npos) << out;
      line = " " + key + " = " + std::to_string(used);
      write("xf_switch.map", map);
    }
    korva_run(restart_answers());
    ASSERT_EQ(records.size(), 400u) << log;
    expect_continues(f, records, 400, 1e-10);
  }
}

// Three runs from one snapshot: read before every run, announced twice,
// the same channels every time; also when the map has far fewer channels
// than the case the snapshot was taken from.
TEST_F(Restart, ThreeRunsFromOneSnapshot) {
  for (const int pgbs : {5, 54}) {
    SCOPED_TRACE(pgbs);
    testio::TempDir dir;
    copy_fixture();
    auto map = lines_of("xf_switch.map");
    if (pgbs == 54) {
      auto big = map;
      big[find_line(big, "PGBS")] = " PGBS = 54";
      const std::size_t names = find_line(big, "PGBList:");
      for (int k = 6; k <= 54; ++k)
        big.insert(big.begin() + static_cast<long>(names) + k, "extra " + std::to_string(k));
      write("xf_switch.map", big);
    }
    full();
    ASSERT_TRUE(fs::exists("snapF.snp")) << log;
    write("xf_switch.map", map);
    korva_run(restart_answers("0.02", 3));
    EXPECT_EQ(testio::count(log, "Reading data for snap file: snapF"), 2) << log;
    ASSERT_EQ(records.size(), 1200u) << log;
    for (std::size_t k = 0; k < 400; ++k)
      for (int run = 1; run < 3; ++run) {
        EXPECT_EQ(records[k].time, records[400 * run + k].time);
        EXPECT_EQ(records[k].ch, records[400 * run + k].ch) << k;
      }
    EXPECT_EQ(outppp::jplt, 5);
    EXPECT_EQ(outppp::mplt, 3);
  }
}

// The storage check of a restart takes the node-table cursor from the
// map's NNODES: a map declaring more than its page walk uses is refused by
// the check of the first step, which names the cursor.
TEST_F(Restart, AMapDeclaringMoreNodeEntriesThanItsWalkIsRefused) {
  testio::TempDir dir;
  copy_fixture();
  auto map = lines_of("xf_switch.map");
  map[find_line(map, "NNODES")] = " NNODES = 12";
  write("xf_switch.map", map);
  full();
  ASSERT_EQ(records.size(), 801u) << log;
  const std::string out = restart_to_stop(restart_answers()).out;
  EXPECT_NE(out.find("ERROR: Storage Pointers have become Corrupt!"), std::string::npos) << out;
  EXPECT_NE(out.find("NNODE"), std::string::npos) << out;
  EXPECT_NE(out.find("Abnormal termination of KORVA by CHKNEXC"), std::string::npos) << out;
}

}  // namespace

