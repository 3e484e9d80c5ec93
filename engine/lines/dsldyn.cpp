// engine/lines/dsldyn.cpp: the line step around the subsystem solutions:
// the history injections of every line before them (dsldyn) and the
// completed line-end currents after them (dslout).
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "hostlink/messages.h"
#include "lines/fd_lines.h"
#include "lines/line_balance.h"
#include "lines/line_tables.h"
#include "lines/lines.h"
#include "runctl/quit.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_tldyn.h"
#include "state/e_tlint.h"
#include "state/int2.h"
#include "state/int4.h"
#include "state/snpdat.h"

using kv::fmt::message_real;

namespace {

// Model 0 history of one mode (travelling wave with lumped losses); bk and
// bm are the mode's buffers (1-based), vk and vm its modal voltages.
inline void bergeron_mode(int s, int i, int l, double* bk, double* bm, double vk, double vm) {
  using namespace e_s7;
  const int n = nt(s);
  const int m = m1(s);
  // m1 points at the oldest slot of the ring and p is the slot just behind it, so n = 5 and m = 1
  // give p = 5. This call's wave goes into p; what slot m holds was written n - 1 calls ago.
  const int p = m == 1 ? n : m - 1;
  // An infinite line gets no wave back, so both histories are zero and the rings stay untouched,
  // yet m1 still turns below.
  if (inflength(l)) {
    ck(s) = cm(s) = 0.0;
  } else {
    const double y = a0y(s);
    const double fk1 = fk(s, 1), fk2 = fk(s, 2), fm1 = fm(s, 1), fm2 = fm(s, 2);
    const double f = 2.0 * fk1 - 1.0;
    // Read before slot p is overwritten: these values are n calls old and form the far point of
    // the interpolation.
    const double bk_old = bk[p], bm_old = bm[p];
    // The leaving waves need cm and ck as the last call left them, so they are stored before the
    // histories move on below. With fk1 = 1, f is 1 and the wave is the lossless 2 * y * v - c.
    bm[p] = y * (f + 1.0) * vm - f * cm(s);
    bk[p] = y * (f + 1.0) * vk - f * ck(s);
    // Blends delays of n - 1 and n calls: n = 5 and frac = 0.3 give 4.3 calls.
    const double frac = fnt(s);
    const double wm = bm[m] + frac * (bm_old - bm[m]);
    const double wk = bk[m] + frac * (bk_old - bk[m]);
    const double split = splitk(l);
    // cmm and ckk are a first-order filter's state and follow the slow part of each wave; dm and
    // dk are the fast remainder. A split of 1 puts the whole wave into the slow part and leaves
    // the remainder zero.
    cmm(s) += split * (wm - cmm(s));
    ckk(s) += split * (wk - ckk(s));
    const double dm = wm - cmm(s), dk = wk - ckk(s);
    // The k end takes the wave from m through fk1 and its own reflected one through fk2; fm1 and
    // fm2 do the same for the fast part. The m end mirrors this.
    const double ck_target = fk1 * cmm(s) + fk2 * ckk(s) + fm1 * dm + fm2 * dk;
    const double cm_target = fk1 * ckk(s) + fk2 * cmm(s) + fm1 * dk + fm2 * dm;
    // The first mode has its own shaping factor and the other modes share the second. At g = 1 a
    // history jumps to its target, below 1 it covers that fraction of the way.
    const double g = i == 1 ? shapek(1, l) : shapek(2, l);
    cm(s) += g * (cm_target - cm(s));
    ck(s) += g * (ck_target - ck(s));
  }
  m1(s) = m + 1 > n ? 1 : m + 1;
}

using cplx = std::complex<double>;
using kv::lines::cmul;
using kv::lines::re_mul;

// Model 1 history of one mode: voltage and wave rings with interpolated
// delay, attenuation and surge-impedance convolutions. ja and jz are the
// running positions of the packed pole arrays.
inline void fd_mode(int s, int l, double* bk, double* bm, double* vkb, double* vmb, double v_k,
                    double v_m, int& ja, int& jz) {
  using namespace e_s7;
  const int n = nt(s);
  const int m = m1(s);
  const int p = m == 1 ? n : m - 1;
  // As in bergeron_mode, the values leaving slot p must be saved before the new voltages replace
  // them.
  const double vk_old = vkb[p], vm_old = vmb[p];
  vkb[p] = v_k;
  vmb[p] = v_m;
  double b_k = 0.0, b_m = 0.0;
  const int na = npolea(s);
  if (!inflength(l)) {
    const double f = fnt(s);
    // Twice the delayed voltage less the delayed wave. A wave stored in one call belongs to the
    // voltage that arrives in the next, so bk[m], n calls old, pairs with vkb[m], n - 1 calls old,
    // and fk(s, 1), one call older still, pairs with vk_old.
    const double u_k = 2.0 * (vkb[m] + f * (vk_old - vkb[m])) - (bk[m] + f * (fk(s, 1) - bk[m]));
    const double u_m = 2.0 * (vmb[m] + f * (vm_old - vmb[m])) - (bm[m] + f * (fm(s, 1) - bm[m]));
    const double a0 = a0a(s);
    b_k = a0 * u_m;
    b_m = a0 * u_k;
    const double uk_prev = fk(s, 2), um_prev = fm(s, 2);
    cplx* const sk = ska.data() + ja;  // positions ja + 1 ..
    cplx* const sm = sma.data() + ja;
    const cplx* const al = alphaa.data() + ja;
    const cplx* const la = lamdaa.data() + ja;
    const cplx* const mu = mua.data() + ja;
    for (int j = 0; j < na; ++j) {
      // Recursive convolution: each pole's state decays by al and takes in the present and the
      // previous far-end value. The real parts add to the direct term a0 * u.
      sk[j] = cmul(al[j], sk[j]) + la[j] * u_m + mu[j] * um_prev;
      b_k += sk[j].real();
      sm[j] = cmul(al[j], sm[j]) + la[j] * u_k + mu[j] * uk_prev;
      b_m += sm[j].real();
    }
    // Slot m is about to be reused, so its old wave moves to fk and fm for the next call's
    // interpolation. Model 1 thus keeps running state in fk and fm, where model 0 reads fixed
    // coefficients.
    fk(s, 1) = bk[m];
    fm(s, 1) = bm[m];
    bk[m] = b_k;
    bm[m] = b_m;
    fk(s, 2) = u_k;
    fm(s, 2) = u_m;
  }
  // Advanced for an infinite line too, since the next mode's poles start after these whether or
  // not they were used.
  ja += na;
  const double y = a0y(s);
  // ck and cm still hold the last call's histories here, which belong to the voltages just solved.
  // Overwriting them earlier would pair the voltages with the wrong step.
  const double x_k = ck(s) - y * v_k, x_m = cm(s) - y * v_m;
  double y_k = 0.0, y_m = 0.0;
  const int nz = npolez(s);
  cplx* const sk = cky.data() + jz;
  cplx* const sm = cmy.data() + jz;
  const cplx* const zr = zreq.data() + jz;
  const cplx* const zg = zgc.data() + jz;
  for (int j = 0; j < nz; ++j) {
    const cplx c = cmul(zg[j], zr[j]);
    sk[j] = cmul(c, sk[j] - x_k);
    y_k += re_mul(zr[j], sk[j]);
    sm[j] = cmul(c, sm[j] - x_m);
    y_m += re_mul(zr[j], sm[j]);
  }
  jz += nz;
  ck(s) = y * (b_k + y_k);
  cm(s) = y * (b_m + y_m);
  m1(s) = m + 1 > n ? 1 : m + 1;
}

// Next entity of a model loop whose code satisfies `mine`; servers counts
// the LNK server ends passed.
template <class P>
int next_entity(int& e, int& servers, P mine) {
  int code = 0, role = 0;
  do {
    // e stays on the entity found, so the next call starts after it. The table must hold at least
    // as many matching entities as the caller has lines, because nothing else ends the search.
    ++e;
    code = e_s7::linemodel(e, 1);
    role = e_s7::linemodel(e, 4);
    // Counts server ends of any code, since the index into lnk_server_vol runs over all of them
    // and not per model.
    if (role == 1) ++servers;
  } while (!mine(code));
  return role;
}

// Lines of codes 0 and 1 in order, each with its entity and server index.
void modal_lines() {
  int e = 0, servers = 0;
  // Running offsets into the packed arrays: s0 counts modes, t0 elements of ti, b0 ring slots.
  // They hold only if lines and modes are visited in the order they were packed.
  int s0 = 0, t0 = 0, b0 = 0;
  double* const bk = e_s7::bk.data() - 1;
  double* const bm = e_s7::bm.data() - 1;
  double* const vkb = e_s7::vk.data() - 1;
  double* const vmb = e_s7::vm.data() - 1;
  const double* const ti = e_s7::ti.data() - 1;
  int ja = 0, jz = 0;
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
    // For a server end the far voltages come from lnk_server_vol, ordered by conductor, so they
    // are indexed by q and not by mnode.
    const double* const vdcm = role == 1 ? &e_s7lnk::lnk_server_vol(1, servers) - 1
                                         : e_s0::vdc.slice(mss) - 1;
    const bool server = role == 1;
    for (int i = 1; i <= n; ++i) {
      const int s = s0 + i;
      double vk = 0.0, vm = 0.0;
      for (int q = 1; q <= n; ++q) {
        // Element (q, i) of ti serves both ways: summed over q it turns phase voltages into modal
        // ones, and further down, summed over i, it turns modal histories into phase currents.
        const double t = ti[t0 + (q - 1) * n + i];
        vk += t * vdck[e_s7::knode(s0 + q)];
        vm += t * vdcm[server ? q : e_s7::mnode(s0 + q)];
      }
      if (e_s7::model(l) == 0)
        bergeron_mode(s, i, l, bk + b0, bm + b0, vk, vm);
      else
        fd_mode(s, l, bk + b0, bm + b0, vkb + b0, vmb + b0, vk, vm, ja, jz);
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
      // With any other role the m end is not in this process's network, so nothing is injected
      // there, but cdctl still records its history.
      if (role == 0) ccli_m[e_s7::mnode(s0 + q)] += hm;
      e_s0::cdctl(q, 1, e) = -hk;
      e_s0::cdctl(q, 2, e) = -hm;
    }
    // Model 0 lines are left out because ckk and cmm are their filter state, which this copy would
    // destroy.
    if (e_s7::model(l) == 1)
      for (int q = 1; q <= n; ++q) {
        const int s = s0 + q;
        e_s7::ckk(s) = e_s7::ck(s);
        e_s7::cmm(s) = e_s7::cm(s);
        e_s7::vdck(s) = vdck[e_s7::knode(s)];
        e_s7::vdcm(s) = vdcm[server ? q : e_s7::mnode(s)];
      }
    s0 += n;
    t0 += n * n;
  }
}

