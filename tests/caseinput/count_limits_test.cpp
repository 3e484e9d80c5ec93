// Counts of the case files at the ends of the integer range, run as whole
// programs in the sanitizer build: every one ends at once with a clean stop
// that names it, never with an overflow, a write past an array or minutes of
// clearing memory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runctl/allocation.h"
#include "runctl/dimension_table.h"
#include "state/ndde.h"
#include "support/engine_state.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;

const std::string kProbe = std::string(KORVA_BIN_DIR) + "/korva_probe";
const fs::path kFixture = fs::path(KORVA_TEST_DIR) / "caseinput/fixtures/limits";
constexpr int kSanitizerExit = 86;  // what a sanitizer report ends with

// The sanitizers of the children halt at their first report, with an exit
// status of their own; the options the environment already gives are kept.
// The leak scan at exit, a third of each short run, is left to the other
// whole-program tests: what is kept at an abnormal termination is not what
// this table is about.
class SanitizerOptions {
 public:
  SanitizerOptions() {
    for (const char* name : {"UBSAN_OPTIONS", "ASAN_OPTIONS"}) {
      const char* old = getenv(name);
      saved_.push_back({name, old ? old : "", old != nullptr});
      std::string v = old ? std::string(old) + ":" : "";
      v += "halt_on_error=1:exitcode=" + std::to_string(kSanitizerExit);
      if (std::string(name) == "ASAN_OPTIONS") v += ":detect_leaks=0";
      setenv(name, v.c_str(), 1);
    }
  }
  ~SanitizerOptions() {
    for (const Saved& s : saved_) s.had ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
  }

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool had;
  };
  std::vector<Saved> saved_;
};

std::string read_text(const fs::path& p) { return testsupport::read_file(p.string()); }

// The fixture's text with `what` replaced by `by` (which must be there).
std::string replaced(std::string text, const std::string& what, const std::string& by) {
  const std::size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), by);
  return text;
}

// One run of the probe program on the fixture case, and how it must end.
struct Job {
  std::string map, page;  // the case files as given
  std::string label;
  std::string routine;    // the stop's routine; empty for a run that ends normally
  std::vector<std::string> lines;  // texts on standard output or standard error
};

// Runs the program on the case files of the job, answering the console for
// one run from the case files.
testsupport::ProcessResult run(const Job& job) {
  const fs::path dir = testsupport::make_temp_dir();
  std::ofstream(dir / "limits.map") << job.map;
  std::ofstream(dir / "limits.dta") << job.page;
  std::ofstream(dir / "answers") << "0\n0\nlimits.map\n1\n0\n0\n";
  auto r = testsupport::run_program(kProbe, "korva_probe", {"-startup:alone"}, (dir / "answers").string(),
                                    dir.string());
  fs::remove_all(dir);
  return r;
}

// A clean stop by the job's routine with its line, or a normal end; never a
// sanitizer report.
void expect_end(const Job& job, const testsupport::ProcessResult& r) {
  const std::string all = r.out + r.err;
  if (job.routine.empty()) {
    EXPECT_EQ(r.exit_code, 0) << job.label << "\n" << all;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << job.label << "\n" << all;
  } else {
    EXPECT_EQ(r.exit_code, 1) << job.label << "\n" << all;
    EXPECT_NE(r.out.find("ERROR: Abnormal termination of KORVA by " + job.routine), std::string::npos)
        << job.label << "\n" << all;
    for (const std::string& line : job.lines)
      EXPECT_NE(all.find(line), std::string::npos) << job.label << ": no \"" << line << "\"\n" << all;
  }
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << job.label << "\n" << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << job.label << "\n" << r.err;
}

// The programs start slowly under the sanitizers: several run at a time.
void run_and_check(const std::vector<Job>& jobs) {
  std::vector<testsupport::ProcessResult> results(jobs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  for (unsigned w = 0; w < n; ++w)
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < jobs.size(); i = next++) results[i] = run(jobs[i]);
    });
  for (std::thread& t : workers) t.join();
  for (std::size_t i = 0; i < jobs.size(); ++i) expect_end(jobs[i], results[i]);
}

class CountLimits : public testsupport::DataModelTest {
 protected:
  const std::string map_ = read_text(kFixture / "limits.map");
  const std::string page_ = read_text(kFixture / "limits.dta");
  SanitizerOptions sanitizers_;
};

