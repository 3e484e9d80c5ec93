// engine/components/breakers.cpp: single-phase breakers, timed breaker and
// fault logic, three-phase faults.
#include "components/breakers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "base/format.h"
#include "components/access.h"
#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "network/solution.h"
#include "runctl/quit.h"
#include "state/branches.h"
#include "state/e_s1.h"
#include "state/e_warn.h"
#include "state/harmimp.h"
#include "state/ideal.h"
#include "state/int1.h"
#include "state/options.h"

using kv::fmt::write_free;

namespace {

// What sets the three breakers apart.
enum class Kind {
  plain,       // korva_breaker: no chop level, requests keep the level of the last switching
  chopping,    // korva_breaker1
  configured,  // e1pbrkr1_exe
};

// A run from a snapshot: the conductance of the state the breaker is not in
// follows the present data; the present one changes at the next switching.
void refresh_inactive(Kind kind, int ss, int br, double ron, double roff) {
  // With an ON resistance that is not below the OFF one, both stored conductances stay as they
  // are.
  if (ron >= roff) {
    if (kind == Kind::configured) {
      write_free(std::cout, "OFF resistance of switch must be larger than ON res.");
      write_free(std::cout, "Proceeding with original values.");
    } else {
      korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
                 "OFF resistance of switch must be larger than ON resistance, "
                 "Proceeding with original values.");
    }
    return;
  }
  // An ON resistance under 1/gonmax is stored as conductance 0 instead of 1/ron: with a gonmax of
  // 1e4, a ron of 1e-5 gives 0 and a ron of 0.01 gives 100.
  if (branches::openbr(br, ss))
    branches::geqon(br, ss) = 1.0 / ideal::gonmax(ss) > std::abs(ron) ? 0.0 : 1.0 / ron;
  else
    branches::geqof(br, ss) = 1.0 / roff;
}

// The order of the tests below is a priority: a request whose level has been reached, then the
// close command, then the immediate opening, then the size of the current.
void breaker_step(Kind kind, int ss, int br, double ron, double roff, double c, int open_now,
                  int close_cmd) {
  if (e_s1::timezero) {
    korva_initswbr(ss, br, ron, roff, 0.0, 0.0, "BREAKER");
  } else if (e_s1::firststep) {
    // A snapshot start: no set-up, but the numbers still address the tables.
    korva_testbrn("BREAKER", br, ss);
    if (kind != Kind::plain) refresh_inactive(kind, ss, std::abs(br), ron, roff);
  }
  // The set-up and check calls above receive br with its sign; the tables from here on are indexed
  // by the magnitude.
  const int b = std::abs(br);
  const double i = branches::cbr(b, ss);
  const double off_level = kind == Kind::plain ? 0.0 : c;
  int& request = int1::iorv(b, ss);
  // The old request has to be copied first, because the branches below overwrite it through the
  // reference.
  const int pending = request;
  int1::xstor(b, ss) = 1.5;

  if (branches::openbr(b, ss)) {
    request = 6;
    if (close_cmd == 1) korva_turnon(ss, b, 6, 0.0);
  } else if ((pending == 13 && i >= -c) || (pending == -13 && i <= c)) {
    // The current reached the level of the pending request while the
    // branch is still closed (always so without interpolation).
    if (kind == Kind::plain && options::interpss(ss))
      write_free(std::cout, "BREAKER:Safety turnoff at nodes:", branches::ief(b, ss),
                 branches::iet(b, ss), "ss:", ss);
    // Request -13 was left for a current above c and 13 for one below -c, so a one-sided test is
    // enough: with c = 0.1 and -13 pending, 0.05 opens the branch and so does a jump to -3. Since
    // this test precedes the close command, closing cannot withdraw a request already reached.
    korva_turnoff(ss, b, 6, off_level);
  } else if (close_cmd != 0) {
    // Here a non-zero command of whatever value holds the breaker closed, while an open one reacts
    // to 1 alone. A command of 2 therefore keeps a closed breaker closed but does not close an
    // open one.
    request = 6;  // stays closed; a pending opening is withdrawn
  } else if (open_now != 0) {
    korva_turnoff(ss, b, 6, off_level);
  } else if (i > c) {
    // The current is positive and must fall to c, hence the negative sign; the mirrored case below
    // waits for a rise to -c.
    request = -13;
    if (kind != Kind::plain) branches::swlevl(b, ss) = c;
  } else if (i < -c) {
    request = 13;
    if (kind != Kind::plain) branches::swlevl(b, ss) = -c;
  } else {
    // The current lies within -c to c, so no request is needed. For the plain kind c is 0, which
    // leaves just a current of exactly 0 here.
    korva_turnoff(ss, b, 6, off_level);
  }

  // The state is read again because a switching above may have changed it. The floor keeps a ron
  // of 0 from being reported as zero resistance.
  harmimp::branch_r(b, ss) = branches::openbr(b, ss) ? roff : std::max(ron, 1e-12);
}

// The six breakers of a fault: which the type closes.
struct FaultBreakers {
  bool ag, bg, cg, ab, bc, ca;
};

FaultBreakers fault_commands(int fault_on, int type) {
  // All flags false means a close command of 0 to the six breakers, which is an order to open and
  // not a neutral state; an unknown type ends the same way.
  if (fault_on != 1) return {};
  switch (type) {
    case 1: return {true, false, false, false, false, false};
    case 2: return {false, true, false, false, false, false};
    case 3: return {false, false, true, false, false, false};
    case 4: return {true, true, false, false, false, false};
    case 5: return {true, false, true, false, false, false};
    case 6: return {false, true, true, false, false, false};
    case 7: return {true, true, true, false, false, false};
    case 8: return {false, false, false, true, false, false};
    // Types 9 and 10 are not in field order: 9 closes C-A and 10 closes B-C.
    case 9: return {false, false, false, false, false, true};
    case 10: return {false, false, false, false, true, false};
    case 11: return {false, false, false, true, true, true};
    default: return {};
  }
}

