// tests/network/network_fixture.h: a subsystem set up by hand (no case
// files): arrays sized from a few dimensions, branches stamped the way the
// branch reader and the time-zero completion leave them.
#pragma once

#include <vector>

#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/clvi.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s8.h"
#include "state/ideal.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/int4.h"
#include "state/lufact.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/sparse.h"
#include "state/spcial.h"
#include "state/storage.h"
#include "state/rt_config.h"
#include "state/temp1.h"
#include "state/temp3.h"

namespace nettest {

template <class T, int R, class... N>
void fresh(Array<T, R>& a, N... n) {
  a.release();
  a.allocate(n...);
  a.clear();
}

// Every array the solver touches, for nd2 subsystems of up to nd1 nodes and
// nd15 branches, with nd19 list positions.
inline void allocate(int nd1, int nd2, int nd15, int nd19) {
  ndde::nd.fill(1);
  ndde::e_ndim.fill(0);
  ndde::nd[1] = nd1;
  ndde::nd[2] = nd2;
  ndde::nd[15] = nd15;
  ndde::nd[19] = nd19;
  using namespace e_s0;
  fresh(ccin, nd1, nd2), fresh(vdc, nd1, nd2), fresh(ccgm, nd1, nd2), fresh(ccgmd, nd1, nd2);
  fresh(ccli, nd1, nd2), fresh(ggin, nd1, nd2), fresh(ca, nd1), fresh(mbus, nd2);
  fresh(idealss, nd2), fresh(enabccin, nd1, nd2);
  int status = 0;
  deallocate_ss_matrices(status);
  Array<int, 1> sizes;
  allocate_ss_matrices(nd2, sizes, status);
  fresh(e_s8::mxinv, nd2);
  fresh(sparse::lcol, nd19, nd2), fresh(sparse::ucol, nd19, nd2);
  fresh(sparse::lbegin, nd1, nd2), fresh(sparse::lend, nd1, nd2);
  fresh(sparse::ubegin, nd1, nd2), fresh(sparse::uend, nd1, nd2);
  fresh(int1::iorv, nd15, nd2), fresh(int1::xstor, nd15, nd2);
  fresh(int2::insb, nd2), fresh(int2::ntriang, nd2), fresh(int2::nmb, nd2);
  fresh(int2::ll, nd1, nd2), fresh(int2::nilltr, nd1, nd2), fresh(int2::glvl, nd2);
  fresh(int4::ccind, nd1, nd2), fresh(int4::ggind, nd1, nd2), fresh(int4::cclid, nd1, nd2);
  fresh(int4::gginchange, nd1);
  fresh(options::rootmatch, nd2), fresh(options::interpss, nd2), fresh(options::xterpsrc, nd2);
  fresh(options::rmchatter, nd2), fresh(options::dtchatter, nd2);
  fresh(clvi::icntv, nd1, nd2), fresh(clvi::icntbr, nd15, nd2);
  fresh(clvi::nchat_rep, nd1, nd2), fresh(clvi::brchat_rep, nd15, nd2);
  fresh(ideal::gms, nd1, nd2), fresh(ideal::gonmax, nd2), fresh(ideal::nodev, nd15, 2);
  fresh(ideal::clpslist, nd15, nd2), fresh(ideal::gidlbr, nd2), fresh(ideal::nidlbr, nd2);
  fresh(ideal::ibrlist, nd15), fresh(ideal::vsrc, nd15), fresh(ideal::nodev1, nd15, 2);
  fresh(spcial::vdcnew, nd1), fresh(spcial::cbrnew, nd15);
  fresh(temp1::caa, nd1), fresh(temp1::caai, nd15), fresh(temp1::icnt, nd15);
  fresh(temp1::stabck, nd2), fresh(temp1::consid, nd15);
  fresh(temp3::itemp, nd1), fresh(temp3::collap, nd1);
  using namespace branches;
  for (auto* a : {&cbr, &ccbr, &ccbrd, &ebr, &ebrd, &ebron, &ebrof, &swlevl, &geq, &geqon,
                  &geqof, &geqd})
    fresh(*a, nd15, nd2);
  for (auto* a : {&flipidlbr, &source, &idealbr, &openbr, &defrdbr}) fresh(*a, nd15, nd2);
  fresh(geqchange, nd15), fresh(nsw, nd2), fresh(brnsw, nd15, nd2);
  fresh(iet, nd15, nd2), fresh(ief, nd15, nd2), fresh(thisbr, nd15, nd2);
  fresh(storage::storl, 1000), fresh(storage::stori, 1000), fresh(storage::storf, 1000);
  fresh(rt_config::rtcl, 100), fresh(rt_config::rtci, 100), fresh(rt_config::rtcf, 100);
  lufact::lval.release();  // the solver sizes its packed copy itself

  storage::nstorl = storage::nstori = storage::nstorf = storage::nstorc = storage::this_ = 1;
  rt_config::nrtcl = rt_config::nrtci = rt_config::nrtcf = rt_config::nrtcc = 1;
  int2::nmat = nd2;
  e_s1::timezero = e_s1::firststep = true;
  e_s1::laststep = false;
  ctrl::iii = 0;
  ctrl::firstrun = false;
  e_s1::delt = 50e-6;
  e_s1::time = 0.0;
  int1::solution_time = 0.0;
}

// One subsystem being assembled: conductance branches go into gm in nodal
// form (diagonal = total conductance at the node), switches into the switch
// list only; both mark the structural pattern.
struct Builder {
  int ss = 1;
  int n = 0;