// Lines of code 2 in order: phase-domain history with Yc and H convolutions.
void phase_lines() {
  int e = 0, servers = 0, e0 = 0;
  long ring0 = 0;
  int pgh = 0, phs = 0, pxh = 0, pyc = 0;
  double* const ikr = e_s7ph::ikr.data() - 1;
  double* const imr = e_s7ph::imr.data() - 1;
  const double* const gh = e_s7ph::gh.data() - 1;
  const cplx* const hserc = e_s7ph::hserc.data() - 1;
  const cplx* const ycserc = e_s7ph::ycserc.data() - 1;
  cplx* const xhk = e_s7ph::xhk.data() - 1;
  cplx* const xhm = e_s7ph::xhm.data() - 1;
  for (int l = 1; l <= e_s7ph::lineph; ++l) {
    const int role = next_entity(e, servers, [](int c) { return c == 2; });
    // One slot more than the longest delay, so the sample maxtauj calls old is still there after
    // the present one is written.
    const int n = e_s7ph::modeph(l), ng = e_s7ph::ng(l), mlen = e_s7ph::maxtauj(l) + 1;
    const int kss = e_s7ph::kssph(l), mss = e_s7ph::mssph(l);
    const bool server = role == 1;
    const double* const vk = e_s0::vdc.slice(kss) - 1;
    const double* const vm = server ? &e_s7lnk::lnk_server_vol(1, servers) - 1 : e_s0::vdc.slice(mss) - 1;
    auto Vk = [&](int q) { return vk[e_s7ph::knodeph(e0 + q)]; };
    auto Vm = [&](int q) { return vm[server ? q : e_s7ph::mnodeph(e0 + q)]; };
    double* const iki = &e_s7ph::iki(1, l) - 1;
    double* const imi = &e_s7ph::imi(1, l) - 1;
    double* const ihisk = &e_s7ph::ihisk(1, l) - 1;
    double* const ihism = &e_s7ph::ihism(1, l) - 1;

    int& ppek = e_s7ph::ppek(l);
    if (++ppek > mlen) ppek = 1;
    for (int g = 1; g <= ng; ++g) {
      // The last call's pek2 becomes pek1, one sample older than the new pek2. With ppek = 3, a
      // delay of 5 and mlen = 8, w is -1 and wraps to 7, four calls back.
      e_tldyn::pek1(g, l) = e_s7ph::pek2(g, l);
      int w = ppek - e_s7ph::tauj(l, g) + 1;
      if (w < 1) w += mlen;
      e_s7ph::pek2(g, l) = w;
    }
    for (int q = 1; q <= n; ++q) {
      double sk = 0.0, sm = 0.0;
      for (int j = 1; j <= n; ++j) {
        const double g = e_s7ph::gyc(q, j, l);
        sk += g * Vk(j);
        sm += g * Vm(j);
      }
      // Completes the end currents of the step just solved from its voltages and the old history,
      // which is then cleared to gather the new one.
      e_tldyn::iik(q) = sk - ihisk[q];
      e_tldyn::iim(q) = sm - ihism[q];
      ihisk[q] = ihism[q] = 0.0;
    }
    for (int q = 1; q <= n; ++q) {
      const long w = ring0 + static_cast<long>(q - 1) * mlen + ppek;
      // The leaving wave is the end current plus the wave that arrived in the last call. It must
      // be stored before the delayed reads, as a delay of 1 reads this very slot.
      ikr[w] = iki[q] + e_tldyn::iik(q);
      imr[w] = imi[q] + e_tldyn::iim(q);
      iki[q] = imi[q] = 0.0;
    }
    for (int g = 1; g <= ng; ++g) {
      const double eps = e_s7ph::epsarr(l, g);
      const int nh = e_s7ph::nh(g, l);
      const cplx* const alfah = &e_s7ph::alfah(1, g, l);
      const cplx* const betah = &e_s7ph::betah(1, g, l);
      const cplx* const gammah = &e_s7ph::gammah(1, g, l);
      for (int q = 1; q <= n; ++q) {
        const long base = ring0 + static_cast<long>(q - 1) * mlen;
        const long w1 = base + e_tldyn::pek1(g, l), w2 = base + e_s7ph::pek2(g, l);
        // The ends cross: what arrives at k left m. With eps = 0.25 the value is three quarters of
        // the newer sample and one quarter of the older.
        const double ik = imr[w2] + eps * (imr[w1] - imr[w2]);
        const double im = ikr[w2] + eps * (ikr[w1] - ikr[w2]);
        e_tldyn::interpk(q, g, l) = ik;
        e_tldyn::interpm(q, g, l) = im;
        double& oik = e_s7ph::oldinterpk(q, g, l);
        double& oim = e_s7ph::oldinterpm(q, g, l);
        cplx* const sk = xhk + pxh + 1;
        cplx* const sm = xhm + pxh + 1;
        const double ink = imr[w1], inm = ikr[w1];
        // The states are driven by the sample at pek1 and by the last call's interpolated value,
        // so oik and oim may be replaced only after this loop.
        for (int a = 0; a < nh; ++a) {
          sk[a] = cmul(alfah[a], sk[a]) + betah[a] * ink + gammah[a] * oik;
          sm[a] = cmul(alfah[a], sm[a]) + betah[a] * inm + gammah[a] * oim;
        }
        oik = ik;
        oim = im;
        for (int r = 1; r <= n; ++r) {
          // pgh and phs run on over groups, columns and rows, so these loops must keep the packing
          // order. The states in xhk and xhm belong to column q and are shared by all rows r.
          const double c = gh[++pgh];
          double hk = c * ik, hm = c * im;
          const cplx* const h = hserc + phs + 1;
          for (int a = 0; a < nh; ++a) {
            hk += re_mul(h[a], sk[a]);
            hm += re_mul(h[a], sm[a]);
          }
          phs += nh;
          iki[r] += hk;
          imi[r] += hm;
        }
        pxh += nh;
      }
    }
    // Cleared at the end, not skipped, so that the packed counters have moved past this line's
    // coefficients.
    if (e_s7ph::inflengthph(l))
      for (int q = 1; q <= n; ++q) iki[q] = imi[q] = 0.0;
    for (int q = 1; q <= n; ++q) {
      const double v_k = Vk(q), v_m = Vm(q);
      const cplx* const al = &e_s7ph::alfayc(1, q, l);
      cplx* const sk = &e_s7ph::xyck(1, q, l);
      cplx* const sm = &e_s7ph::xycm(1, q, l);
      for (int a = 0; a < e_s7ph::nyc(q, l); ++a) {
        sk[a] = v_k + cmul(al[a], sk[a]);
        sm[a] = v_m + cmul(al[a], sm[a]);
      }
    }
    for (int q = 1; q <= n; ++q) {
      const int na = e_s7ph::nyc(q, l);
      const cplx* const sk = &e_s7ph::xyck(1, q, l);
      const cplx* const sm = &e_s7ph::xycm(1, q, l);
      for (int r = 1; r <= n; ++r) {
        double hk = 0.0, hm = 0.0;
        const cplx* const c = ycserc + pyc + 1;
        for (int a = 0; a < na; ++a) {
          hk += re_mul(c[a], sk[a]);
          hm += re_mul(c[a], sm[a]);
        }
        pyc += na;
        ihisk[r] -= hk;
        ihism[r] -= hm;
      }
    }
    double* const ccli_k = e_s0::ccli.slice(kss) - 1;
    double* const ccli_m = e_s0::ccli.slice(mss) - 1;
    for (int q = 1; q <= n; ++q) {
      // iki and imi keep the single arriving wave, because the next call adds it back when it
      // forms the leaving wave.
      ihisk[q] += 2.0 * iki[q];
      ihism[q] += 2.0 * imi[q];
      ccli_k[e_s7ph::knodeph(e0 + q)] += ihisk[q];
      if (role == 0) ccli_m[e_s7ph::mnodeph(e0 + q)] += ihism[q];
      e_s0::cdctl(q, 1, e) = -ihisk[q];
      e_s0::cdctl(q, 2, e) = -ihism[q];
    }
    e0 += n;
    ring0 += static_cast<long>(n) * mlen;
  }
}

