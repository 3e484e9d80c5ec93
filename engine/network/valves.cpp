// engine/network/valves.cpp: power-electronic valves.
//
// A valve is a switch branch: ON it is RON in series with the source voltage
// EON = (ROFF - RON) Vf / ROFF, OFF it is ROFF, so that both characteristics
// meet at the forward voltage Vf and the extinction current Ix = Vf / ROFF.
// Once per step the model turns its gate input into an order and decides
// from the accepted state whether to fire, block, break down or recover;
// inside the step the network solution switches it at interpolated instants
// (kind 3: fire above Vf, kind -13: extinguish below Ix, kind 8: at the
// order instant).
#include "network/valves.h"

#include <cmath>
#include <iostream>

#include "base/format.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "components/access.h"
#include "hostlink/messages.h"
#include "network/solution.h"
#include "runctl/stores.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_warn.h"
#include "state/harmimp.h"
#include "state/ideal.h"
#include "state/int1.h"
#include "state/options.h"
#include "state/rt_config.h"
#include "state/storage.h"

namespace {

// Record size: integers, logicals, reals and model-store slots.
constexpr int kInts = 8, kLogicals = 2, kReals = 7, kModel = 25;

// Integer slots after the record index I.
constexpr int kLBase = 1, kFBase = 2, kSs = 4, kBr = 5, kOrder = 6, kSBase = 7;
// Logical slots after L.
constexpr int kConducted = 0, kRecovers = 1;
// Real slots after F.
constexpr int kSetUpAt = 0, kIx = 1, kVf = 2, kVfb = 3, kTx = 4, kOffset = 5, kMinusVrb = 6;
// Model-store slots after S.
constexpr int kSafetyCount = 1, kFireAt = 4, kIxCopy = 6, kVfCopy = 7, kOnAt = 10, kOffAt = 11,
              kOnIndicator = 14, kBlockAt = 15, kOrdered = 20, kForwardAt = 21, kLastV = 22,
              kOffToForward = 23, kFrozen = 24, kForwardToOn = 25;

struct Params {
  double ron, roff, vfb, vrb, vf, tx;
  bool recovers;
};

// The record's first slots at the present cursors, checked against the
// stores; the cursors are left where they were, korva_peswitch_dyn moves
// them past the record on every call.
struct Bases {
  int i, l, f, s;
};
Bases room_for_record() {
  const Bases b{storage::take_stori(kInts), storage::take_storl(kLogicals),
                storage::take_storf(kReals), e_s2::take_stor(kModel)};
  storage::nstori = b.i;
  storage::nstorl = b.l;
  storage::nstorf = b.f;
  e_s2::nexc = b.s;
  return b;
}

// Time zero: the switch branch, left OFF, and the record.
void set_up(int ss, int br, int d, const Params& p) {
  // A zero ROFF is refused by korva_initswbr; no division by it here. An
  // infinite ROFF takes the limit, the whole forward voltage.
  const double eon = p.roff == 0.0       ? 0.0
                     : std::isinf(p.roff) ? p.vf
                                          : (p.roff - p.ron) * p.vf / p.roff;
  korva_initswbr(ss, br, p.ron, p.roff, eon, 0.0, "PESWITCH");
  const double ix = p.vf / p.roff;
  const Bases b = room_for_record();
  using storage::stori, storage::storl, storage::storf;
  stori(b.i) = d + 10;
  stori(b.i + kLBase) = b.l;
  stori(b.i + kFBase) = b.f;
  stori(b.i + 3) = 0;
  stori(b.i + kSs) = ss;
  stori(b.i + kBr) = br;
  stori(b.i + kOrder) = 0;
  stori(b.i + kSBase) = b.s;
  storl(b.l + kConducted) = false;
  storl(b.l + kRecovers) = p.recovers;
  storf(b.f + kSetUpAt) = e_s1::time;
  storf(b.f + kIx) = ix;
  storf(b.f + kVf) = p.vf;
  storf(b.f + kVfb) = std::abs(p.vfb);
  storf(b.f + kTx) = p.tx;
  storf(b.f + kOffset) = 0.0;
  storf(b.f + kMinusVrb) = -std::abs(p.vrb);
  for (int k = 1; k <= kModel; ++k) e_s2::stor(b.s + k) = 0.0;
  e_s2::stor(b.s + kFireAt) = -2.0 * e_s1::delt;
  e_s2::stor(b.s + kBlockAt) = -2.0 * e_s1::delt;
  e_s2::stor(b.s + kIxCopy) = ix;
  e_s2::stor(b.s + kVfCopy) = p.vf;
  branches::thisbr(br, ss) = b.i;
  harmimp::branch_r(br, ss) = p.roff;
}

// One call of a working entry. `p` is read at time zero only; `ron` every call.
void valve_call(int ss, int br, double ron, int n, double offset, int& d, const Params& p) {
  if (e_s1::timezero) set_up(ss, br, d, p);
  // Checked on every call: a record restored from a snapshot is not set up here.
  const int rec = room_for_record().i;
  const int f = storage::stori(rec + kFBase), s = storage::stori(rec + kSBase);
  // The record's numbers, checked at time zero.
  ss = storage::stori(rec + kSs);
  br = storage::stori(rec + kBr);

  // Order: +1 fire, -1 block, anything else none.
  int g;
  if (n == 2) {
    g = -1;
    if (d < 1) d = 2;
  } else if (d == valve::diode) {
    g = 1;
    offset = 0.0;
  } else {
    g = n;
  }
  if (d > 1 && g != 1) g = -1;

  // Order instant.
  const double now = e_s1::time, dt = e_s1::delt;
  double t = 0.0;
  int flag = 0;
  if (offset > dt || offset <= 0.0) {
    const double fired = e_s2::stor(s + kFireAt), blocked = e_s2::stor(s + kBlockAt);
    if (fired > now - dt && fired < now) {
      t = fired, flag = 1, g = 1;
    } else if (blocked > now - dt && blocked < now) {
      t = blocked, flag = 1, g = -1;
    }
  } else {
    t = now - offset;
    flag = 1;
    if (g == 1) e_s2::stor(s + kFireAt) = t;
    if (g == -1) e_s2::stor(s + kBlockAt) = t;
  }

  storage::stori(rec + kOrder) = g;
  storage::storf(f + kOffset) = offset;
  storage::this_ = rec;
  korva_peswitch_dyn(t, flag);

  // ON indicator from the branch conductance.
  const double geq = branches::geq(br, ss), geqof = branches::geqof(br, ss);
  bool on;
  if (std::abs(ron) < 1.0 / ideal::gonmax(ss))
    on = geq < 0.5 * geqof;
  else
    on = geq > 0.5 * (geqof + branches::geqon(br, ss));
  e_s2::stor(s + kOnIndicator) = on ? 1.0 : 0.0;
}

void breakdown_warning(const char* text, int br, int ss) {
  korva_warn(e_warn::comp_id1, e_warn::comp_id2, 2, text);
  korva_warn(e_warn::comp_id1, e_warn::comp_id2, -1,
             "branch " + int2str(br) + " of subsystem " + int2str(ss));
}

}  // namespace

