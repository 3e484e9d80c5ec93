// engine/network/interpol.cpp: switching instants inside a step, and the move
// of a subsystem's state to a chosen fraction of the step.
//
// Between the accepted state (e_s0::vdc, branches::cbr) and the new solution
// (spcial::vdcnew) every quantity is taken to change linearly; a switch's
// condition is met where its voltage or current crosses its level.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/nint.h"
#include "components/access.h"
#include "hostlink/messages.h"
#include "network/branch_lists.h"
#include "network/finite_state.h"
#include "network/solution.h"
#include "runctl/quit.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_s5.h"
#include "state/e_s5tap.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/options.h"
#include "state/rt_config.h"
#include "state/spcial.h"
#include "state/storage.h"
#include "state/temp1.h"
#include "state/umec.h"

namespace {

constexpr double kNoEvent = 1.5;
constexpr double kTol = 1e-10;
constexpr double kMinFrac = 0.0001;
// An event found this little beyond the end of the step is at the end: the
// state the step ends with has already reached it, or so nearly that the
// next step could not see it again.
constexpr double kEndTol = 1e-9;

int sgn(double x) { return x < 0.0 ? -1 : 1; }

// Old and new quantities of one switch branch.
struct Sample {
  double v_old, v_new, i_old, i_new;
};

// Kind 5: the new voltage leaves the arrester's present segment. The
// direction of the change goes to ebron for the switch action.
double arrester_event(int ss, int br, double old_v, double new_v) {
  const int e = kv::nint(branches::ebrof(br, ss));
  const int base = kv::nint(branches::geqof(br, ss));
  const int s0 = kv::nint(branches::swlevl(br, ss));
  const int n = base + 2 * e;
  auto b = [n](int k) { return e_s2::stor(n + k); };
  double r = kNoEvent;
  int g = 0;
  double hi, lo;
  if (s0 != 0) {
    hi = b(std::abs(s0) + 2);
    lo = b(std::abs(s0) + 1);
    if (s0 < 0) hi = -hi, lo = -lo;
  } else {
    hi = b(2);
    lo = -b(2);
  }
  auto segment = [&](double v) {
    const double m = std::abs(v);
    int j = e - 1;
    for (int k = 1; k <= e; ++k)
      if (b(k) <= m && m < b(k + 1)) {
        j = k - 1;
        break;
      }
    return j * sgn(v);
  };
  int j = segment(old_v);
  if (j != s0 && (std::abs(old_v - hi) < kTol || std::abs(old_v - lo) < kTol)) j = s0;
  const int k = segment(new_v);
  if (std::abs(new_v - hi) >= kTol && std::abs(new_v - lo) >= kTol && k != j) {
    const int f = sgn(old_v);
    double outer, inner;
    if (j != 0) {
      outer = f * b(std::abs(j) + 2);
      inner = f * b(std::abs(j) + 1);
    } else {
      outer = b(2);
      inner = -b(2);
    }
    double bound;
    if (j == 0) {
      g = k > 0 ? 1 : -1;
      bound = k > 0 ? outer : inner;
    } else if (k > j) {
      g = 1;
      bound = f == 1 ? outer : inner;
    } else {
      g = -1;
      bound = f == 1 ? inner : outer;
    }
    r = korva_interpx(old_v, new_v, bound);
  }
  branches::ebron(br, ss) = g;
  return r;
}

// Kind 15: the summed current of the switch and its companion branch leaves
// the present segment of the configuration table.
double table_event(int ss, int br, double reached, bool atstart, bool aftersw, double i_old,
                   double i_new) {
  const int q = -branches::thisbr(br, ss);
  const int t = rt_config::rtci(q), e = rt_config::rtci(q + 1);
  const int comp = rt_config::rtci(q + 4);
  const double old_i = i_old + branches::cbr(comp, ss);
  const double new_i = i_new + korva_ivdcnew(ss, comp, reached, atstart, aftersw);
  auto bp = [t](int k) { return rt_config::rtcf(t + k); };
  const int f = sgn(old_i);
  double r = kNoEvent;
  int g = 0;
  const int p = rt_config::rtci(q + 2);
  double hi = bp(std::abs(p) + 1), lo = bp(std::abs(p));
  if (std::abs(p) == e - 1) hi = lo * 1e6;
  if (p < 0) hi = -hi, lo = -lo;
  const int j = p;
  const double m = std::abs(new_i);
  int k = e - 1;
  for (int s = 0; s <= e - 1; ++s)
    if (bp(s) <= m && m < bp(s + 1)) {
      k = s;
      break;
    }
  k *= sgn(new_i);
  const double tol = 0.01 * bp(1);
  if (std::abs(new_i - hi) >= tol && std::abs(new_i - lo) >= tol && k != j) {
    double outer, inner;
    if (j != 0) {
      outer = f * bp(std::abs(j) + 1);
      inner = f * bp(std::abs(j));
    } else {
      outer = bp(1);
      inner = -bp(1);
    }
    double bound;
    if (j == 0) {
      g = k > j ? 1 : -1;
      bound = k > 0 ? outer : inner;
    } else if (k > j) {
      g = 1;
      bound = f == 1 ? outer : inner;
    } else {
      g = -1;
      bound = f == 1 ? inner : outer;
    }
    r = korva_interpx(old_i, new_i, bound);
  }
  // Beyond the last segment there is nowhere to go.
  if (g * p == e - 1) {
    g = 0;
    r = kNoEvent;
  }
  // A reversal right after a change is suppressed.
  if (r < 0.001 && (ctrl::iii + reached) - bp(3 * e + 1) < 0.001 && g == -rt_config::rtci(q + 3)) {
    g = 0;
    r = kNoEvent;
  }
  rt_config::rtci(q + 3) = g;
  return r;
}

bool is_current_kind(int kind) {
  const int a = std::abs(kind);
  return a == 2 || a == 13 || a == 15;
}


// Event fractions of a watched quantity x between the last solution and the
// new one; `none` when the condition is not met. A quantity already past its
// level switches at once (fraction 0).
//
// A crossing is seen only while the quantity is on its old side of the
// level: one that changes by less than the tolerance in the step gets
// fraction 1, and when that lies beyond the end of the step (`rest`, the
// part of the step still to go; 0 or less when the end does not matter) but
// the crossing itself does not, it is put at the end of the step. A switch
// that acted at the instant of the old state (`switched`) and is exactly at
// its level there has met the crossing it switched on: not a new one.
double crossing(double x_old, double x_new, double level, double none, double rest,
                bool switched) {
  if (!((x_old <= level && x_new > level) || (x_old >= level && x_new < level))) return none;
  if (switched && x_old == level) return none;
  const double r = korva_interpx(x_old, x_new, level);
  if (r > rest && rest > 0.0 && std::abs(x_old - x_new) <= kTol &&
      (x_old - level) / (x_old - x_new) <= rest)
    return rest;
  return r;
}
double rising(double x_old, double x_new, double level, double none) {
  if (!(x_new > level + kTol)) return none;
  return x_old <= level + kTol ? korva_interpx(x_old, x_new, level) : 0.0;
}
double falling(double x_old, double x_new, double level, double none) {
  if (!(x_new < level - kTol)) return none;
  return x_old >= level - kTol ? korva_interpx(x_old, x_new, level) : 0.0;
}

}  // namespace

