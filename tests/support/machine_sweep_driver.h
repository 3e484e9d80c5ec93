// tests/support/machine_sweep_driver.h: runs machine studies, each in a
// forked child (a run ending by abnormal termination ends the child only),
// at most a given number at once; each child writes its outcome into
// memory it shares with the sweep.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runctl/run.h"
#include "support/machine_sweep_im.h"
#include "support/machine_sweep_pm.h"
#include "support/snapshot_halves.h"

namespace machine_sweep {

// How a run is made: from time zero to its finish, or in two halves, the
// first of which writes a snapshot that the second restarts from.
enum class Halves { none, this_build, earlier_build };

struct Job {
  const Study* study;
  double step;
  bool watched;
  Halves halves = Halves::none;
  bool cleared = false;  // induction: the running watches cleared at every step
};

// The program of an earlier build that runs a PM study's first half
// (pm_snapshot_writer built against that engine; empty: none).
inline std::string earlier_writer;

// Where a run in two halves writes its snapshot: this fraction of its
// finish, at the nearest step (an earlier build's writer: half way).
inline double snapshot_at = 0.5;
inline double snapshot_time(double finish, double step) { return std::round(snapshot_at * finish / step) * step; }

// The case model's hooks of `s` recording into `rec`.
inline void set_hooks(const Study& s, bool watched, Recorder& rec, double stop_after = -1.0,
                      bool cleared = false) {
  if (s.pm)
    set_pm_hooks(s, watched, rec, stop_after);
  else
    set_im_hooks(s, rec, stop_after, cleared);
}

// Runs the engine here, its console dialog answered by `answers`.
inline void run_engine(const std::string& answers) {
  static std::istringstream in;
  in.str(answers);
  std::cin.rdbuf(in.rdbuf());
  korva(false, false);
  std::cout.flush();
}

// Runs the job in this process (a child): standard output to log.txt, the
// case files in the working folder `dir`; never returns. A run in two
// halves records from the snapshot's time on as the whole run does.
[[noreturn]] inline void run_child(const Job& job, Outcome* o, const std::string& dir, double cpu_limit,
                                   const std::function<void()>& prepare) {
  const Study& s = *job.study;
  rlimit lim{static_cast<rlim_t>(cpu_limit), static_cast<rlim_t>(cpu_limit + 5)};
  setrlimit(RLIMIT_CPU, &lim);
  std::filesystem::current_path(dir);
  const int fd = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
  if (prepare) prepare();
  *o = Outcome{};
  o->low_w = 1e300;
  Recorder rec{o, &s, cpu_now()};
  if (s.pm)
    write_pm_case(s, job.step);
  else
    write_im_case(s, job.step);
  if (s.edit) s.edit();
  rec.from = snapshot_time(s.finish, job.step);
  if (job.halves != Halves::none) {
    const double half = rec.from;
    const std::string answers = snapshot_halves::first_answers("case.map", half);
    if (job.halves == Halves::earlier_build) std::ofstream("study.txt") << pm_study_text(s);
    const bool written = snapshot_halves::run_first_half(
        job.halves == Halves::earlier_build ? earlier_writer : "", {"study.txt", snapshot_halves::real(job.step)},
        answers, "first.txt", [&] {
          const int f = open("first.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
          dup2(f, 1);
          close(f);
          static Outcome first;
          static Recorder r{&first, &s, cpu_now()};
          set_hooks(s, job.watched, r, half);
          run_engine(answers);
        });
    if (!written) {
      // What ended the first half ends the run: its messages are the run's.
      std::ifstream first("first.txt");
      for (std::string l; std::getline(first, l);) std::cout << l << "\n";
      std::cout.flush();
      o->first_ended = 1;
      std::_Exit(1);
    }
    set_hooks(s, job.watched, rec);
    run_engine(snapshot_halves::restart_answers(s.finish - half));
  } else {
    set_hooks(s, job.watched, rec, -1.0, job.cleared);
    run_engine("0\n0\ncase.map\n1\n0\n0\n");
  }
  o->completed = 1;
  o->cpu = cpu_now() - rec.start_cpu;
  std::_Exit(0);
}

// The first error lines of a run's log (else its first lines naming an error).
inline std::string error_lines(const std::string& log) {
  std::ifstream f(log);
  std::string out, other;
  int n = 0, m = 0;
  for (std::string l; std::getline(f, l) && n < 2;)
    if (l.rfind(" ***ERROR** ", 0) == 0)
      out += (n++ ? " / " : "") + l.substr(12);
    else if (m < 2 && (l.find("rror") != std::string::npos || l.find("ERROR") != std::string::npos))
      other += (m++ ? " / " : "") + l;
  return out.empty() ? other : out;
}

// The first line of the induction machine's lasting-swing warning in a
// run's log (empty: none).
inline std::string swing_warning(const std::string& log) {
  std::ifstream f(log);
  std::string l;
  while (std::getline(f, l))
    if (l.starts_with(" ***WARN*** Speed swinging by ")) break;
  if (!f) l.clear();
  return l;
}

// The time a warning line names (", at t = T s"), or -1.
inline double named_time(const std::string& line) {
  const std::size_t at = line.find(", at t = ");
  return at == std::string::npos ? -1.0 : std::strtod(line.c_str() + at + 9, nullptr);
}

// Runs the jobs in at most `parallel` children at once.
inline std::vector<Outcome> run_jobs(const std::vector<Job>& jobs, int parallel, double cpu_limit = 120.0,
                                     const std::function<void()>& prepare = {},
                                     const std::function<void(std::size_t)>& done = {}) {
  std::vector<Outcome> out(jobs.size());
  if (jobs.empty()) return out;
  const std::size_t bytes = jobs.size() * sizeof(Outcome);
  void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    std::perror("mmap");
    std::exit(2);
  }
  Outcome* shared = static_cast<Outcome*>(mem);
  std::string tmpl = (std::filesystem::temp_directory_path() / "korva_msweep_XXXXXX").string();
  const std::filesystem::path root = mkdtemp(tmpl.data());
  std::map<pid_t, std::size_t> running;
  std::size_t next = 0, finished = 0;
  std::cout.flush();
  while (finished < jobs.size()) {
    while (next < jobs.size() && static_cast<int>(running.size()) < parallel) {
      const std::filesystem::path dir = root / std::to_string(next);
      std::filesystem::create_directory(dir);
      new (shared + next) Outcome{};
      const pid_t pid = fork();
      if (pid == 0) run_child(jobs[next], shared + next, dir, cpu_limit, prepare);
      running[pid] = next++;
    }
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid <= 0) break;
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    const std::size_t k = it->second;
    running.erase(it);
    Outcome o = shared[k];
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && o.completed) {
      o.status = 0;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
      o.status = 1;
    } else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
      o.status = 3;
    } else {
      o.status = 2;
    }
    const std::string log = (root / std::to_string(k) / "log.txt").string();
    const std::string msg = error_lines(log);
    std::snprintf(o.message, sizeof o.message, "%s", msg.c_str());
    const std::string warning = swing_warning(log);
    o.warned = warning.empty() ? 0 : 1;
    o.warned_at = named_time(warning);
    std::snprintf(o.warning, sizeof o.warning, "%s", warning.c_str());
    out[k] = o;
    ++finished;
    if (done) done(k);
  }
  munmap(mem, bytes);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return out;
}

}  // namespace machine_sweep