  // reset false: go on adding to a subsystem built before.
  Builder(int ss_, int nodes, bool reset = true) : ss(ss_), n(nodes) {
    if (!reset) return;
    e_s0::mbus(ss) = n;
    e_s8::mxinv(ss) = 1;
    int2::insb(ss) = 0;
    branches::nsw(ss) = 0;
  }

  int add(int from, int to, double g) {
    const int k = ++int2::insb(ss);
    branches::ief(k, ss) = from;
    branches::iet(k, ss) = to;
    branches::geq(k, ss) = g;
    mark(from, to);
    return k;
  }
  // A conductance branch (in gm).
  int branch(int from, int to, double g) {
    const int k = add(from, to, g);
    e_s0::RealView gm;
    e_s0::assign_gm_ptr(ss, gm);
    if (from) gm(from, from) += g;
    if (to) gm(to, to) += g;
    if (from && to) {
      gm(from, to) += g;
      gm(to, from) += g;
    }
    return k;
  }
  // A switch: its present conductance g is stamped by the factorisation.
  int switch_branch(int from, int to, double g) {
    const int k = add(from, to, g);
    branches::brnsw(++branches::nsw(ss), ss) = k;
    return k;
  }
  // An ideal branch (zero impedance), a switch in its ON state.
  int ideal_branch(int from, int to, double emf) {
    const int k = switch_branch(from, to, 0.0);
    branches::idealbr(k, ss) = true;
    set_emf(k, emf);
    e_s0::idealss(ss) = true;
    return k;
  }
  void set_emf(int k, double e) {
    branches::ebr(k, ss) = branches::ebrd(k, ss) = e;
    branches::source(k, ss) = e != 0.0;
  }
  void mark(int a, int b) {
    if (a && b) {
      e_s0::FlagView f;
      e_s0::assign_filled_ptr(ss, f);
      f(a, b) = f(b, a) = true;
    }
  }
  void list_injection(int node) { int2::ll(++int2::nmb(ss), ss) = node; }
};

// Dense copy of the n x n rows and columns of rdc.
inline std::vector<double> factors(int ss) {
  e_s0::RealView r;
  e_s0::assign_rdc_ptr(ss, r);
  const int n = e_s0::mbus(ss);
  std::vector<double> out;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) out.push_back(r(i, j));
  return out;
}

}  // namespace nettest
