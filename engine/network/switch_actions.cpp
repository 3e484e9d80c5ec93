// engine/network/switch_actions.cpp: the state changes of switch branches
// and the switching pass of the solution driver.
//
// A switch has an ON and an OFF conductance and source voltage. Turning it
// on or off names the condition it is watched for next (int1::iorv with the
// level branches::swlevl) and marks the matrix for re-factorisation from the
// lowest row the branch touches.
#include <cmath>
#include <string>

#include "base/format.h"
#include "base/nint.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "components/access.h"
#include "hostlink/messages.h"
#include "network/solution.h"
#include "runctl/quit.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_s8.h"
#include "state/ideal.h"
#include "state/int1.h"
#include "state/rt_config.h"
#include "state/storage.h"
#include "state/temp1.h"

namespace {

std::string g23(double x) { return kv::rtrim(kv::fmt::format_record("(G23.16)", x)); }

void set_state(int ss, int br, bool open, int kind, double level) {
  branches::openbr(br, ss) = open;
  branches::geq(br, ss) = open ? branches::geqof(br, ss) : branches::geqon(br, ss);
  const double e = open ? branches::ebrof(br, ss) : branches::ebron(br, ss);
  branches::ebr(br, ss) = e;
  branches::ebrd(br, ss) = e;
  branches::source(br, ss) = std::abs(e) > 1e-20;
  int1::iorv(br, ss) = kind;
  branches::swlevl(br, ss) = level;
}

// Consecutive segment changes in alternating directions count up in
// magnitude (signed by the last direction); two in one direction restart it.
void count_alternation(int br, int direction) {
  int& c = temp1::icnt(br);
  if (direction <= 0)
    c = c < 0 ? 0 : -c - 1;
  else
    c = c < 0 ? 1 - c : 0;
}

void arrester_message(int br, int ss, const std::string& what) {
  korva_message(0, 0, 0, 3, "Arrester in branch " + int2str(br) + " of subsystem ");
  korva_message(0, 0, 0, 0, int2str(ss) + what);
  korva_message(0, 0, 0, -1, "at time " + g23(int1::solution_time));
}

// Kind 5: the arrester moves one segment in the direction interpol found
// (kept in ebron) and stays ON in the new segment.
void arrester_segment_change(int ss, int br) {
  const int g = kv::nint(branches::ebron(br, ss));
  count_alternation(br, g);
  const int count = std::abs(temp1::icnt(br));
  if (count == 5) arrester_message(br, ss, " had excessive switching in one time step ");
  if (count >= 10) {
    temp1::consid(br) = false;
    arrester_message(br, ss, " reached maximum number of switching in one time step ");
  }
  const int e = kv::nint(branches::ebrof(br, ss));
  const int b = kv::nint(branches::geqof(br, ss));
  const double level = g + branches::swlevl(br, ss);
  const int k = kv::nint(std::abs(level)) + 1;
  branches::geqon(br, ss) = e_s2::stor(b + k);
  const double intercept = e_s2::stor(b + e + k);
  branches::ebron(br, ss) = vbranch(ss, br) < 0.0 ? intercept : -intercept;
  korva_turnon(ss, br, 5, level);
}

// Kind 15: segment change in the configuration table; the conductance
// follows the segment's inductance, less the companion branch's.
void table_segment_change(int ss, int br, double dtfrac) {
  const int q = -branches::thisbr(br, ss);
  const int t = rt_config::rtci(q), e = rt_config::rtci(q + 1), g = rt_config::rtci(q + 3);
  count_alternation(br, g);
  if (std::abs(temp1::icnt(br)) == 10) temp1::consid(br) = false;
  const int s = rt_config::rtci(q + 2) + g;
  if (s == 0)
    branches::geq(br, ss) = 0.0;
  else
    branches::geq(br, ss) = 0.5 * e_s1::delt / rt_config::rtcf(t + e + std::abs(s) + 1) -
                            branches::geq(rt_config::rtci(q + 4), ss);
  rt_config::rtci(q + 2) = s;
  rt_config::rtcf(t + 3 * e + 1) = ctrl::iii + dtfrac;
  setmxinv(ss, branches::ief(br, ss), branches::iet(br, ss));
}

// Type codes 10..19: a valve with a switching budget per step.
void valve_switch(int ss, int br) {
  const int rec = branches::thisbr(br, ss);
  if (--temp1::icnt(br) < 1) {
    temp1::consid(br) = false;
    korva_message(0, 0, 0, 2, "Power Electronic Switch in branch " + int2str(br) + " of subsystem ");
    korva_message(0, 0, 0, -1,
                  int2str(ss) + " reached maximum number of switching in one time step.");
  }
  const int f = storage::stori(rec + 2), s = storage::stori(rec + 7);
  if (!branches::openbr(br, ss)) {
    e_s2::stor(s + 11) = int1::solution_time;
    const bool diode = storage::stori(rec) == 10;
    // A diode waits to conduct again above its forward voltage; the others
    // wait for their model's firing.
    korva_turnoff(ss, br, diode ? 3 : 6, storage::storf(f + 2));
  } else {
    e_s2::stor(s + 10) = int1::solution_time;
    korva_turnon(ss, br, -13, storage::storf(f + 1));
  }
}

}  // namespace