int headroom(const std::string& key) {
  if (key == "STOR") return 10000;
  if (key.starts_with("STOR") || key.starts_with("RTC")) return 1000;
  if (key.starts_with("STXFR")) return 100;
  return 0;
}

// The required sizes of the fixture's DIMENSIONS section with `key` = v
// added at its end, as the reader makes them on a start from the case files.
void fixture_sizes(const std::string& key, int v) {
  auto& e = ndde::e_ndim;
  e.fill(0);
  e[9] = 5;
  auto set = [&e](const std::string& name, int n) {
    for (int k = 1; k <= 70; ++k) {
      if (kv::dimension_key(k) == nullptr || name != kv::dimension_key(k)) continue;
      e[k] = static_cast<int>(std::min<std::int64_t>(std::int64_t{n} + headroom(name), INT_MAX));
      if (k == 1) e[19] = static_cast<int>(std::min<std::int64_t>(std::int64_t{n} * (n - 1) / 2 + 1, INT_MAX));
    }
  };
  for (auto [name, n] : {std::pair{"NODES", 1}, {"SUBSYS", 1}, {"BRANCHES", 2}, {"NNODES", 10}, {"NPAGES", 1},
                         {"PGBS", 3}})
    set(name, n);
  set(key, v);
}

// The least value of `key` whose arrays the engine refuses: one below it
// they would be allocated.
int least_refused(const std::string& key) {
  int fits = 0, refused = INT_MAX;
  while (refused - fits > 1) {
    const int mid = fits + (refused - fits) / 2;
    fixture_sizes(key, mid);
    (kv::allocation_fits() ? fits : refused) = mid;
  }
  return refused;
}

// Every key of the "DIMENSIONS:" section, in parts of the table that can
// run side by side.
class DimensionKeys : public CountLimits, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(DimensionKeys, StopCleanlyAtTheEndsOfTheRange) {
  std::vector<Job> jobs;
  for (int k = GetParam().first; k <= GetParam().second; ++k) {
    const char* key = kv::dimension_key(k);
    if (key == nullptr) continue;
    const int above = least_refused(key);
    fixture_sizes(key, above);
    const std::string refusal = kv::allocation_refusal();
    for (const int v : {INT_MAX, INT_MAX - 1, INT_MIN, above}) {
      const std::string line = std::string(key) + " = " + std::to_string(v);
      Job job{replaced(map_, "PARAMETERS:\n", " " + line + "\nPARAMETERS:\n"), page_, line, "ALLOCATION", {}};
      if (v < 0) {
        job.routine = "RDDIM";
        job.lines = {" Negative dimesion  -2147483648  for " + std::string(key) + "\n"};
      } else if (v == above) {
        // Just above what the arrays may hold: the line the engine gives
        // for these sizes, with the bytes and the keys that ask most.
        job.lines = {"KORVA: " + refusal + "\n"};
      } else {
        job.lines = {" " + std::string(key) + " = ", " is above the largest size 1073741823"};
      }
      jobs.push_back(job);
    }
  }
  run_and_check(jobs);
}

INSTANTIATE_TEST_SUITE_P(Keys, DimensionKeys,
                         ::testing::Values(std::pair{1, 9}, std::pair{10, 17}, std::pair{18, 26},
                                           std::pair{27, 35}, std::pair{36, 45}, std::pair{46, 55},
                                           std::pair{56, 62}, std::pair{63, 70}));

// HARM_N is read and has no effect: the case runs.
TEST_F(CountLimits, HarmonicCountIsReadAndIgnored) {
  std::vector<Job> jobs;
  for (const int v : {INT_MAX, INT_MAX - 1})
    jobs.push_back({replaced(map_, "PARAMETERS:\n", " HARM_N = " + std::to_string(v) + "\nPARAMETERS:\n"), page_,
                    "HARM_N = " + std::to_string(v), "", {}});
  jobs.push_back({replaced(map_, "PARAMETERS:\n", " HARM_N = -2147483648\nPARAMETERS:\n"), page_, "HARM_N < 0",
                  "RDDIM", {" Negative dimesion  -2147483648  for HARM_N"}});
  run_and_check(jobs);
}

// What replaces what in the fixture; V stands for the value tried, `above`
// is the least value beyond what its array or range holds.
struct CountCase {
  const char* what;  // in the map file, or in the page file when it starts with "BRANCHES:"
  const char* by;
  int above;
  const char* routine;
  const char* line;      // the stop's message for large values
  const char* negative;  // the same for -2147483648
};