void korva_peswitch2(int ss, int br, double ron, double roff, int n, double offset, int& d,
                     int recovery, double vfb, double vrb, double vf, double tx) {
  valve_call(ss, br, ron, n, offset, d, {ron, roff, vfb, vrb, vf, tx, recovery != 0});
}

// The older entry names no recovery: a forward break-down is permanent, as
// for every valve whose recovery flag is off.
void korva_peswitch(int ss, int br, double ron, double roff, int n, double offset, int& d,
                    double vb, double vf, double tx) {
  valve_call(ss, br, ron, n, offset, d, {ron, roff, vb, vb, vf, tx, false});
}

void peswitch1_cfg(int d, int recovery, double ron, double roff, double vfb, double vrb,
                   double vf, double tx) {
  rt_config::rtcl(rt_config::take_rtcl(1)) = recovery != 0;
  rt_config::rtci(rt_config::take_rtci(1)) = d;
  const int f = rt_config::take_rtcf(6);
  const double values[6] = {ron, roff, vfb, vrb, vf, tx};
  for (int k = 0; k < 6; ++k) rt_config::rtcf(f + k) = values[k];
}

void peswitch1_exe(int ss, int br, int n, double offset) {
  const int l = rt_config::take_rtcl(1), i = rt_config::take_rtci(1), f = rt_config::take_rtcf(6);
  int d = rt_config::rtci(i);  // a blocked diode's change of type holds for this call only
  const double ron = rt_config::rtcf(f);
  Params p{ron, 0.0, 0.0, 0.0, 0.0, 0.0, false};
  if (e_s1::timezero)
    p = {ron,
         rt_config::rtcf(f + 1),
         rt_config::rtcf(f + 2),
         rt_config::rtcf(f + 3),
         rt_config::rtcf(f + 4),
         rt_config::rtcf(f + 5),
         rt_config::rtcl(l)};
  valve_call(ss, br, ron, n, offset, d, p);
}

