// engine/network/intsolvi.cpp: the network solution of one time step.
//
// Each subsystem is solved from its accepted state one full step ahead. When
// a switch's condition is met inside that interval the state is moved to the
// earliest such instant, the switches act, the network is solved again at
// that instant with the new conductances, and the solution goes on from
// there, so that the step still ends exactly at ctrl::iii * e_s1::delt.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "hostlink/messages.h"
#include "lines/lines.h"
#include "network/branch_lists.h"
#include "network/finite_state.h"
#include "network/solution.h"
#include "runctl/quit.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s5.h"
#include "state/e_s5tap.h"
#include "state/e_s8.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/int4.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/storage.h"
#include "state/temp1.h"
#include "state/umec.h"
#include "transformers/transformers.h"

namespace kv::network {
namespace {

// The lists of one subsystem with the state they were made from: the kind
// flags of its branches and its switch list. They are made again only when
// that state differs (a source set up in a dynamics pass, a switch given an
// EMF, a new run, a restart from a snapshot), which a byte compare of the
// flags finds for little more than the cost of reading them.
struct KeptKinds {
  BranchKinds lists;
  bool made = false;
  int branches = 0;
  std::vector<char> defrd, source, ind, cap;  // the flags of each branch
  std::vector<int> switches;
};

// By subsystem; held through pointers, so that lists handed out stay put
// while those of another subsystem are made.
std::vector<std::unique_ptr<KeptKinds>> kept;
int step_ss = 0;

std::vector<char> is_switch;

bool same_flags(const std::vector<char>& kept_flags, const bool* now, int nb) {
  return nb == 0 || std::memcmp(kept_flags.data(), now, static_cast<std::size_t>(nb)) == 0;
}

void keep_flags(std::vector<char>& kept_flags, const bool* now, int nb) {
  kept_flags.resize(static_cast<std::size_t>(nb));
  if (nb > 0) std::memcpy(kept_flags.data(), now, static_cast<std::size_t>(nb));
}

// is_switch[k] set for the switches of ss; a switch list naming a branch
// the subsystem does not have ends the run.
void mark_switches(int ss, int nb) {
  is_switch.assign(static_cast<std::size_t>(std::max(nb, 0)) + 1, 0);
  for (int m = 1, nsw = branches::nsw(ss); m <= nsw; ++m) {
    const int k = branches::brnsw(m, ss);
    if (k < 1 || k > nb) korva_quit("BRANCH KINDS", 0);
    is_switch[static_cast<std::size_t>(k)] = 1;
  }
}

void list_kinds(int ss, BranchKinds& lists) {
  const int nb = int2::insb(ss);
  const bool* defrd = branches::defrdbr.slice(ss) - 1;
  const bool* source = branches::source.slice(ss) - 1;
  const bool* ind = branches::inductor.slice(ss) - 1;
  const bool* cap = branches::capacitr.slice(ss) - 1;
  mark_switches(ss, nb);
  lists.rlc.clear();
  lists.inductors.clear();
  lists.capacitors.clear();
  lists.current_sources.clear();
  lists.injecting.clear();
  for (int k = 1; k <= nb; ++k) {
    if (defrd[k]) {
      lists.current_sources.push_back(k);
      lists.injecting.push_back(k);
      continue;
    }
    if (source[k] || is_switch[k]) lists.injecting.push_back(k);
    if (!(ind[k] || cap[k])) continue;
    lists.rlc.push_back(k);
    if (ind[k]) lists.inductors.push_back(k);
    if (cap[k]) lists.capacitors.push_back(k);
  }
}

// The lists of ss, made again when their deciding state changed.
const BranchKinds& current_kinds(int ss) {
  if (ss < 1) korva_quit("BRANCH KINDS", 0);
  if (kept.size() <= static_cast<std::size_t>(ss)) kept.resize(static_cast<std::size_t>(ss) + 1);
  auto& slot = kept[static_cast<std::size_t>(ss)];
  if (!slot) slot = std::make_unique<KeptKinds>();
  KeptKinds& k = *slot;
  const int nb = std::max(int2::insb(ss), 0);
  const int nsw = std::max(branches::nsw(ss), 0);
  // Slices only of what the subsystem has: a case without switches may
  // leave the switch list unsized.
  const bool* defrd = nb > 0 ? branches::defrdbr.slice(ss) : nullptr;
  const bool* source = nb > 0 ? branches::source.slice(ss) : nullptr;
  const bool* ind = nb > 0 ? branches::inductor.slice(ss) : nullptr;
  const bool* cap = nb > 0 ? branches::capacitr.slice(ss) : nullptr;
  const int* sw = nsw > 0 ? branches::brnsw.slice(ss) : nullptr;
  if (k.made && k.branches == nb && static_cast<std::size_t>(nsw) == k.switches.size() &&
      same_flags(k.defrd, defrd, nb) && same_flags(k.source, source, nb) &&
      same_flags(k.ind, ind, nb) && same_flags(k.cap, cap, nb) &&
      std::equal(k.switches.begin(), k.switches.end(), sw))
    return k.lists;
  list_kinds(ss, k.lists);
  k.branches = nb;
  keep_flags(k.defrd, defrd, nb);
  keep_flags(k.source, source, nb);
  keep_flags(k.ind, ind, nb);
  keep_flags(k.cap, cap, nb);
  k.switches.assign(sw, sw + nsw);
  k.made = true;
  return k.lists;
}

// By branch: the switch acted at the instant of the accepted state of the
// subsystem being solved (acted_ss).
std::vector<char> acted;
int acted_ss = 0;

}  // namespace

bool switched_at_reached(int br) {
  return acted_ss != 0 && br >= 0 && static_cast<std::size_t>(br) < acted.size() &&
         acted[static_cast<std::size_t>(br)] != 0;
}

void list_branch_kinds(int ss) {
  current_kinds(ss);
  step_ss = ss;
}

void drop_branch_kinds() { step_ss = 0; }

const BranchKinds& branch_kinds(int ss) {
  if (step_ss == ss) return kept[static_cast<std::size_t>(ss)]->lists;
  return current_kinds(ss);
}

// Outside a step made now, reading no R-L-C kinds (a caller may have sized
// only the source and switch flags).
const std::vector<int>& injecting_branches(int ss) {
  if (step_ss == ss) return kept[static_cast<std::size_t>(ss)]->lists.injecting;
  static std::vector<int> list;
  const int nb = int2::insb(ss);
  const bool* defrd = branches::defrdbr.slice(ss) - 1;
  const bool* source = branches::source.slice(ss) - 1;
  mark_switches(ss, nb);
  list.clear();
  for (int k = 1; k <= nb; ++k)
    if (defrd[k] || source[k] || is_switch[k]) list.push_back(k);
  return list;
}

}  // namespace kv::network