std::vector<Job> count_jobs(std::span<const CountCase> cases, const std::string& map, const std::string& page) {
  std::vector<Job> jobs;
  for (const CountCase& c : cases) {
    const bool in_page = std::string(c.what).starts_with("BRANCHES:");
    for (const int v : {INT_MAX, INT_MAX - 1, INT_MIN, c.above}) {
      const std::string by = replaced(c.by, "V", std::to_string(v));
      jobs.push_back({in_page ? map : replaced(map, c.what, by), in_page ? replaced(page, c.what, by) : page,
                      std::string(c.by) + " with V = " + std::to_string(v), c.routine,
                      {v < 0 ? c.negative : c.line}});
    }
  }
  return jobs;
}

TEST_F(CountLimits, PageBlockCounts) {
  const CountCase cases[] = {
      // Nodes of the page; the table holds 10 entries, 2 + n of them for this block.
      {"1 1 1\n", "1 V 1\n", 9, "NODELKUP", "does not fit the node table (NNODES):", "Negative number of nodes: "},
      {"1 1 1\n", "V 1 1\n", 2, "NODELKUP", "Out of range subsystem #", "Out of range subsystem #"},
      {"1 1 1\n", "1 1 V\n", 2, "NODELKUP", "Invalid node number: ", "Invalid node number: "},
      // One subsystem per node: page subsystems kp, their count c, a node's subsystem.
      {"1 1 1\n", "0 1 1\nV 1 1\n", kv::kLargestSize + 1, "NODELKUP", "Out of range # of subsystems in map file",
       "Out of range # of subsystems in map file"},
      {"1 1 1\n", "0 1 1\n0 V 1\n", 2, "NODELKUP", "Out of range # of subsystems in map file",
       "Out of range # of subsystems in map file"},
      {"1 1 1\n", "0 1 1\n0 1 V\n", 2, "NODELKUP", "Out of range subsystem # in map file",
       "Out of range subsystem # in map file"},
      {"0 0\nENDCASE", "V 0\nENDCASE", 2, "NODELKUP", "Out of range CSC begin index", "Out of range CSC begin index"},
      {"0 0\nENDCASE", "0 V\nENDCASE", 2, "NODELKUP", "Out of range CSC begin index", "Out of range CSC begin index"},
      // A branch's local node in the page file.
      {"BRANCHES:\n 0 1 ", "BRANCHES:\n 0 V ", 2, "NODENUM", "is above the node count",
       "Negative node number encountered"},
  };
  run_and_check(count_jobs(cases, map_, page_));
}

TEST_F(CountLimits, SectionCountsAndIndexes) {
  const CountCase cases[] = {
      {"MAP:", "SUBS:\nV\nMAP:", 2, "SETSUBS", "Invalid # of local subsystems: ", "Invalid # of local subsystems: "},
      {"MAP:", "SUBSYSDIM:\nV\nMAP:", 2, "READSSDIM", "Invalid number of subsystems specified: ",
       "Invalid number of subsystems specified: "},
      {"MAP:", "SUBSYSDIM:\n1 V\nMAP:", 2, "READSSDIM", "Subsystem dimension size is out of range: ",
       "Subsystem dimension size is out of range: "},
      {"MAP:", "CXMAP:\nV\nMAP:", 2, "RDCXMAPPING", "CXMAP Dimension out of bounds in MAP file",
       "CXMAP Dimension out of bounds in MAP file"},
      {"MAP:", "CX:\nV 1.0\nMAP:", 2, "RDCXMAPPING", "CX Dimension out of bounds in MAP file",
       "CX Dimension out of bounds in MAP file"},
      {"MAP:", "STOF:\nV 1.0\nMAP:", 2, "RDSTOX", "STOF Dimension out of bounds in MAP file",
       "STOF Dimension out of bounds in MAP file"},
      {"MAP:", "MPGBS:\nV\nMAP:", 11, "RDMPGB", "Invalid number of plotted output channels: ",
       "Invalid number of plotted output channels: "},
      {"MAP:", "RADIOLINKS:\nV\nMAP:", 2, "SET_RADIO", "Invalid # of wireless radio links: ",
       "Invalid # of wireless radio links: "},
  };
  run_and_check(count_jobs(cases, map_, page_));
}

}  // namespace