// Lines of code 3 in order: the finite-difference grid of each.
void mfdtd_lines() {
  using namespace e_tldyn;
  using namespace e_s7mfd;
  int e = 0, servers = 0, s0 = 0;
  for (int l = 1; l <= linemfd; ++l) {
    const int role = next_entity(e, servers, [](int c) { return c == 3; });
    const int nc = modemfd(l), n = nmfd(l), np = npolesmfd(l);
    const double dx = dxmfd(l), dt = e_s1::delt;
    const int kss = kssmfd(l), mss = mssmfd(l);
    const bool server = role == 1;
    const double* const vk = e_s0::vdc.slice(kss) - 1;
    const double* const vm = server ? &e_s7lnk::lnk_server_vol(1, servers) - 1 : e_s0::vdc.slice(mss) - 1;
    for (int q = 1; q <= nc; ++q) {
      // Grid node 1 is the m end and node n + 1 the k end; n = 4 gives four segments and five
      // nodes.
      vhmfd(q, 1, l) = vm[server ? q : mnodemfd(s0 + q)];
      vhmfd(q, n + 1, l) = vk[knodemfd(s0 + q)];
    }
    for (int q = 1; q <= nc; ++q) {
      // End currents of the step just solved, from the stored histories; the new histories at the
      // bottom of the loop need them.
      double sm = ishmfd(q, l), sk = irhmfd(q, l);
      for (int j = 1; j <= nc; ++j) {
        sm += yplusmfd(q, j, l) * vhmfd(j, 1, l);
        sk += yplusmfd(q, j, l) * vhmfd(j, n + 1, l);
      }
      ismfd(q) = sm;
      irmfd(q) = sk;
    }
    for (int b = 1; b <= n; ++b) {
      for (int q = 1; q <= nc; ++q) {
        iomfd1(q) = ihmfd1(q, b, l);
        iomfd2(q) = ihmfd2(q, b, l);
        iomfd3(q) = ihmfd3(q, b, l);
      }
      if (np > 0) {
        // psiimfd is working space for one segment: its states are loaded, passed through mpsi and
        // stored back.
        for (int p = 1; p <= np; ++p)
          for (int q = 1; q <= nc; ++q) psiimfd(q, p) = psiihmfd(q, b, p, l);
        mpsi(np, nc, iomfd1.data() - 1, iomfd2.data() - 1, iomfd3.data() - 1, dt, l);
        for (int p = 1; p <= np; ++p)
          for (int q = 1; q <= nc; ++q) psiihmfd(q, b, p, l) = psiimfd(q, p);
      }
      for (int q = 1; q <= nc; ++q) {
        // A segment's new current follows from the voltage drop across it and its own three past
        // currents, so ihmfd1 to ihmfd3 must not shift until this is done.
        double t = -(vhmfd(q, b + 1, l) - vhmfd(q, b, l));
        double c = 0.0;
        for (int j = 1; j <= nc; ++j) {
          t += zminusmfd(q, j, l) * iomfd1(j);
          c += (xhi1mfd(q, j, l) + zeta1mfd(q, j, l)) * iomfd2(j);
        }
        tmp1(q) = t + dx * c - (np > 0 ? dx * psisummfd(q) : 0.0);
      }
      for (int q = 1; q <= nc; ++q) {
        double s = 0.0;
        for (int j = 1; j <= nc; ++j) s += zplusimfd(q, j, l) * tmp1(j);
        ihmfd0(q, b, l) = s;
      }
    }
    for (int b = 1; b <= n; ++b)
      for (int q = 1; q <= nc; ++q) {
        // Oldest first, or one value would fill all the levels. Afterwards ihmfd1 holds the new
        // currents, which the voltage update below relies on.
        ihmfd3(q, b, l) = ihmfd2(q, b, l);
        ihmfd2(q, b, l) = ihmfd1(q, b, l);
        ihmfd1(q, b, l) = ihmfd0(q, b, l);
      }
    // Only the inner nodes are advanced here; nodes 1 and n + 1 take their voltages from the
    // network solution.
    for (int b = 2; b <= n; ++b) {
      for (int q = 1; q <= nc; ++q) {
        double w = -(ihmfd1(q, b, l) - ihmfd1(q, b - 1, l));
        for (int j = 1; j <= nc; ++j) w += yminusmfd(q, j, l) * vhmfd(j, b, l);
        // Gathered for all conductors before vhmfd is written, as each row needs the old voltages
        // of the whole node.
        tmp2(q) = w;
      }
      for (int q = 1; q <= nc; ++q) {
        double v = 0.0;
        for (int j = 1; j <= nc; ++j) v += yplusimfd(q, j, l) * tmp2(j);
        vhmfd(q, b, l) = v;
      }
    }
    double* const ccli_k = e_s0::ccli.slice(kss) - 1;
    double* const ccli_m = e_s0::ccli.slice(mss) - 1;
    for (int q = 1; q <= nc; ++q) {
      // Segment currents count from node 1 towards node n + 1, so the current entering at the k
      // end has the opposite sign.
      double hm = 2.0 * ihmfd0(q, 1, l) - ismfd(q), hk = -2.0 * ihmfd0(q, n, l) - irmfd(q);
      for (int j = 1; j <= nc; ++j) {
        hm += yhmfd(q, j, l) * vhmfd(j, 1, l);
        hk += yhmfd(q, j, l) * vhmfd(j, n + 1, l);
      }
      ishmfd(q, l) = hm;
      irhmfd(q, l) = hk;
    }
    for (int q = 1; q <= nc; ++q) {
      // These histories are added to the conductance current, unlike those of the other models, so
      // the signs of ccli and cdctl are reversed.
      ccli_k[knodemfd(s0 + q)] -= irhmfd(q, l);
      if (!server) ccli_m[mnodemfd(s0 + q)] -= ishmfd(q, l);
      e_s0::cdctl(q, 1, e) = irhmfd(q, l);
      e_s0::cdctl(q, 2, e) = ishmfd(q, l);
    }
    s0 += nc;
  }
}

}  // namespace

