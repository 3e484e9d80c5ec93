// tests/support/snapshot_halves.h: a study run in two halves through the
// engine's own snapshot, as the sweeps restart their studies. The first
// half runs from the case files, writes the snapshot "snapF" half way and
// runs in a process of its own (a fork of this one, or an earlier build's
// program); the restart from that snapshot then runs in this process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace snapshot_halves {

inline std::string real(double x) {
  char t[32];
  std::snprintf(t, sizeof t, "%.17G", x);
  return t;
}

// The console dialog's answers: a run from `map` that writes snapF at `half`.
inline std::string first_answers(const std::string& map, double half) {
  return "0\n1\n" + real(half) + "\nsnapF\n" + map + "\n1\n0\n0\n";
}

// ... and a run from snapF that goes on for `rest` s.
inline std::string restart_answers(double rest) { return "1\n0\n0\n1\n0\n0\nsnapF\n" + real(rest) + "\n"; }

// The snapshot's time: the step nearest half of `finish`.
inline double half_way(double finish, double step) {
  return std::round(0.5 * finish / step) * step;
}

// Runs the first half and waits for it: `program` with `args`, `answers` on
// its standard input (first_answers.txt) and its output in `log`; or, with
// no program, `here` in a fork of this process (which must not return).
// True when it exited 0.
inline bool run_first_half(const std::string& program, const std::vector<std::string>& args,
                           const std::string& answers, const std::string& log, const std::function<void()>& here) {
  if (!program.empty()) std::ofstream("first_answers.txt") << answers;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0 && !program.empty()) {
    if (!std::freopen("first_answers.txt", "r", stdin) || !std::freopen(log.c_str(), "w", stdout)) _exit(4);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(5);
  }
  if (pid == 0) {
    here();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace snapshot_halves