// Calls one breaker per contact in the order A-ground, B-ground, C-ground,
// A-B, B-C, C-A.
template <class Breaker>
void drive_fault(int br_ab, int br_bc, int br_ca, int br_ag, int br_bg, int br_cg, int fault_on,
                 int type, Breaker&& breaker) {
  const FaultBreakers f = fault_commands(fault_on, type);
  breaker(br_ag, f.ag);
  breaker(br_bg, f.bg);
  breaker(br_cg, f.cg);
  breaker(br_ab, f.ab);
  breaker(br_bc, f.bc);
  breaker(br_ca, f.ca);
}

}  // namespace

void korva_breaker(int ss, int br, double ron, double roff, int open_now, int close_cmd) {
  breaker_step(Kind::plain, ss, br, ron, roff, 0.0, open_now, close_cmd);
}

// The chop level is taken by magnitude, so -0.1 and 0.1 give the same band around zero.
void korva_breaker1(int ss, int br, double ron, double roff, double chop, int open_now,
                    int close_cmd) {
  breaker_step(Kind::chopping, ss, br, ron, roff, std::abs(chop), open_now, close_cmd);
}

void e1pbrkr1_cfg(double ron, double roff, double chop) {
  if (ron >= roff)
    kv::component_error("BREAKER1", {"Open resistance must be greater than closed resistance"});
  // Only the chop level is stored; e1pbrkr1_exe receives the resistances again on each call.
  kv::rtcf_slots(1)[1] = std::abs(chop);
}

void e1pbrkr1_exe(int ss, int br, double ron, double roff, int open_now, int close_cmd) {
  const double c = kv::rtcf_slots(1)[1];
  breaker_step(Kind::configured, ss, br, ron, roff, c, open_now, close_cmd);
}

void korva_tbreak(double a, double b, int mode, int& out) {
  // The slot is taken before the times are checked, so the number of slots used does not depend on
  // the data.
  const kv::Slots s = kv::model_slots(1);  // s[1]: start of the present cycle
  if (a == b) {
    write_free(std::cout, "ERROR: Breaker on/off times are the same");
    korva_quit("TBREAK", 0);
  }
  const double t = e_s1::time;
  double& r = s[1];
  out = 0;
  if (mode == 1) {
    // On from a to b after the cycle start, with period b: a = 0.1 and b = 0.3 give on from 0.1 to
    // 0.3, then from 0.4 to 0.6.
    if (b > a) {
      if (t >= r + a) out = 1;
      if (t >= r + b) {
        out = 0;
        r += b;
      }
    } else {
      // On at the cycle start, off from b to a, with period a: a = 0.5 and b = 0.2 give off from
      // 0.2 to 0.5 and on again until 0.7.
      if (t < r + b) out = 1;
      if (t >= r + a) {
        out = 1;
        r += a;
      }
    }
  } else if (b > a) {
    out = a <= t && t < b ? 1 : 0;
  } else {
    // With a above b the output is on before b, off from b up to a, and on again from a.
    out = t < b || t >= a ? 1 : 0;
  }
}

void tbreak1(double a, double b, int mode, int& out) { korva_tbreak(a, b, mode, out); }

void korva_tfault(double a, double b, int mode, int& out) {
  if (a == b) {
    out = 0;
    // Equal times pass as "no fault" at time zero; the run is ended only if they are still equal
    // at a later step.
    if (e_s1::timezero) return;
    write_free(std::cout, "ERROR: Fault duration is zero");
    korva_quit("TFAULT", 0);
  }
  korva_tbreak(a, b, mode, out);
  // The inversion makes b the start and a the end of a single fault when a is larger: a = 0.6 and
  // b = 0.5 give 1 from 0.5 to 0.6.
  out = 1 - out;
}

void korva_3phfault(int ss, int br_ab, int br_bc, int br_ca, int br_ag, int br_bg, int br_cg,
                    double ron, double roff, int open_now, int fault_on, int type) {
  drive_fault(br_ab, br_bc, br_ca, br_ag, br_bg, br_cg, fault_on, type, [&](int br, bool close) {
    korva_breaker(ss, br, ron, roff, open_now, close ? 1 : 0);
  });
}

void korva_3phfault1(int ss, int br_ab, int br_bc, int br_ca, int br_ag, int br_bg, int br_cg,
                     int open_now, int fault_on, int type, double chop, double ron, double roff) {
  drive_fault(br_ab, br_bc, br_ca, br_ag, br_bg, br_cg, fault_on, type, [&](int br, bool close) {
    korva_breaker1(ss, br, ron, roff, chop, open_now, close ? 1 : 0);
  });
}

void e3phflt1_cfg(double roff, double chop) {
  const kv::Slots c = kv::rtcf_slots(2);
  c[1] = roff;
  c[2] = chop;
}

void e3phflt1_exe(int ss, int br_ab, int br_bc, int br_ca, int br_ag, int br_bg, int br_cg,
                  int open_now, int fault_on, int type, double ron) {
  const kv::Slots c = kv::rtcf_slots(2);
  const double roff = c[1], chop = c[2];
  // The ON resistance is held to 1% of the OFF value, which keeps ron below roff for a positive
  // roff: with roff = 1e6, a ron of 2e4 becomes 1e4.
  const double r_on = std::min(ron, 0.01 * roff);
  korva_3phfault1(ss, br_ab, br_bc, br_ca, br_ag, br_bg, br_cg, open_now, fault_on, type, chop,
                  r_on, roff);
}
