// tests/machines/pm_studies.h: permanent-magnet machine studies run in a
// child process each, so that a run the engine ends is measured too: where
// it ended, its largest terminal voltage, its torque and the most steady
// rises its interface watches held.
#pragma once

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "components/breakers.h"
#include "machine_cases.h"
#include "machines/interface_watch.h"
#include "machines/pm_machine.h"
#include "state/storage.h"

namespace pm_studies {

using namespace machine_cases;

enum class Form { data_file, pmmac1, pmmac2 };

inline const char* form_name(Form f) {
  return f == Form::data_file ? "pmmachine" : f == Form::pmmac1 ? "pmmac1" : "pmmac2";
}

// A study: the form (pmmac1 through 12.1 ohm, pmmac2 through 1 pu), its
// step and finish, the star load a phase (ohm), the speed against the
// time, and a fault to ground through `fault` ohm from 0 to `fault_end` on
// the phases `faulted` (0: none, 1: a, 3: all three).
struct Study {
  Form form;
  double step, finish;
  const char *a, *b, *c;
  std::function<double(double)> speed;
  double fault = 0.0, fault_end = 0.0, fault_start = 0.0;
  int faulted = 0;
};

struct Outcome {
  bool done = false;       // ran to its end
  double t = 0.0;          // the last step
  double v_peak = 0.0;     // largest terminal voltage (kV)
  double te = 0.0, te_peak = 0.0;  // torque at the end; largest
  int zero = 0, dq = 0;    // most steady rises the watches held in a row
  int dq_level = -1;       // the d/q level at which the most was reached
  std::string error;       // the first error line
};

// Runs `s` in a child process.
inline Outcome run_study(const Study& s) {
  struct Shared {
    bool done;
    double t, v_peak, te, te_peak;
    int zero, dq, dq_level;
  };
  auto* sh = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  *sh = Shared{false, 0.0, 0.0, 0.0, 0.0, 0, 0, -1};
  const std::string log = testsupport::make_temp_dir() + "out.txt";
  const bool faults = s.faulted > 0;
  const std::string map = faults ? "pm_fault3.map" : "pm.map", dta = faults ? "pm_fault3.dta" : "pm.dta";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    testio::TempDir dir;
    fixture_runs::copy_files(fixture_runs::folder("machines", "pm"));
    char step_text[40], finish_text[40];
    std::snprintf(step_text, sizeof step_text, "TIME_STEP = %.9g", s.step);
    std::snprintf(finish_text, sizeof finish_text, "FINISH_TIME = %.9g", s.finish);
    fixture_runs::replace_in(map, "TIME_STEP = 50E-6", step_text);
    fixture_runs::replace_in(map, "FINISH_TIME = 0.6", finish_text);
    fixture_runs::replace_in(dta, " 1 0 R  121 ", std::string(" 1 0 R  ") + s.a + " ");
    fixture_runs::replace_in(dta, " 2 0 R  121 ", std::string(" 2 0 R  ") + s.b + " ");
    fixture_runs::replace_in(dta, " 3 0 R  121 ", std::string(" 3 0 R  ") + s.c + " ");
    probe::hooks.dsdyn_begin = [&s] {
      const double m[] = {11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0};
      if (s.form == Form::pmmac1)
        pmmac1_cfg(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], 12.1, 1000.0, 1.0);
      if (s.form == Form::pmmac2)
        pmmac2_cfg(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], 1.0, 1000.0, 1.0,
                   0.0, 1.0);
    };
    static double id_old = 0.0, iq_old = 0.0;
    probe::hooks.dsdyn = [&s, sh, dta] {
      static const int nodes[3] = {1, 2, 3};
      const double t = e_s1::time, w = s.speed(t);
      for (int k = 0; k < s.faulted; ++k) {
        const bool on = t >= s.fault_start && t < s.fault_end;
        korva_breaker(1, 10 + k, s.fault, 1e8, on ? 0 : 1, on ? 1 : 0);
      }
      const int base = storage::nstorf;
      double te = 0.0;
      if (s.form == Form::pmmac1) pmmac1_exe(1, 7, 8, 9, 4, 5, 6, w, te);
      if (s.form == Form::pmmac2) {
        pmmac2_exe(1, 7, 8, 9, 4, 5, 6, 1, w, 0.0);
        te = storage::storf(base + 12);
      }
      if (s.form == Form::data_file) {
        if (e_s1::timezero) open_page_data(dta);
        pmmachine(1, nodes, 4, 5, 6, w, te);
        if (e_s1::timezero) korva_closefile();
      }
      const int x = base + (s.form == Form::data_file ? 21 : 4);
      const double id = storage::storf(x), iq = storage::storf(x + 1);
      const double d = std::abs(id_old * iq - id * iq_old);
      id_old = id;
      iq_old = iq;
      const auto held =
          kv::machines::held_chains(storage::storf(base + (s.form == Form::data_file ? 27 : 9)));
      sh->zero = std::max(sh->zero, held.zero);
      if (held.dq > sh->dq) {
        sh->dq = held.dq;
        sh->dq_level = d >= 0x1p-30 ? (std::ilogb(d) + 30) / 2 : -1;
      }
      sh->t = t;
      sh->te = te;
      sh->te_peak = std::max(sh->te_peak, std::abs(te));
      for (int i = 1; i <= 3; ++i) sh->v_peak = std::max(sh->v_peak, std::abs(e_s0::vdc(i, 1)));
    };
    fixture_runs::run_logged(fixture_runs::answers(map), log);
    sh->done = true;
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o;
  o.done = sh->done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  o.t = sh->t;
  o.v_peak = sh->v_peak;
  o.te = sh->te;
  o.te_peak = sh->te_peak;
  o.zero = sh->zero;
  o.dq = sh->dq;
  o.dq_level = sh->dq_level;
  munmap(sh, sizeof(Shared));
  const std::string out = testsupport::read_file(log);
  const std::size_t at = out.find(" ***ERROR** ");
  if (at != std::string::npos) o.error = out.substr(at, out.find('\n', at) - at);
  return o;
}

// Speeds: a ramp from rest to 1 pu over `ramp` s; 1 pu to `hold` s, then
// down over `down` s to `to` pu, held.
inline std::function<double(double)> ramp_up(double ramp) {
  return [ramp](double t) { return std::min(t / ramp, 1.0); };
}
inline std::function<double(double)> run_down(double hold, double down, double to) {
  return [=](double t) { return t < hold ? 1.0 : t < hold + down ? 1.0 - (1.0 - to) * (t - hold) / down : to; };
}

}  // namespace pm_studies