double korva_interpx(double old_value, double new_value, double level) {
  double r = 1.0;
  if (std::abs(old_value - new_value) > kTol) r = (old_value - level) / (old_value - new_value);
  if (r <= 0.0) return 0.0;
  if (r >= 1.0) return 1.0;
  return r;
}

void interpol(int ss, double reached, double& dtfrac, double& dtsw, bool atstart, bool aftersw) {
  dtfrac = kNoEvent;
  // Part of the step still to go from the accepted state; a re-solution at
  // the instant reached looks at no time ahead.
  const double rest = aftersw ? 0.0 : 1.0 - reached;
  const int nsw = branches::nsw(ss);
  // idlcur finds the new currents of all ideal branches at once, from
  // nothing this loop changes: once for every ideal switch watched by its
  // current.
  bool ideal_found = false;
  for (int m = 1; m <= nsw; ++m) {
    const int br = branches::brnsw(m, ss);
    if (!temp1::consid(br)) continue;
    int1::xstor(br, ss) = kNoEvent;
    double r = kNoEvent;
    bool due = false;  // an order timed within this step
    const int kind = int1::iorv(br, ss);
    const double level = branches::swlevl(br, ss);
    const int f = branches::ief(br, ss), t = branches::iet(br, ss);
    const double v_old =
        (f != 0 ? e_s0::vdc(f, ss) : 0.0) - (t != 0 ? e_s0::vdc(t, ss) : 0.0);
    const double v_new = korva_vvdcnew(f, t);
    const double i_old = branches::cbr(br, ss);
    double i_new = 0.0;
    if (is_current_kind(kind)) {
      if (branches::idealbr(br, ss)) {
        if (ideal_found) {
          i_new = spcial::cbrnew(br);
        } else {
          idlcur(ss, 1.0, br, i_new, false, aftersw);
          ideal_found = e_s0::idealss(ss);  // else idlcur found nothing
        }
      } else {
        i_new = korva_ivdcnew(ss, br, reached, atstart, aftersw);
      }
    }
    switch (kind) {
      case 2:
      case -2:
        r = crossing(i_old, i_new, level, r, rest, kv::network::switched_at_reached(br));
        break;
      case 13:
        r = rising(i_old, i_new, level, r);
        break;
      case -13:
        r = falling(i_old, i_new, level, r);
        break;
      case 10:
      case -10:
        r = crossing(v_old, v_new, level, r, rest, kv::network::switched_at_reached(br));
        break;
      case 3:
        r = rising(v_old, v_new, level, r);
        break;
      case -3:
        r = falling(v_old, v_new, level, r);
        break;
      case 4:
        r = rising(std::abs(v_old), std::abs(v_new), std::abs(level), r);
        break;
      case 8:
      case -8:
        if (!aftersw && level > int1::solution_time && level <= e_s1::time) {
          r = (level - int1::solution_time) / e_s1::delt;
          due = true;
        }
        break;
      case 5:
      case -5:
        r = arrester_event(ss, br, v_old, v_new);
        break;
      case 15:
      case -15:
        r = table_event(ss, br, reached, atstart, aftersw, i_old, i_new);
        break;
      default:
        break;
    }
    const bool inside = r <= rest;  // before the raise to the minimum fraction
    if (r < kMinFrac) r = kMinFrac;
    // An order at or before the end of the step is due in it, whatever the
    // rounding of its fraction or the little left of the step; so is an
    // event inside the step that the minimum fraction carries beyond its end.
    if (r > rest && (due || r <= rest + kEndTol || (inside && rest > 0.0))) r = rest;
    if (r < dtfrac) dtfrac = r;
    int1::xstor(br, ss) = r;
  }

  // Events within 0.0001 of the earliest are taken together.
  dtsw = dtfrac;
  for (int m = 1; m <= nsw; ++m) {
    const int br = branches::brnsw(m, ss);
    if (!temp1::consid(br)) continue;
    const double x = int1::xstor(br, ss);
    if (x < dtfrac + kMinFrac && x > dtsw) dtsw = x;
  }
  if (dtsw > 1.0) dtsw = kNoEvent;
}