namespace {

constexpr double kNoEvent = 1.5;
// The fraction a switch that acted at the very end of a step keeps there,
// so that the next step knows it switched at its start.
constexpr double kActedAtEnd = 1.0;

// The branches of a subsystem that belong to a component record, kept with
// the record links they were found from and found again when those differ
// (the links are set at the start of a run).
struct KeptOwners {
  std::vector<int> thisbr, owned;
};
std::vector<KeptOwners> kept_owners;

const std::vector<int>& owned_branches(int ss, const int* thisbr, int nb) {
  if (kept_owners.size() <= static_cast<std::size_t>(ss))
    kept_owners.resize(static_cast<std::size_t>(ss) + 1);
  KeptOwners& k = kept_owners[static_cast<std::size_t>(ss)];
  const std::size_t n = static_cast<std::size_t>(std::max(nb, 0));
  if (k.thisbr.size() == n &&
      (n == 0 || std::memcmp(k.thisbr.data(), thisbr + 1, n * sizeof(int)) == 0))
    return k.owned;
  k.thisbr.assign(thisbr + 1, thisbr + 1 + n);
  k.owned.clear();
  for (int b = 1; b <= nb; ++b)
    if (thisbr[b] > 0) k.owned.push_back(b);
  return k.owned;
}

// EMFs held over a copy, reused from step to step.
std::vector<std::pair<int, double>>& held_emfs() {
  static std::vector<std::pair<int, double>> held;
  return held;
}

// Nodes that carry model injections; only these are compared and copied.
void list_injection_nodes(int ss) {
  const int n = e_s0::mbus(ss);
  int count = 0;
  for (int i = 1; i <= n; ++i) {
    const double c = e_s0::ccin(i, ss), g = e_s0::ggin(i, ss);
    int4::ccind(i, ss) = c;
    int4::ggind(i, ss) = g;
    if (std::abs(g) > 1e-20 || std::abs(c) > 1e-20 || e_s0::enabccin(i, ss))
      int2::ll(++count, ss) = i;
  }
  int2::nmb(ss) = count;
}

// Changed ground conductances lower the first row to re-factorise.
void injection_changes(int ss) {
  const int nl = int2::nmb(ss);
  int& mx = e_s8::mxinv(ss);
  for (int k = 1; k <= nl; ++k) {
    const int i = int2::ll(k, ss);
    const double before = int4::ggind(i, ss);
    const bool changed = std::abs(before - e_s0::ggin(i, ss)) > 1e-10 * std::abs(before);
    int4::gginchange(i) = changed;
    if (changed && i < mx) mx = i;
  }
}

// Every switch is considered afresh, with a new switching budget; those
// that acted at the end of the previous step are noted as acted at the
// start of this one.
void switch_pass(int ss) {
  const int nb = int2::insb(ss);
  bool* geqchange = branches::geqchange.data() - 1;
  for (int k = 1; k <= nb; ++k) geqchange[k] = false;
  // Only the switches' entries are read, and each is set below.
  if (kv::network::acted.size() <= static_cast<std::size_t>(std::max(nb, 0)))
    kv::network::acted.resize(static_cast<std::size_t>(std::max(nb, 0)) + 1, 0);
  kv::network::acted_ss = ss;
  const bool interp = options::interpss(ss);
  const int nsw = branches::nsw(ss);
  for (int m = 1; m <= nsw; ++m) {
    const int j = branches::brnsw(m, ss);
    kv::network::acted[static_cast<std::size_t>(j)] = int1::xstor(j, ss) == kActedAtEnd;
    int1::xstor(j, ss) = kNoEvent;
    const int a = std::abs(int1::iorv(j, ss));
    temp1::consid(j) = interp && a != 0 && a != 6;
    temp1::icnt(j) = (a == 5 || a == 15) ? 0 : 10;
    const double before = branches::geqd(j, ss);
    geqchange[j] = std::abs(before - branches::geq(j, ss)) > 1e-10 * std::abs(before);
  }
}

void drop_events(int ss) {
  const int nsw = branches::nsw(ss);
  for (int m = 1; m <= nsw; ++m) int1::xstor(branches::brnsw(m, ss), ss) = kNoEvent;
}

// The switches that acted at the instant reached: those switchbr left with
// their fraction (the others it set to no event). Added to those that
// acted there before; forget_acted when the state moves on.
void note_acted(int ss) {
  const int nsw = branches::nsw(ss);
  for (int m = 1; m <= nsw; ++m) {
    const int j = branches::brnsw(m, ss);
    if (int1::xstor(j, ss) <= 1.0) kv::network::acted[static_cast<std::size_t>(j)] = 1;
  }
}
void forget_acted(int ss) {
  const int nsw = branches::nsw(ss);
  for (int m = 1; m <= nsw; ++m)
    kv::network::acted[static_cast<std::size_t>(branches::brnsw(m, ss))] = 0;
}

void solve_subsystem(int ss) {
  kv::network::list_branch_kinds(ss);
  e_s1::onstep = true;
  const double start = (ctrl::iii - 1) * e_s1::delt;
  int1::solution_time = start;

  injection_changes(ss);
  switch_pass(ss);

  // With interpolation a changed matrix is first solved again at the start
  // of the step, before the history of the step is formed. At time zero
  // there is no solution to repeat: the history comes from the initial
  // state first, which keeps the initial voltages and currents of the case.
  bool aftersw =
      !e_s1::timezero && e_s8::mxinv(ss) <= e_s0::mbus(ss) && options::interpss(ss);
  bool atstart = aftersw;
  itriang(ss);

  double reached = 0.0, dtfrac = 0.0, dtsw = 0.0;
  bool substep = false;
  std::uint64_t marks = 0;  // of the state taken last
  if (!aftersw) history(ss);

  for (;;) {
    if (!options::rmchatter(ss)) temp1::stabck(ss) = false;
    buildca(ss, reached, substep, aftersw, atstart);
    slvnew(ss, reached, substep, aftersw, atstart);
    interpol(ss, reached, dtfrac, dtsw, atstart, aftersw);

    bool half = false, atend = false;
    substep = true;
    if (aftersw) {
      // An event of a re-solution, at fraction 1 too, acts at its instant.
      if (dtfrac <= 1.0) dtfrac = std::min(dtsw, 1.0);
    } else {
      // Chatter removal: stop at half a step when nothing happens before it.
      if (temp1::stabck(ss) && dtsw > 0.5001 && reached < 0.5) {
        dtfrac = dtsw = 0.5;
        half = true;
        temp1::stabck(ss) = false;
      }
      // An event at the very end of the step switches there: the next step
      // would find its quantity already past the level or its instant
      // already gone.
      if (reached + dtfrac < 1.0 || dtfrac <= 1.0 - reached) {
        dtfrac = dtsw;
        if (reached + dtfrac >= 1.0) dtfrac = 1.0 - reached;
      } else {
        atend = true;
        if (reached > 0.0) {
          dtfrac = 1.0 - reached;
          drop_events(ss);  // found beyond the end of the step
        } else {
          substep = false;  // the step is accepted from one plain solution
          dtfrac = 1.0;
        }
      }
    }
    const bool settled = aftersw && dtfrac > 1.0;  // no further event at the instant
    const double takefrac = settled ? 1.0 : dtfrac;
    if (!aftersw) int1::solution_time = start + (reached + takefrac) * e_s1::delt;
    marks = incalcvi(ss, reached, takefrac, atend, substep, atstart, aftersw);

    if (!settled) {
      if (atend) break;
      if (!aftersw) {
        reached += dtfrac;
        forget_acted(ss);
      }
      e_s1::onstep = false;
      if (half) {
        temp1::stabck(ss) = false;
      } else {
        // Switching at the new instant, then a solution at that instant.
        aftersw = true;
        switchbr(ss, dtfrac);
        note_acted(ss);
        itriang(ss);
        continue;
      }
    }
    aftersw = false;
    atstart = false;
    history(ss);
  }
  // The accepted state of the step: a value that is not finite ends the run
  // here, before the output pass can see it. The states taken inside the
  // step are not tested: only this one reaches the outputs, and a bad value
  // inside the step either carries into it (through the state move and the
  // history currents) or has been replaced by a re-solution at its instant.
  kv::network::check_step_end(ss, marks);
  // Switches that acted at the end of the step keep that fraction into the
  // next one.
  if (reached == 1.0) {
    const int nsw = branches::nsw(ss);
    for (int m = 1; m <= nsw; ++m) {
      const int j = branches::brnsw(m, ss);
      if (kv::network::acted[static_cast<std::size_t>(j)]) int1::xstor(j, ss) = kActedAtEnd;
    }
  }
  finishup(ss);
  kv::network::drop_branch_kinds();
  kv::network::acted_ss = 0;
}

}  // namespace

