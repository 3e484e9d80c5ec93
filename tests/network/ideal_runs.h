// tests/network/ideal_runs.h: small networks with ideal branches written as
// case files and run on the console, each run in a child process of its own
// (a refused network ends its process): straight with a snapshot, restarted
// from that snapshot, or with every switch held in its final state from the
// start. Each step's node voltages and branch currents are recorded.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "network/solution.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace idealruns {

constexpr double kDt = 50e-6;

// One line of the BRANCHES section: ends, type letters and their values.
struct Line {
  int from, to;
  std::string type;
  std::vector<double> values = {};
};

// A switch on line `line` (from 0), open at the start; every instant of
// `toggles` changes its state (an event timed inside the step).
struct Switch {
  int line;
  double ron, roff = 1e6;
  std::vector<double> toggles = {};
};

struct Net {
  int nodes;
  std::vector<Line> lines;
  std::vector<Switch> switches = {};
  double fintim = 4e-3;
};

// A real as the engine writes it, which its reader takes back exactly.
inline std::string real(double x) { return kv::fmt::real_free(x); }

// net.map and net.dta in `folder`, made for them.
inline void write_case(const Net& net, const std::string& folder) {
  std::ostringstream map, dta;
  map << "DIMENSIONS:\n NODES = " << net.nodes << "\n SUBSYS = 1\n BRANCHES = " << net.lines.size()
      << "\n NNODES = 10\n NPAGES = 1\n PGBS = 5\n STORL = 1\n STORI = 6\n STORF = 8\n"
      << "PARAMETERS:\n TITLE = 'ideal'\n TIME_STEP = " << real(kDt)
      << "\n PRINT_STEP = " << real(kDt) << "\n FINISH_TIME = " << real(net.fintim)
      << "\nMAP: net.dta\n1 " << net.nodes;
  for (int i = 1; i <= net.nodes; ++i) map << ' ' << i;
  map << "\n0 0\nENDCASE\n";
  dta << "BRANCHES:\n";
  for (const Line& l : net.lines) {
    dta << ' ' << l.from << ' ' << l.to << ' ' << l.type;
    for (std::size_t k = 0; k < 10; ++k)
      dta << ' ' << (k < l.values.size() ? real(l.values[k]) : "0");
    dta << '\n';
  }
  dta << "ENDPAGE\n";
  std::filesystem::create_directories(folder);
  testio::write_file(folder + "/net.map", map.str());
  testio::write_file(folder + "/net.dta", dta.str());
}

enum class Mode { straight, restart, fixed };

struct Outcome {
  int status = -1;  // exit status of the child: 0 after a normal run
  std::string log;
  std::vector<std::vector<double>> rows;  // time, node voltages, branch currents

  // The routine named by an abnormal termination, or "".
  std::string refused_by() const {
    const std::string head = "Abnormal termination of KORVA by ";
    const std::size_t p = log.find(head);
    if (p == std::string::npos) return "";
    std::istringstream w(log.substr(p + head.size()));
    std::string name;
    w >> name;
    return name;
  }
  bool small_diagonal() const { return log.find("A very small diagonal") != std::string::npos; }
};

// One console run of the case in folder `folder`. straight: from the data,
// with a snapshot at `snap` when it is positive; restart: from that snapshot
// to the finish time (none when the straight run ended before it); fixed:
// from the data, every switch in its final state from time zero and never
// switched.
struct Job {
  const Net* net;
  std::string folder;
  Mode mode;
  double snap = 0.0;

  std::string file(const char* what) const {
    return folder + "/" + what + "_" + std::to_string(static_cast<int>(mode)) + ".txt";
  }
};

namespace detail {

// Runs job j in this process; a refusal ends the process.
inline void run_job(const Job& j) {
  const Net& net = *j.net;
  std::string dialog;
  if (j.mode == Mode::restart)
    dialog = "1\n0\n0\n1\n0\n0\nsnapF\n" + real(net.fintim - j.snap) + "\n";
  else if (j.snap > 0.0)
    dialog = "0\n1\n" + real(j.snap) + "\nsnapF\nnet.map\n1\n0\n0\n";
  else
    dialog = fixture_runs::answers("net.map");
  std::filesystem::current_path(j.folder);
  testsupport::reset_data_model();
  std::FILE* out = std::fopen(j.file("rec").c_str(), "w");
  const Mode mode = j.mode;
  probe::hooks.dsdyn = [&net, mode] {
    telmav3::nnode += 10;
    telmav3::ntxfr += 1;
    const double t = e_s1::time;
    for (const Switch& s : net.switches) {
      const int br = s.line + 1;
      if (e_s1::timezero) {
        korva_initswbr(1, br, s.ron, s.roff, 0.0, 0.0, "SWITCH");
        if (mode == Mode::fixed && s.toggles.size() % 2 == 1) korva_turnon(1, br, 6, 0.0);
      }
      if (mode == Mode::fixed) continue;
      for (double at : s.toggles)
        if (at > t - e_s1::delt && at <= t) {
          int1::iorv(br, 1) = 8;
          branches::swlevl(br, 1) = at;
        }
    }
  };
  probe::hooks.dsout = [out] {
    telmav3::nnode += 10;
    telmav3::ntxfr += 1;
    std::fprintf(out, "%.17g", e_s1::time);
    for (int i = 1; i <= e_s0::mbus(1); ++i) std::fprintf(out, " %.17g", e_s0::vdc(i, 1));
    for (int k = 1; k <= int2::insb(1); ++k) std::fprintf(out, " %.17g", branches::cbr(k, 1));
    std::fprintf(out, "\n");
  };
  std::ofstream log(j.file("log"), std::ios::binary);  // flushed by korva_quit too
  std::istringstream in(dialog);
  std::streambuf* const old_in = std::cin.rdbuf(in.rdbuf());
  std::cin.clear();
  std::streambuf* const old_out = std::cout.rdbuf(log.rdbuf());
  korva(false, false);
  std::cout.flush();
  std::cin.rdbuf(old_in);
  std::cout.rdbuf(old_out);
  std::fclose(out);
  probe::reset_hooks();
  testio::write_file(j.file("done"), "");
}

}  // namespace detail

