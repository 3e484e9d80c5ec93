// engine/lines/dsldyn.cpp: the line step around the subsystem solutions:
// the history injections of every line before them (dsldyn) and the
// completed line-end currents after them (dslout).
#include "lines/lines.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_tlint.h"
#include "state/int2.h"
#include "state/int4.h"

namespace {

// Model 0 history of one mode (travelling wave with lumped losses); bk and
// bm are the mode's buffers (1-based), vk and vm its modal voltages.
inline void bergeron_mode(int s, int i, int l, double* bk, double* bm, double vk, double vm) {
  using namespace e_s7;
  const int n = nt(s);
  const int m = m1(s);
  const int p = m == 1 ? n : m - 1;
  if (inflength(l)) {
    ck(s) = cm(s) = 0.0;
  } else {
    const double y = a0y(s);
    const double fk1 = fk(s, 1), fk2 = fk(s, 2), fm1 = fm(s, 1), fm2 = fm(s, 2);
    const double f = 2.0 * fk1 - 1.0;
    const double bk_old = bk[p], bm_old = bm[p];
    bm[p] = y * (f + 1.0) * vm - f * cm(s);
    bk[p] = y * (f + 1.0) * vk - f * ck(s);
    const double frac = fnt(s);
    const double wm = bm[m] + frac * (bm_old - bm[m]);
    const double wk = bk[m] + frac * (bk_old - bk[m]);
    const double split = splitk(l);
    cmm(s) += split * (wm - cmm(s));
    ckk(s) += split * (wk - ckk(s));
    const double dm = wm - cmm(s), dk = wk - ckk(s);
    const double ck_target = fk1 * cmm(s) + fk2 * ckk(s) + fm1 * dm + fm2 * dk;
    const double cm_target = fk1 * ckk(s) + fk2 * cmm(s) + fm1 * dk + fm2 * dm;
    const double g = i == 1 ? shapek(1, l) : shapek(2, l);
    cm(s) += g * (cm_target - cm(s));
    ck(s) += g * (ck_target - ck(s));
  }
  m1(s) = m + 1 > n ? 1 : m + 1;
}

// Lines of codes 0 and 1 in order, each with its entity and server index.
void modal_lines() {
  int e = 0, servers = 0;
  int s0 = 0, t0 = 0, b0 = 0;
  double* const bk = e_s7::bk.data() - 1;
  double* const bm = e_s7::bm.data() - 1;
  const double* const ti = e_s7::ti.data() - 1;
  for (int l = 1; l <= e_s7::line; ++l) {
    int code = 0, role = 0;
    do {
      ++e;
      code = e_s7::linemodel(e, 1);
      role = e_s7::linemodel(e, 4);
      if (role == 1) ++servers;
    } while (code != 0 && code != 1);
    const int n = e_s7::mode(l);
    const int kss = e_s7::kss(l), mss = e_s7::mss(l);
    const double* const vdck = e_s0::vdc.slice(kss) - 1;
    const double* const vdcm = role == 1 ? &e_s7lnk::lnk_server_vol(1, servers) - 1
                                         : e_s0::vdc.slice(mss) - 1;
    const bool server = role == 1;
    for (int i = 1; i <= n; ++i) {
      const int s = s0 + i;
      double vk = 0.0, vm = 0.0;
      for (int q = 1; q <= n; ++q) {
        const double t = ti[t0 + (q - 1) * n + i];
        vk += t * vdck[e_s7::knode(s0 + q)];
        vm += t * vdcm[server ? q : e_s7::mnode(s0 + q)];
      }
      // Model 1 lines are refused by the reader; their slots only advance.
      if (e_s7::model(l) == 0) bergeron_mode(s, i, l, bk + b0, bm + b0, vk, vm);
      b0 += e_s7::nt(s);
    }
    double* const ccli_k = e_s0::ccli.slice(kss) - 1;
    double* const ccli_m = e_s0::ccli.slice(mss) - 1;
    for (int q = 1; q <= n; ++q) {
      double hk = 0.0, hm = 0.0;
      for (int i = 1; i <= n; ++i) {
        const double t = ti[t0 + (q - 1) * n + i];
        hk += t * e_s7::ck(s0 + i);
        hm += t * e_s7::cm(s0 + i);
      }
      ccli_k[e_s7::knode(s0 + q)] += hk;
      if (role == 0) ccli_m[e_s7::mnode(s0 + q)] += hm;
      e_s0::cdctl(q, 1, e) = -hk;
      e_s0::cdctl(q, 2, e) = -hm;
    }
    s0 += n;
    t0 += n * n;
  }
}

}  // namespace