namespace {

void mis_aligned(const char* routine, const char* first) {
  korva_message(0, 0, 2, 2, first);
  korva_message(0, 0, 2, -1, "Transformer Subsystem Numbers are mis-aligned");
  korva_quit(routine, 0);
}

// Winding currents of the subsystem's transformers from the new voltages.
void move_transformers(int ss, double takefrac, bool substep, bool atstart, bool aftersw) {
  int count = 0;
  for (int j = 1; j <= e_s5::jset; ++j) {
    if (std::abs(e_s5tap::tss(j)) != ss) continue;
    if (++count > e_s5::numt(ss)) mis_aligned("INCALCVI", "Error during solution of transformers. ");
    const int nw = e_s5::msiz(j);
    const bool umec_core = e_s5::nummag(j) == 1;
    for (int a = 1; a <= nw; ++a) {
      double sum = 0.0;
      for (int b = 1; b <= nw; ++b) {
        sum += e_s5::hm(a, b, j) * korva_vvdcnew(e_s5::mcb(b, j), e_s5::ncb(b, j));
        if (b == a) sum += atstart ? e_s5::ccmcd(a, j) : e_s5::ccmc(a, j);
      }
      double& cur = e_s0::cdctr(a, j);
      if (!substep) {
        cur = sum;
        continue;
      }
      cur += takefrac * (sum - cur);
      if (aftersw) continue;
      e_s5::ccmc(a, j) = e_s5::ccmcd(a, j) + takefrac * (e_s5::ccmc(a, j) - e_s5::ccmcd(a, j));
      if (umec_core) {
        umec::fininjs(a, j) =
            umec::fininjsd(a, j) + takefrac * (umec::fininjs(a, j) - umec::fininjsd(a, j));
        const double v = umec::dvoltd(a, j) + takefrac * (umec::dvolt(a, j) - umec::dvoltd(a, j));
        umec::dvolt(a, j) = v;
        umec::dvoltd(a, j) = v;
      }
    }
    if (!aftersw && umec_core)
      for (int c = 1; c <= 23; ++c)
        umec::dphi(c, j) = umec::dphid(c, j) + takefrac * (umec::dphi(c, j) - umec::dphid(c, j));
  }
}

// Arrester energy: 1000 times the mean current times the mean voltage over
// the time since the last update, accumulated in the arrester's record.
void arrester_energy(int ss, int br) {
  const int rec = branches::thisbr(br, ss);
  if (rec <= 0) return;
  const int p = storage::stori(rec + 1);
  const int x = kv::nint(e_s2::stor(p + 1));
  double& last = e_s2::stor(p + 2);
  const double now = int1::solution_time;
  if (now < last) last = now;
  if (kv::nint(e_s2::stor(p + 3)) == 1) {
    const double dte = now - last;
    const double vb = vbranch(ss, br);
    const double i = branches::cbr(br, ss);
    e_s2::stor(x) += 250.0 * dte * std::abs((e_s2::stor(x - 2) + i) * (e_s2::stor(x - 1) + vb));
    e_s2::stor(x - 2) = i;
    e_s2::stor(x - 1) = vb;
  }
  last = now;
}

// Branch currents, history currents and internal R-L-C voltages of one
// subsystem moved to takefrac of the way to the new solution.
struct BranchMove {
  int ss = 0;
  double reached = 0, takefrac = 1;
  bool atstart = false, aftersw = false, substep = false, extrap = false;
  bool any_ideal = false;        // has_ideal_branch
  bool whole = false;            // the new values are taken over, the history terms stay
  const double* vnew = nullptr;  // new node voltages, 1-based
  double* out = nullptr;         // where the branch currents go, 1-based
  bool direct = false;           // out takes the new currents unmoved
};

// Work vectors of the state move, grown, never shrunk: the new node
// voltages with ground (0 V) at index 0, and the voltage (EMF included) and
// the current of every branch in the new solution.
struct MoveWork {
  std::vector<double> node, volt, cur;
};

MoveWork& move_work(int n, int nb) {
  static MoveWork w;
  const std::size_t nodes = static_cast<std::size_t>(n) + 1, brs = static_cast<std::size_t>(nb) + 1;
  if (w.node.size() < nodes) w.node.resize(nodes);
  if (w.volt.size() < brs) {
    w.volt.resize(brs);
    w.cur.resize(brs);
  }
  return w;
}

// EMF of a source branch as the state move takes it. An extrapolated AC
// source first keeps its EMF at the accepted state.
double move_emf(const BranchMove& m, int k) {
  const int ss = m.ss;
  const int rec = branches::thisbr(k, ss);
  const bool src101 = rec > 0 && storage::stori(rec) == 101;
  if (!m.atstart && !m.aftersw && src101 && m.extrap) {
    double& ebrd = branches::ebrd(k, ss);
    const double ebr = branches::ebr(k, ss);
    ebrd = m.substep ? kv::network::part_way(ebrd, ebr, m.takefrac) : ebr;
  }
  return korva_gete(k, ss, m.aftersw, src101, m.substep, false, m.atstart, m.reached);
}

// A subsystem has ideal branches when it is marked so, or when a switch
// was turned on with a zero ON conductance.
bool has_ideal_branch(int ss) {
  if (e_s0::idealss(ss)) return true;
  const int nsw = branches::nsw(ss);
  for (int m = 1; m <= nsw; ++m)
    if (branches::idealbr(branches::brnsw(m, ss), ss)) return true;
  return false;
}

// Each pass runs over few arrays with the rare kinds (sources, current
// sources, ideal branches) out of the way, so that most passes are plain
// array arithmetic. Returns the finite marks of the currents written to
// m.out, except with m.direct (the chatter pass marks those it takes) or
// with ideal branches (marked after idlcur).
std::uint64_t move_branches(const BranchMove& m, int n, int nb) {
  const int ss = m.ss;
  const double tf = m.takefrac;
  const kv::network::BranchKinds& kinds = kv::network::branch_kinds(ss);
  const bool any_ideal = m.any_ideal;
  const bool* ideal = branches::idealbr.slice(ss) - 1;
  MoveWork& work = move_work(n, nb);
  double* vz = work.node.data();
  double* vb = work.volt.data();
  double* inew = work.cur.data();

  // Branch voltages of the new solution.
  vz[0] = 0.0;
  std::copy(m.vnew + 1, m.vnew + n + 1, vz + 1);
  {
    const int* ief = branches::ief.slice(ss) - 1;
    const int* iet = branches::iet.slice(ss) - 1;
    const bool* source = branches::source.slice(ss) - 1;
    // Without an EMF the sum is still formed: it turns a difference of -0 into +0.
    for (int k = 1; k <= nb; ++k) vb[k] = vz[ief[k]] - vz[iet[k]] + 0.0;
    for (int k : kinds.injecting)
      if (source[k]) vb[k] = vz[ief[k]] - vz[iet[k]] + move_emf(m, k);
  }

  // Branch currents of the new solution (ideal branches take theirs from
  // idlcur); the history current korva_geti gives is ccbr except at the
  // start of a step and for current sources.
  const double* geq = branches::geq.slice(ss) - 1;
  double* ccbr = branches::ccbr.slice(ss) - 1;
  if (m.atstart) {
    for (int k = 1; k <= nb; ++k)
      inew[k] = geq[k] * vb[k] + korva_geti(k, ss, m.aftersw, m.substep, true, m.reached);
  } else {
    for (int k = 1; k <= nb; ++k) inew[k] = geq[k] * vb[k] + ccbr[k];
    for (int k : kinds.current_sources)
      inew[k] = geq[k] * vb[k] + korva_geti(k, ss, m.aftersw, m.substep, false, m.reached);
  }
  double* out = m.out;
  const bool take = m.whole || m.direct || !m.substep;
  std::uint64_t marks = 0;
  if (!any_ideal) {
    if (take && m.direct) {
      std::copy(inew + 1, inew + nb + 1, out + 1);
    } else if (take) {
      marks = kv::network::copy_marked(inew, out, nb);
    } else {
      for (int k = 1; k <= nb; ++k) {
        out[k] += tf * (inew[k] - out[k]);
        marks |= kv::network::finite_mark(out[k]);
      }
    }
  } else {
    // Marked with the ideal branches' currents, after idlcur.
    for (int k = 1; k <= nb; ++k)
      if (!ideal[k]) out[k] = take ? inew[k] : out[k] + tf * (inew[k] - out[k]);
  }

  // History currents, current sources excepted, between the runs of which
  // the pass is plain.
  if (!m.whole && !m.aftersw) {
    const double* ccbrd = branches::ccbrd.slice(ss) - 1;
    auto move_history = [&](int first, int last) {
      if (!any_ideal) {
        for (int k = first; k <= last; ++k) ccbr[k] = ccbrd[k] + tf * (ccbr[k] - ccbrd[k]);
      } else {
        for (int k = first; k <= last; ++k)
          if (!ideal[k]) ccbr[k] = ccbrd[k] + tf * (ccbr[k] - ccbrd[k]);
      }
    };
    int first = 1;
    for (int k : kinds.current_sources) {
      move_history(first, k - 1);
      first = k + 1;
    }
    move_history(first, nb);
  }

  // Only switches are watched by a kind; kind 5 carries an energy record.
  const int nsw = branches::nsw(ss);
  for (int j = 1; j <= nsw; ++j) {
    const int k = branches::brnsw(j, ss);
    if (int1::iorv(k, ss) == 5 && !ideal[k]) arrester_energy(ss, k);
  }

  // Internal voltages of the R-L-C branches, the inductor parts first: with
  // both parts, the capacitor's uses the inductor history just moved.
  double* ccl = branches::ccl.slice(ss) - 1;
  double* ccc = branches::ccc.slice(ss) - 1;
  const double* ccld = branches::ccld.slice(ss) - 1;
  const double* cccd = branches::cccd.slice(ss) - 1;
  const double* rcl = branches::rcl.slice(ss) - 1;
  const double* rlg = branches::rlg.slice(ss) - 1;
  const double* rsc = branches::rsc.slice(ss) - 1;
  const double* rcg = branches::rcg.slice(ss) - 1;
  const double* rsl = branches::rsl.slice(ss) - 1;
  double* v12l = branches::v12l.slice(ss) - 1;
  double* v20l = branches::v20l.slice(ss) - 1;
  if (m.whole) {
    for (int k : kinds.inductors)
      if (!(any_ideal && ideal[k])) v12l[k] = ccc[k] * rcl[k] + rlg[k] * vb[k] - ccl[k] * rsc[k];
    for (int k : kinds.capacitors)
      if (!(any_ideal && ideal[k])) v20l[k] = ccl[k] * rcl[k] + rcg[k] * vb[k] - ccc[k] * rsl[k];
    return marks;
  }
  const bool move = m.substep, history = !m.aftersw;
  for (int k : kinds.inductors) {
    if (any_ideal && ideal[k]) continue;
    const double x = ccc[k] * rcl[k] + rlg[k] * vb[k] - ccl[k] * rsc[k];
    v12l[k] = move ? v12l[k] + tf * (x - v12l[k]) : x;
    if (history) ccl[k] = ccld[k] + tf * (ccl[k] - ccld[k]);
  }
  for (int k : kinds.capacitors) {
    if (any_ideal && ideal[k]) continue;
    const double y = ccl[k] * rcl[k] + rcg[k] * vb[k] - ccc[k] * rsl[k];
    v20l[k] = move ? v20l[k] + tf * (y - v20l[k]) : y;
    if (history) ccc[k] = cccd[k] + tf * (ccc[k] - cccd[k]);
  }
  return marks;
}

}  // namespace