// Runs the jobs in order, in child processes: each child runs jobs until
// one ends its process (a refused network); the next child goes on after
// that one. Outcome k is job k's; status -1 for a restart without snapshot.
inline std::vector<Outcome> run_jobs(const std::vector<Job>& jobs) {
  std::vector<Outcome> out(jobs.size());
  std::size_t next = 0;
  while (next < jobs.size()) {
    std::fflush(nullptr);
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
      // A refusal leaves through exit(1): straight out, without the exit
      // handlers' work (the leak check alone takes a second).
      std::atexit([] {
        std::fflush(nullptr);
        _exit(1);
      });
      for (std::size_t k = next; k < jobs.size(); ++k) {
        const Job& j = jobs[k];
        if (j.mode == Mode::restart && !std::filesystem::exists(j.folder + "/snapF.snp")) continue;
        detail::run_job(j);
      }
      std::fflush(nullptr);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    for (; next < jobs.size(); ++next) {
      const Job& j = jobs[next];
      Outcome& r = out[next];
      const bool done = std::filesystem::exists(j.file("done"));
      const bool started = std::filesystem::exists(j.file("log"));
      if (!started) {
        if (j.mode == Mode::restart) continue;  // no snapshot to start from
        break;
      }
      r.status = done ? 0 : code;
      r.log = testsupport::read_file(j.file("log"));
      std::ifstream f(j.file("rec"));
      for (std::string line; std::getline(f, line);) {
        std::istringstream w(line);
        std::vector<double>& row = r.rows.emplace_back();
        for (double x; w >> x;) row.push_back(x);
      }
      if (!done) {
        ++next;
        break;
      }
    }
    if (code == 0 && next < jobs.size()) {
      ADD_FAILURE() << "a child stopped before job " << next;
      break;
    }
  }
  return out;
}

// Largest magnitude of the node voltages (`voltages`) or branch currents of
// a run.
inline double scale(const Outcome& r, int nodes, bool voltages) {
  double s = 0.0;
  for (const auto& row : r.rows)
    for (std::size_t j = 1; j < row.size(); ++j)
      if ((static_cast<int>(j) <= nodes) == voltages) s = std::max(s, std::abs(row[j]));
  return s;
}

// Describes the first value of `got` that differs from the record of `want`
// at the same instant by more than `tol` of the scale of its kind (node
// voltage or branch current), over the records of `got` from time `from`
// on; "" when there is none.
inline std::string first_difference(const Outcome& want, const Outcome& got, int nodes, double from,
                                    double tol) {
  const double sv = std::max(scale(want, nodes, true), 1e-3);
  const double si = std::max(scale(want, nodes, false), 1e-3);
  std::size_t w = 0;
  for (const auto& row : got.rows) {
    if (row.empty() || row[0] < from - 1e-3 * kDt) continue;
    while (w < want.rows.size() && want.rows[w][0] < row[0] - 1e-3 * kDt) ++w;
    if (w == want.rows.size() || std::abs(want.rows[w][0] - row[0]) > 1e-3 * kDt)
      return "no record at t = " + real(row[0]);
    const auto& ref = want.rows[w];
    if (ref.size() != row.size()) return "records of different length at t = " + real(row[0]);
    for (std::size_t j = 1; j < row.size(); ++j) {
      const bool v = static_cast<int>(j) <= nodes;
      if (std::abs(row[j] - ref[j]) > tol * (v ? sv : si) || !std::isfinite(row[j])) {
        const std::string what = v ? "v" + std::to_string(j) : "i" + std::to_string(j - nodes);
        return what + " at t = " + real(row[0]) + ": " + real(row[j]) + " against " + real(ref[j]);
      }
    }
  }
  return "";
}

}  // namespace idealruns