void intsolvi() {
  if (e_s1::timezero)
    for (int ss = 1; ss <= int2::nmat; ++ss) list_injection_nodes(ss);
  if (ndde::e_ndim[58] > 0) dsldyn();
  for (int ss = 1; ss <= int2::nmat; ++ss) solve_subsystem(ss);
  dslout();
}

void history(int ss) {
  dsmdyn(ss);
  const int* ief = branches::ief.slice(ss) - 1;
  const int* iet = branches::iet.slice(ss) - 1;
  const bool* ind = branches::inductor.slice(ss) - 1;
  const bool* cap = branches::capacitr.slice(ss) - 1;
  const double* cbr = branches::cbr.slice(ss) - 1;
  const double* v12l = branches::v12l.slice(ss) - 1;
  const double* v20l = branches::v20l.slice(ss) - 1;
  const double* g2l = branches::g2l.slice(ss) - 1;
  const double* g2c = branches::g2c.slice(ss) - 1;
  const double* rlg = branches::rlg.slice(ss) - 1;
  const double* rcg = branches::rcg.slice(ss) - 1;
  double* ccl = branches::ccl.slice(ss) - 1;
  double* ccld = branches::ccld.slice(ss) - 1;
  double* ccc = branches::ccc.slice(ss) - 1;
  double* cccd = branches::cccd.slice(ss) - 1;
  double* ccbr = branches::ccbr.slice(ss) - 1;
  double* ccbrd = branches::ccbrd.slice(ss) - 1;
  double* ccgm = e_s0::ccgm.slice(ss) - 1;
  // Current sources and branches without inductance or capacitance keep
  // their history current.
  auto update = [&](int k) {
    const double i = cbr[k];
    double h = 0.0;
    if (ind[k]) {
      ccld[k] = ccl[k];
      ccl[k] = i + v12l[k] * g2l[k];
      h = ccl[k] * rlg[k];
    }
    if (cap[k]) {
      cccd[k] = ccc[k];
      ccc[k] = -i - v20l[k] * g2c[k];
      h += ccc[k] * rcg[k];
    }
    ccbrd[k] = ccbr[k];
    ccbr[k] = h;
    if (iet[k] != 0) ccgm[iet[k]] -= h;
    if (ief[k] != 0) ccgm[ief[k]] += h;
  };
  for (int k : kv::network::branch_kinds(ss).rlc) update(k);
}