void setmxinv(int ss, int a, int b) {
  const int k = a == 0 ? b : b == 0 ? a : (a < b ? a : b);
  if (k < e_s8::mxinv(ss)) e_s8::mxinv(ss) = k;
}

void korva_turnon(int ss, int br, int kind, double level) {
  set_state(ss, br, false, kind, level);
  if (branches::geqon(br, ss) == 0.0) branches::idealbr(br, ss) = true;
  setmxinv(ss, branches::ief(br, ss), branches::iet(br, ss));
}

void korva_turnoff(int ss, int br, int kind, double level) {
  set_state(ss, br, true, kind, level);
  branches::idealbr(br, ss) = false;
  setmxinv(ss, branches::ief(br, ss), branches::iet(br, ss));
}

void korva_initswbr(int ss, int br, double ron, double roff, double eon, double eoff,
                    const std::string& name) {
  korva_testbrn(name, br, ss);
  korva_testswa(name, br, ss);
  const std::string head =
      "OFF resistance of switch in branch " + int2str(br) + " of subsystem ";
  if (roff <= ron) {
    korva_message(0, 0, 2, 2, head);
    korva_message(0, 0, 2, -1, int2str(ss) + " must be larger than the ON resistance.");
    korva_quit(name, 0);
  }
  const double rmin = 1.0 / ideal::gonmax(ss);
  if (roff < rmin) {
    korva_message(0, 0, 2, 2, head);
    korva_message(0, 0, 2, -1,
                  int2str(ss) + " must be larger than the ideal branch threshold " + g23(rmin));
    korva_quit(name, 0);
  }
  branches::geqof(br, ss) = 1.0 / roff;
  branches::ebron(br, ss) = -eon;
  branches::ebrof(br, ss) = -eoff;
  branches::swlevl(br, ss) = 0.0;
  int1::xstor(br, ss) = 1.5;
  branches::idealbr(br, ss) = false;
  korva_turnoff(ss, br, 6, 0.0);
  if (std::abs(ron) < rmin) {
    branches::geqon(br, ss) = 0.0;
    e_s0::idealss(ss) = true;
  } else {
    branches::geqon(br, ss) = 1.0 / ron;
  }
}

void switchbr(int ss, double dtfrac) {
  const int nsw = branches::nsw(ss);
  for (int i = 1; i <= nsw; ++i) {
    const int br = branches::brnsw(i, ss);
    if (dtfrac < int1::xstor(br, ss) || !temp1::consid(br)) {
      int1::xstor(br, ss) = 1.5;
      continue;
    }
    const int kind = std::abs(int1::iorv(br, ss));
    const int rec = branches::thisbr(br, ss);
    const int type = rec > 0 ? storage::stori(rec) : -1;
    if (kind == 5)
      arrester_segment_change(ss, br);
    else if (kind == 15)
      table_segment_change(ss, br, dtfrac);
    else if (type >= 10 && type <= 19)
      valve_switch(ss, br);
    else if (branches::openbr(br, ss))
      korva_turnon(ss, br, 6, 0.0);
    else
      korva_turnoff(ss, br, 6, 0.0);
  }
}