// Works on the voltages of the last solution and leaves minus the history current in cdctl, to
// which dslout adds the conductance part once the new voltages are known.
void dsldyn() {
  lnk_voltages();
  kv::lines::far_end_energy();
  non_lnk_csc_signals();
  // The line loops add to ccli, so it has to be empty before the first of them.
  e_s0::ccli.fill(0.0);
  // A client end's k-end currents are completed by dslout alone: each step
  // starts them anew instead of adding to the last step's.
  for (int e = 1; e <= e_s7::img; ++e)
    if (e_s7::linemodel(e, 4) == 2)
      for (int q = 1; q <= e_s7::linemodel(e, 5); ++q) e_s0::cdctl(q, 1, e) = 0.0;
  modal_lines();
  phase_lines();
  mfdtd_lines();
  lnk_curinj();
  // Must follow the line loops, or the copy kept at time zero would lack their injections.
  if (e_s1::timezero)
    for (int ss = 1; ss <= int2::nmat; ++ss)
      for (int i = 1; i <= e_s0::mbus(ss); ++i) int4::cclid(i, ss) = e_s0::ccli(i, ss);
}

// Adds to cdctl in place, so it must run once per dsldyn; a second run would count the conductance
// currents twice.
void dslout() {
  int client = 0;
  for (int e = 1; e <= e_s7::img; ++e) {
    const int role = e_s7::linemodel(e, 4);
    // Counted in entity order, as this number selects the client's nodes and subsystem.
    if (role == 2) ++client;
    const int code = e_s7::linemodel(e, 1), l = e_s7::linemodel(e, 2);
    const int s0 = e_s7::linemodel(e, 3);
    int n = 0, kss = 0, mss = 0;
    // The energy balance judges a frequency-dependent line whose ends are
    // both in this process, or whose far end is in a linked process.
    bool judged = false;
    if (const kv::lines::LineFamily* f = kv::lines::line_family(code)) {
      n = f->mode(l);
      kss = f->kss(l);
      mss = f->mss(l);
      // knodet and mnodet are shared scratch, refilled for each entity that has a line family.
      for (int q = 1; q <= n; ++q) {
        e_tlint::knodet(q) = f->knode(s0 + q);
        e_tlint::mnodet(q) = f->mnode(s0 + q);
      }
      judged = role != 2 && kv::lines::run_time_judgement && kv::lines::judged_line(code, l);
    } else {
      n = e_s7::linemodel(e, 5);
    }
    for (int q = 1; q <= n; ++q)
      for (int j = 1; j <= n; ++j) {
        // For one conductor with g = 0.02, a voltage of 50 and a history of 0.4, cdctl goes from
        // -0.4 to 0.6.
        const double g = e_s7::globaldm(q, j, e);
        const double vk = role == 2 ? e_s0::vdc(e_s7lnk::lnk_client_nodes(j, client),
                                                e_s7lnk::lnk_client_ss(client))
                                    : e_s0::vdc(e_tlint::knodet(j), kss);
        e_s0::cdctl(q, 1, e) += g * vk;
        if (role == 0) e_s0::cdctl(q, 2, e) += g * e_s0::vdc(e_tlint::mnodet(j), mss);
      }
    // Called after the sums, when this entity's currents are complete.
    if (judged) kv::lines::line_balance(e, code, l, n, kss, mss, role);
  }
}

// Adds up the pole counts of the elements before (i, j), with i running fastest. For n = 2, base =
// 0 and counts 3, 2, 4, 1, element (1, 2) is the third and gives 5. A pair outside 1..n gives base
// plus the total.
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
