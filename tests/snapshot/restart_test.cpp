// Restart from a snapshot: a run restarted from the snapshot of another run
// continues it; reading and writing a snapshot gives it back; the map
// update; several runs from one snapshot. The cases are those of
// restart_fixture.h.
//
// Further cases hold an infinity in their state at the snapshot (contacts
// with ROFF = +inf, blocks fed log(0)), each beside the same case with a
// finite extreme (contacts/...).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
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
#include "restart_fixture.h"
#include "state/clvi.h"

namespace {

using namespace restart_fixture;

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

}  // namespace