std::uint64_t incalcvi(int ss, double reached, double takefrac, bool atend, bool substep,
                       bool atstart, bool aftersw) {
  const int n = e_s0::mbus(ss);
  const bool chatter = atend && options::dtchatter(ss);

  // Taken whole (as by every sub-step that ends a step in one solution),
  // the new values replace the old ones and the history terms stay; the
  // chatter pass then takes them over as it compares. Every pass that
  // writes a node voltage or a branch current also marks it.
  const bool whole = takefrac == 1.0;
  double* vdc = e_s0::vdc.slice(ss) - 1;
  const double* vnew = spcial::vdcnew.data() - 1;
  std::uint64_t marks = 0;
  if (whole || !substep) {
    if (chatter)
      marks = chatdt_taking(ss, 1);
    else
      marks = kv::network::copy_marked(vnew, vdc, n);
  } else {
    if (chatter) chatdt(ss, 1);
    for (int i = 1; i <= n; ++i) {
      vdc[i] += takefrac * (vnew[i] - vdc[i]);
      marks |= kv::network::finite_mark(vdc[i]);
    }
    if (!aftersw) {
      double* ccgm = e_s0::ccgm.slice(ss) - 1;
      const double* ccgmd = e_s0::ccgmd.slice(ss) - 1;
      for (int i = 1; i <= n; ++i) ccgm[i] = ccgmd[i] + takefrac * (ccgm[i] - ccgmd[i]);
    }
  }

  const int nb = int2::insb(ss);
  const bool any_ideal = has_ideal_branch(ss);
  BranchMove m;
  m.ss = ss;
  m.any_ideal = any_ideal;
  m.reached = reached;
  m.takefrac = takefrac;
  m.atstart = atstart;
  m.aftersw = aftersw;
  m.substep = substep;
  m.extrap = options::xterpsrc(ss);
  m.vnew = vnew;
  m.out = chatter ? spcial::cbrnew.data() - 1 : branches::cbr.slice(ss) - 1;
  m.direct = chatter;
  m.whole = whole;
  marks |= move_branches(m, n, nb);

  double* cbr = nb > 0 ? branches::cbr.slice(ss) - 1 : nullptr;
  // Currents that no pass marked are marked at the end in one pass: with
  // ideal branches, whose currents come from idlcur.
  bool mark_currents = any_ideal;
  if (chatter && whole && !e_s0::idealss(ss)) {
    marks |= chatdt_taking(ss, 2);  // no ideal branch to leave out
  } else if (chatter) {
    chatdt(ss, 2);
    const bool* ideal = branches::idealbr.slice(ss) - 1;
    const double* cbrnew = spcial::cbrnew.data() - 1;
    if (substep && !any_ideal) {
      for (int k = 1; k <= nb; ++k) {
        cbr[k] += takefrac * (cbrnew[k] - cbr[k]);
        marks |= kv::network::finite_mark(cbr[k]);
      }
    } else {
      for (int k = 1; k <= nb; ++k) {
        if (ideal[k]) continue;
        cbr[k] = (whole || !substep) ? cbrnew[k] : cbr[k] + takefrac * (cbrnew[k] - cbr[k]);
      }
      mark_currents = true;
    }
  }

  if (e_s5::numt(ss) > 0) move_transformers(ss, takefrac, substep, atstart, aftersw);

  double unused = 0.0;
  idlcur(ss, takefrac, 0, unused, atend, aftersw);
  // The state of a switching at the very end of the step (the solution
  // that reached it, and those repeated there): the ideal-branch currents
  // are the new ones themselves, as the other values taken whole, so that
  // moving them all the way cannot cancel a tiny one to exactly its level.
  if (e_s0::idealss(ss) && takefrac == 1.0 && substep && (!aftersw || reached == 1.0)) {
    const bool* ideal = branches::idealbr.slice(ss) - 1;
    const double* cbrnew = spcial::cbrnew.data() - 1;
    for (int k = 1; k <= nb; ++k)
      if (ideal[k]) cbr[k] = cbrnew[k];
  }

  if (atend && mark_currents) marks |= kv::network::finite_marks(cbr, nb);
  return marks;
}

void inchck(double& frac, double gain, double a_old, double a_new, double b_old, double b_new,
            double level) {
  const double d = (a_old + frac * (a_new - a_old)) - (b_old + frac * (b_new - b_old));
  const bool falling = a_old - b_old > a_new - b_new;
  if ((falling && d > level) || (!falling && level > d)) frac += 2.0 * gain * (d - level);
  if (frac < kMinFrac) frac = kMinFrac;
}
