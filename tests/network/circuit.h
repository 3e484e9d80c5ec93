// tests/network/circuit.h: a case set up directly in the engine arrays, the
// way the case reader leaves them, and run through the real run loop with
// the probe case model.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "network/solution.h"
#include "runctl/allocation.h"
#include "runctl/run.h"
#include "runctl/runloop.h"
#include "runctl/ss_matrices.h"
#include "runctl/storage_checks.h"
#include "state/assorc.h"
#include "state/branches.h"
#include "state/clvi.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/e_s5.h"
#include "state/e_warn.h"
#include "state/ideal.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/outppp.h"
#include "state/snpdat.h"
#include "state/storage.h"
#include "state/telmav3.h"
#include "support/probe_model.h"

namespace circuit {

struct Size {
  int nodes = 4;      // per subsystem
  int branches = 16;  // per subsystem
  int subsystems = 1;
  int stor = 200;     // e_s2::stor and the component stores
};

// Every engine array sized for the case, the network emptied, options at
// their defaults (interpolation, extrapolation, chatter detection and
// removal on).
inline void allocate(const Size& s) {
  deallocate_nd();
  deallocate_pf();
  int status = 0;
  e_s0::deallocate_ss(status);
  kv::reset_cursor_references();
  ndde::e_ndim.fill(0);
  ndde::nd.fill(0);
  ndde::use_subsysdim = false;
  auto& e = ndde::e_ndim;
  e[1] = s.nodes;
  e[2] = s.subsystems;
  e[15] = s.branches;
  e[19] = s.nodes * s.nodes + 1;
  e[10] = e[27] = e[28] = e[29] = e[30] = s.stor;
  e[61] = e[62] = e[63] = e[64] = s.stor;
  e[13] = 20;
  e[3] = 3;  // room for two transformers of three windings
  e[4] = 2;
  allocate_nd();
  e_s0::allocate_ssdim_array(ndde::nd[2], status);
  Array<int, 1> sizes;
  e_s0::allocate_ss_matrices(ndde::nd[2], sizes, status);

  int2::nmat = s.subsystems;
  e_s5::jset = 0;
  for (int ss = 1; ss <= ndde::nd[2]; ++ss) {
    int2::glvl(ss) = 0.001;
    ideal::gonmax(ss) = 1e8;
    options::interpss(ss) = options::xterpsrc(ss) = true;
    options::rmchatter(ss) = options::dtchatter(ss) = true;
  }
  assorc::input = "DATA";
  telmav3::guisoc = false;
  e_warn::comp_id1 = e_warn::comp_id2 = 0;
  snpdat::iiisnp = 0;
  outppp::outfil = outppp::snpfil = outppp::pplot = false;
  outppp::jplt = 0;
  outppp::pmin = -2.0;
  outppp::pmax = 2.0;
  // A case of its own, as in a new process: no title yet, plot header and
  // progress lines still to come.
  assorc::title.clear();
  outppp::reset_console_progress();
  ctrl::mmm = ctrl::nrun = 1;
  ctrl::multirun = ctrl::mrunctrl = false;
  ctrl::not2trace = false;
  ctrl::firstrun = true;
}

inline void set_options(bool interpolate, bool remove_chatter, bool extrapolate = true) {
  for (int ss = 1; ss <= int2::nmat; ++ss) {
    options::interpss(ss) = interpolate;
    options::rmchatter(ss) = remove_chatter;
    options::xterpsrc(ss) = extrapolate;
  }
}

// One branch line: type letters R, L, C (uF), E, S, D with their values in
// order, between two nodes of subsystem ss (0 = ground); stamped and
// numbered as the branch reader does at a time step of e_s1::delt.
inline int branch(int ss, int from, int to, const std::string& type,
                  std::vector<double> values) {
  const int k = ++int2::insb(ss);
  if (from > e_s0::mbus(ss)) e_s0::mbus(ss) = from;
  if (to > e_s0::mbus(ss)) e_s0::mbus(ss) = to;
  double r = 0, l = 0, c = 0, emf = 0;
  bool has_r = false, has_l = false, has_c = false, has_e = false, sw = false, defrd = false;
  std::size_t v = 0;
  for (char ch : type) {
    switch (ch) {
      case 'R': r = values.at(v++), has_r = true; break;
      case 'L': l = values.at(v++), has_l = true; break;
      case 'C': c = values.at(v++), has_c = true; break;
      case 'E': emf = values.at(v++), has_e = true; break;
      case 'S': sw = true; break;
      case 'D': sw = defrd = true; break;
      default: break;
    }
  }
  using namespace branches;
  ief(k, ss) = from;
  iet(k, ss) = to;
  resistor(k, ss) = has_r;
  inductor(k, ss) = has_l;
  capacitr(k, ss) = has_c;
  source(k, ss) = has_e;
  switch_(k, ss) = sw;
  defrdbr(k, ss) = defrd;
  const double dt = e_s1::delt;
  const double rl = has_l ? 2.0 * l / dt : 0.0;
  const double rc = has_c ? dt * 500000.0 / c : 0.0;
  g2l(k, ss) = std::abs(rl) > 1e-20 ? 1.0 / rl : 0.0;
  g2c(k, ss) = std::abs(rc) > 1e-20 ? 1.0 / rc : 0.0;
  const double z = r + rl + rc;
  const double y = std::abs(z) > 1e-20 ? 1.0 / z : 0.0;
  geq(k, ss) = geqd(k, ss) = geqon(k, ss) = geqof(k, ss) = y;
  rlg(k, ss) = y * rl;
  rcg(k, ss) = y * rc;
  rcl(k, ss) = y * rl * rc;
  rsc(k, ss) = y * rl * (r + rc);
  rsl(k, ss) = y * rc * (r + rl);
  ebr(k, ss) = ebrd(k, ss) = ebron(k, ss) = ebrof(k, ss) = emf;
  // Internal voltages from the initial node voltages.
  const double vb = (from ? e_s0::vdc(from, ss) : 0.0) - (to ? e_s0::vdc(to, ss) : 0.0);
  v12l(k, ss) = rlg(k, ss) * vb;
  v20l(k, ss) = rcg(k, ss) * vb;
  int1::xstor(k, ss) = 1.5;
  if (sw) brnsw(++nsw(ss), ss) = k;
  e_s0::FlagView filled;
  e_s0::assign_filled_ptr(ss, filled);
  e_s0::RealView gm;
  e_s0::assign_gm_ptr(ss, gm);
  if (from && to) filled(from, to) = filled(to, from) = true;
  if (!sw) {
    if (from && to) {
      gm(to, from) += y;
      gm(from, to) = gm(to, from);
    } else {
      gm(from + to, from + to) += y;
    }
  }
  return k;
}

// One sample of the output pass.
struct Sample {
  int iii;
  double time;
  double solved_to;          // int1::solution_time: the instant of the accepted state
  std::vector<double> v, i;  // node voltages and branch currents of subsystem 1
};

// Runs the case from time zero to fintim in steps of e_s1::delt with the
// probe model: `dyn` is its dynamics pass; the output pass copies node
// voltages and branch currents into output channels and records them.
inline std::vector<Sample> run(double fintim, std::function<void()> dyn) {
  std::vector<Sample> out;
  probe::reset_hooks();
  probe::hooks.dsdyn = std::move(dyn);
  probe::hooks.dsout = [&out] {
    Sample s{ctrl::iii, e_s1::time, int1::solution_time, {}, {}};
    const int n = e_s0::mbus(1), nb = int2::insb(1);
    for (int i = 1; i <= n; ++i) s.v.push_back(e_s0::vdc(i, 1));
    for (int k = 1; k <= nb; ++k) s.i.push_back(branches::cbr(k, 1));
    int ch = 0;
    for (double x : s.v)
      if (++ch <= e_s4::pgb.extent(1)) e_s4::pgb(ch) = x;
    for (double x : s.i)
      if (++ch <= e_s4::pgb.extent(1)) e_s4::pgb(ch) = x;
    out.push_back(std::move(s));
  };
  e_s1::fintim = fintim;
  e_s1::print = e_s1::delt;
  korva_initcom();
  int abort = 0;
  korva_runloop(false, abort);
  probe::reset_hooks();
  return out;
}

}  // namespace circuit