void finishup(int ss) {
  const int n = e_s0::mbus(ss);
  const double* ccli = e_s0::ccli.slice(ss);
  std::copy(ccli, ccli + n, int4::cclid.slice(ss));

  const int nb = int2::insb(ss);
  const int* thisbr = branches::thisbr.slice(ss) - 1;
  const double* ebr = branches::ebr.slice(ss) - 1;
  double* ebrd = branches::ebrd.slice(ss) - 1;
  const double* ccbr = branches::ccbr.slice(ss) - 1;
  double* ccbrd = branches::ccbrd.slice(ss) - 1;
  const double* geq = branches::geq.slice(ss) - 1;
  double* geqd = branches::geqd.slice(ss) - 1;
  bool* geqchange = branches::geqchange.data() - 1;
  std::copy(ccbr + 1, ccbr + nb + 1, ccbrd + 1);
  std::copy(geq + 1, geq + nb + 1, geqd + 1);
  std::fill(geqchange + 1, geqchange + nb + 1, false);
  // An extrapolated AC source keeps the EMF of its accepted state: its
  // previous EMF is held over the copy of the others.
  if (options::xterpsrc(ss)) {
    auto& held = held_emfs();
    held.clear();
    for (int k : owned_branches(ss, thisbr, nb))
      if (storage::stori(thisbr[k]) == 101) held.push_back({k, ebrd[k]});
    std::copy(ebr + 1, ebr + nb + 1, ebrd + 1);
    for (const auto& [k, e] : held) ebrd[k] = e;
  } else {
    std::copy(ebr + 1, ebr + nb + 1, ebrd + 1);
  }
  if (nb > 0) storage::this_ = thisbr[nb];

  const int nl = int2::nmb(ss);
  for (int k = 1; k <= nl; ++k) {
    const int i = int2::ll(k, ss);
    int4::ccind(i, ss) = e_s0::ccin(i, ss);
    int4::ggind(i, ss) = e_s0::ggin(i, ss);
  }

  if (e_s5::numt(ss) < 1) return;
  int count = 0;
  for (int k = 1; k <= e_s5::jset; ++k) {
    if (std::abs(e_s5tap::tss(k)) != ss) continue;
    if (++count > e_s5::numt(ss)) {
      korva_message(0, 0, 2, 2, "Error duing solution of transformers. ");
      korva_message(0, 0, 2, -1, "Transformer Subsystem Numbers are mis-aligned");
      korva_quit("FINISHUP", 0);
    }
    const int nw = e_s5::msiz(k);
    for (int w = 1; w <= nw; ++w) {
      e_s5::ccmcd(w, k) = e_s5::ccmc(w, k);
      e_s0::cdctro(w, k) = e_s0::cdctr(w, k) + umec::fininjs(w, k);
    }
  }
}