void dsldyn() {
  lnk_voltages();
  non_lnk_csc_signals();
  e_s0::ccli.fill(0.0);
  // A client end's k-end currents are completed by dslout alone: each step
  // starts them anew instead of adding to the last step's.
  for (int e = 1; e <= e_s7::img; ++e)
    if (e_s7::linemodel(e, 4) == 2)
      for (int q = 1; q <= e_s7::linemodel(e, 5); ++q) e_s0::cdctl(q, 1, e) = 0.0;
  modal_lines();
  lnk_curinj();
  if (e_s1::timezero)
    for (int ss = 1; ss <= int2::nmat; ++ss)
      for (int i = 1; i <= e_s0::mbus(ss); ++i) int4::cclid(i, ss) = e_s0::ccli(i, ss);
}

void dslout() {
  int client = 0;
  for (int e = 1; e <= e_s7::img; ++e) {
    const int role = e_s7::linemodel(e, 4);
    if (role == 2) ++client;
    const int code = e_s7::linemodel(e, 1), l = e_s7::linemodel(e, 2);
    const int s0 = e_s7::linemodel(e, 3);
    int n = 0, kss = 0, mss = 0;
    switch (code) {
      case 0:
      case 1:
        n = e_s7::mode(l);
        kss = e_s7::kss(l);
        mss = e_s7::mss(l);
        for (int q = 1; q <= n; ++q) {
          e_tlint::knodet(q) = e_s7::knode(s0 + q);
          e_tlint::mnodet(q) = e_s7::mnode(s0 + q);
        }
        break;
      case 2:
        n = e_s7ph::modeph(l);
        kss = e_s7ph::kssph(l);
        mss = e_s7ph::mssph(l);
        for (int q = 1; q <= n; ++q) {
          e_tlint::knodet(q) = e_s7ph::knodeph(s0 + q);
          e_tlint::mnodet(q) = e_s7ph::mnodeph(s0 + q);
        }
        break;
      case 3:
        n = e_s7mfd::modemfd(l);
        kss = e_s7mfd::kssmfd(l);
        mss = e_s7mfd::mssmfd(l);
        for (int q = 1; q <= n; ++q) {
          e_tlint::knodet(q) = e_s7mfd::knodemfd(s0 + q);
          e_tlint::mnodet(q) = e_s7mfd::mnodemfd(s0 + q);
        }
        break;
      default:
        n = e_s7::linemodel(e, 5);
        break;
    }
    for (int q = 1; q <= n; ++q)
      for (int j = 1; j <= n; ++j) {
        const double g = e_s7::globaldm(q, j, e);
        const double vk = role == 2 ? e_s0::vdc(e_s7lnk::lnk_client_nodes(j, client),
                                                e_s7lnk::lnk_client_ss(client))
                                    : e_s0::vdc(e_tlint::knodet(j), kss);
        e_s0::cdctl(q, 1, e) += g * vk;
        if (role == 0) e_s0::cdctl(q, 2, e) += g * e_s0::vdc(e_tlint::mnodet(j), mss);
      }
  }
}

int gettrnp(int n, int base, int i, int j) {
  int sum = 0, k = 0;
  for (int outer = 1; outer <= n; ++outer)
    for (int inner = 1; inner <= n; ++inner) {
      ++k;
      if (outer == j && inner == i) return base + sum;
      sum += e_s7::npolet(base + k);
    }
  return base + sum;
}