void korva_peswitch_dyn(double t_order, int flag) {
  using storage::stori, storage::storl, storage::storf, e_s2::stor;
  const int rec = storage::this_;
  const int l = stori(rec + kLBase), f = stori(rec + kFBase), s = stori(rec + kSBase);
  storage::nstori = rec + kInts;
  storage::nstorl = l + kLogicals;
  storage::nstorf = f + kReals;
  e_s2::nexc = s + kModel;
  if (stor(s + kFrozen) > 0.5) return;  // permanent break-down

  const int ss = stori(rec + kSs), br = stori(rec + kBr), g = stori(rec + kOrder);
  const int d = stori(rec) - 10;
  const double ix = storf(f + kIx), vf = storf(f + kVf), vfb = storf(f + kVfb);
  const double tx = storf(f + kTx), minus_vrb = storf(f + kMinusVrb);
  const bool interp = options::interpss(ss);
  const double now = e_s1::time, dt = e_s1::delt;
  const double v = vbranch(ss, br), i = branches::cbr(br, ss);
  if (g != -1) stor(s + kOrdered) = 1.0;

  // Fraction of the previous step at which the solution switched the valve.
  const double x = int1::xstor(br, ss);
  int1::xstor(br, ss) = 1.5;

  // Forward voltage returning through Vf since the previous call.
  const double v_before = stor(s + kLastV);
  if (v > vf && v_before <= vf) {
    const double frac = std::abs(v_before - v) > 1e-20 ? (vf - v_before) / (v - v_before) : 0.0;
    stor(s + kForwardAt) = now - dt * (2.0 - frac);
    if (stor(s + kOffAt) <= stor(s + kForwardAt))
      stor(s + kOffToForward) = stor(s + kForwardAt) - stor(s + kOffAt);
  }
  const double us_since_off = (now - stor(s + kOffAt)) * 1e6;

  auto reverse_breakdown = [&] {
    korva_turnon(ss, br, 6, 0.0);
    stor(s + kFrozen) = 1.0;
    breakdown_warning("Reverse break down of PESwitch in ", br, ss);
    stor(s + kOnAt) = now - dt;
  };
  // Current below the extinction level while ON: off at once.
  auto safety_off = [&] {
    korva_turnoff(ss, br, 6, 0.0);
    if (!interp) {
      stor(s + kOffAt) = now;
    } else {
      stor(s + kOffAt) = now - dt;
      korva_safety_msg(stor(s + kSafetyCount), d, br, ss);
    }
  };
  // An order at the very start of the step would never be met by the
  // solution's instant test (strictly after the step start): it acts now.
  const bool order_inside = flag == 1 && interp && t_order > (ctrl::iii - 1) * dt;

  if (!branches::openbr(br, ss)) {
    storl(l + kConducted) = true;
    if (x <= 1.0) {
      stor(s + kOnAt) = now - dt * (2.0 - x);
      if (d == valve::diode) stor(s + kForwardAt) = stor(s + kOnAt);
    }
    int1::iorv(br, ss) = 6;
    if (g == -1) {
      if (i >= ix) {
        if (order_inside) {
          int1::iorv(br, ss) = 8;
          branches::swlevl(br, ss) = t_order;
        } else {
          korva_turnoff(ss, br, 6, 0.0);
          stor(s + kOffAt) = now;
        }
      } else {
        safety_off();
      }
    } else if (i < ix) {
      safety_off();
      if (g == 1) {
        int1::iorv(br, ss) = 3;
        branches::swlevl(br, ss) = vf;
      }
    } else if (interp) {
      int1::iorv(br, ss) = -13;
      branches::swlevl(br, ss) = ix;
    }
  } else {
    if (x <= 1.0) stor(s + kOffAt) = now - dt * (2.0 - x);
    int1::iorv(br, ss) = 6;
    if (g == 1) {
      if (v > vf) {
        if (order_inside) {
          int1::iorv(br, ss) = 8;
          branches::swlevl(br, ss) = t_order;
        } else {
          korva_turnon(ss, br, -13, ix);
          stor(s + kOnAt) = now;
        }
      } else if (v < minus_vrb) {
        reverse_breakdown();
      } else if (interp) {
        int1::iorv(br, ss) = 3;
        branches::swlevl(br, ss) = vf;
      }
    } else if (v > vfb) {
      korva_turnon(ss, br, 6, 0.0);
      breakdown_warning("Forward break down of PESwitch in ", br, ss);
      if (!storl(l + kRecovers)) {
        breakdown_warning("Permanent break down of PESwitch in ", br, ss);
        stor(s + kFrozen) = 1.0;
      }
    } else if (v > vf) {
      // Commutation failure: forward voltage back before the valve recovered.
      if (us_since_off < tx && storl(l + kConducted)) {
        korva_turnon(ss, br, -13, ix);
        stor(s + kOnAt) = now - dt;
      }
    } else if (v < minus_vrb) {
      reverse_breakdown();
    }
  }

  stor(s + kLastV) = v;
  if (stor(s + kOffAt) <= stor(s + kForwardAt))
    stor(s + kOffToForward) = stor(s + kForwardAt) - stor(s + kOffAt);
  if (stor(s + kForwardAt) <= stor(s + kOnAt))
    stor(s + kForwardToOn) = stor(s + kOnAt) - stor(s + kForwardAt);
}

std::string korva_switchname(int d) {
  static const char* const kNames[] = {"Diode:", "Thyristor", "GTO:", "IGBT:", "MOSFET:",
                                       "Transistor:"};
  return kv::pad(d >= 0 && d <= 5 ? kNames[d] : "PESwitch:", 12);
}

void korva_safety_msg(double& counter, int d, int br, int ss) {
  if (counter >= 2.0) return;  // two reports per valve and run
  counter += 1.0;
  const std::string name = korva_switchname(d);
  const bool multiple = counter >= 2.0;
  kv::fmt::write_record(std::cout,
                           multiple ? "(A12,'Safety off: SS# ',I2,'   Br# ',I4,' (Multiple)')"
                                    : "(A12,'Safety off: SS# ',I2,'   Br# ',I4)",
                           name, ss, br);
  const int id1 = e_warn::comp_id1, id2 = e_warn::comp_id2;
  korva_message(id1, id2, 0, 2, kv::rtrim(name) + " Safety turn off in branch " + int2str(br));
  korva_message(id1, id2, 0, -1,
                " of subsystem " + int2str(ss) + (multiple ? " [Multiple]" : ""));
}

void thyr25(int, int, int, double, double, int, double, double, double, double, double,
            double) {
  korva_migrate("THYR25");
}
