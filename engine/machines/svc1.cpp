/*
 * Couples a transformer with a thyristor-controlled reactor and switched capacitor stages to the
 * network through three branches. svc1_cfg turns ratings into coil inductances, stage capacitances
 * and branch conductances, stores them in the configuration slots and refuses a sub-step count
 * that the stability check does not hold. svc1_exe reads those slots back, advances the state kept
 * in the model store through svc_step and hands the result to the solution as branch currents.
 * svc1_cfg has to run first, and both must claim the same slot counts, because the block has no
 * other description than the offsets below.
 */
#include "machines/svc1.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/format.h"
#include "components/access.h"
#include "components/sources.h"
#include "controls/block_support.h"
#include "controls/generators.h"
#include "hostlink/messages.h"
#include "machines/interface_branches.h"
#include "machines/machine_data.h"
#include "machines/svc_core.h"
#include "state/branches.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_warn.h"
#include "state/harmimp.h"

using namespace svc;

namespace {

constexpr const char* kName = "SVC";
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvSqrt3 = 0.577350269189626;

// Offsets of the real configuration block (read as c[1 + offset]).
namespace cf {
// Matrices lie row by row: ltinv[1][2] is at offset 8 + 8 + 2 = 18, read as c[19]. The eight
// scalars from lr on fill offsets 0 to 7 in the order of head in svc1_cfg, and load_config relies
// on that order.
constexpr int lr = 0, ltinv = 8, klc = 72, kpsc = 78, l9 = 112, iscale = 120, scale = 121, gsh = 122,
              gc = 123, kp = 124, ki = 125, psik = 126, tau = 127, xs = 128, v1 = 129, frat = 130;
}
// One more than the last offset, frat = 130; a new entry has to raise it.
constexpr int kReals = 131, kInts = 4;

void check(bool bad, const char* quantity) {
  if (bad) kv::machines::config_out_of_range(kName, quantity);
}

// Reached from set-up with an empty text and from the time step with the stage-change text;
// neither caller has a path for continuing afterwards.
[[noreturn]] void refuse_nsub(const Stability& st, const Params& p, int nsub,
                              const std::string& when) {
  const auto lines = nsub_refusal(st, p, nsub, when);
  kv::component_error(kName, {lines[0], lines[1]});
}

// The coil matrices and the parameters the configuration slots hold.
void load_config(const kv::Slots& c, Tcr& t, Params& p) {
  // svc1_cfg also calls this right after filling the slots, so its stability check sees the same
  // values as the later time steps.
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) t.ltinv[i][j] = c[1 + cf::ltinv + 8 * i + j];
    for (int m = 0; m < 4; ++m) t.kpsc[i][m] = c[1 + cf::kpsc + 4 * i + m];
    p.l9[i] = c[1 + cf::l9 + i];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) t.klc[i][j] = c[1 + cf::klc + 2 * i + j];
  p.lr = c[1 + cf::lr];
  p.rsn = c[2 + cf::lr];
  p.csn = c[3 + cf::lr];
  p.ron = c[4 + cf::lr];
  p.roff = c[5 + cf::lr];
  p.cstage = c[6 + cf::lr];
  p.cmin = c[7 + cf::lr];
  p.rdis = c[8 + cf::lr];
}

void check_branches(int ss, std::initializer_list<int> brs) {
  korva_testssn(kName, ss);
  for (const int br : brs) korva_testbrn(kName, br, ss);
}

}  // namespace

void svc1_cfg(int ss, int ba, int bb, int bc, int dba, int dbb, int dbc, double srat, double v1,
              double v2, double im1, double im3, double im2, double frat, double x13, double x12,
              double x23, double qtcr, double qcap, double qmin, double rsn, double csn, double ron,
              double roff, double rdis, int& ncap, int& nc0, double kp, double ki, int nsub,
              int nref, double xs, double psik, double gsh, double tau, double scale) {
  const kv::Slots c = kv::rtcf_slots(kReals);
  const kv::SlotView<int> ci = kv::rtci_slots(kInts);
  check_branches(ss, {ba, bb, bc, dba, dbb, dbc});
  // The tests are written as negated comparisons so that a NaN, for which every ordering
  // comparison is false, is refused too.
  check(!(srat > 0.0), "SRAT");
  check(!(v1 > 0.0), "V1");
  check(!(v2 > 0.0), "V2");
  check(!(im1 > 0.0), "IM1");
  check(!(im2 > 0.0), "IM2");
  check(!(im3 > 0.0), "IM3");
  check(!(frat > 0.0), "FRAT");
  check(!(qtcr > 0.0), "QTCR");
  check(!(qcap > 0.0), "QCAP");
  check(!(csn > 0.0), "CSN");
  // Below 0 the snubber gives out energy it never took in.
  if (!(rsn >= 0.0 && std::isfinite(rsn)))
    kv::machines::config_out_of_range(kName, "RSN = " + kv::fmt::real_free(rsn));
  check(!(ron > 0.0), "RON");  // a conducting arm divides by it
  check(!(rdis > 0.0), "RDIS");
  check(ncap < 1, "NCAP");
  check(nc0 < 0, "NC0");
  check(nsub < 1, "NSUB");
  check(nref < 1, "NREF");

  // Per-phase quantities and the coil inductances.
  const double s3 = srat * 0.333333333333333;
  const double u1 = v1 * kInvSqrt3, u2 = v2 * kInvSqrt3;
  const double w = kTwoPi * frat;
  // The l2 coils take the full line voltage v2, as in a delta, while the l1 and l3 coils take the
  // line voltage over the square root of 3.
  const double i1 = s3 / u1, i2 = s3 / u2, i3 = s3 / v2;
  const double z1 = u1 / i1, z2 = u2 / i2;
  // Magnetising currents are in percent of the coil current: im1 = 0.5 gives l1 a reactance of 200
  // z1.
  const double l1 = u1 / (w * 0.01 * im1 * i1);
  const double l3 = u2 / (w * 0.01 * im3 * i2);
  const double l2 = v2 / (w * 0.01 * im2 * i3);
  // The factor is the coupling of the two coils, with half the leakage charged to each. With w l1
  // = 100 z1 and x13 = 0.1 it is 1 - 0.1 / 200 = 0.9995.
  const double m13 = std::sqrt(l1 * l3) * (1.0 - x13 * z1 / (2.0 * w * l1));
  const double m12 = std::sqrt(l1 * l2) * (1.0 - x12 * z1 / (2.0 * w * l1));
  const double m23 = std::sqrt(l3 * l2) * (1.0 - x23 * z2 / (2.0 * w * l3));
  // The transformer reactance is in series with the reactor, so its share is taken off. With srat
  // = qtcr = 100 and x13 = 0.1 the bracket is 0.01 - 0.001 = 0.009; it reaches zero at qtcr = srat
  // / x13 = 1000, which the next check refuses.
  const double lr = (1.0 / qtcr - x13 / srat) * (v2 * v2 * 6.0 / w);
  check(!(lr > 0.0), "LR");

  // Stage capacitance from the requested number of stages.
  const double ystage = 1.0 / (ncap * v2 * v2 * 6e-6 * w);
  // Here the series reactance adds instead, as it raises the output of a capacitor: the same
  // figures with qcap = 100 give 0.011, a smaller stage than 0.01 would.
  double cstage = ystage / (x13 / srat + 1.0 / qcap);
  check(!(cstage > 0.0) || !std::isfinite(cstage), "QCAP");
  double cmin = qmin > 0.0 ? ystage / (x13 / srat + 1.0 / qmin) : 0.0;
  // A floor of 5 percent of a stage, also taken when qmin is zero or negative, keeps cmin above
  // zero.
  if (!(cmin > 0.05 * cstage)) cmin = 0.05 * cstage;
  // The 6e-6 in ystage left both values in microfarads; from here on they are in farads.
  cstage *= 1e-6;
  cmin *= 1e-6;

  // Coils are ordered by winding, then phase: 0 to 2 hold l1, 3 to 5 l2, 6 to 8 l3. Mutual terms
  // join coils of the same phase only.
  double lraw[9][9] = {};
  for (int i = 0; i < 3; ++i) {
    lraw[i][i] = l1;
    lraw[i + 3][i + 3] = l2;
    lraw[i + 6][i + 6] = l3;
    lraw[i][i + 3] = lraw[i + 3][i] = m12;
    lraw[i][i + 6] = lraw[i + 6][i] = m13;
    lraw[i + 3][i + 6] = lraw[i + 6][i + 3] = m23;
  }
  Reduced red;
  check(!reduce_coils(lraw, red), "LTI");
  if (!(ron < roff))
    kv::component_error(kName, {"On resistance must be less than Off resistance"});

  // Damping branches and the program-defined branches.
  const double zb = v1 * v1 / srat;
  const double rd = 7.0 * zb;
  for (const int br : {dba, dbb, dbc}) rcbranch(ss, br, rd, e_s1::delt * 1e7 / rd);
  const double gc = e_s1::delt * 5.0 * w / zb;
  for (const int br : {ba, bb, bc}) {
    // The old conductance has to be read before geq is overwritten, since the matrix is stamped
    // with the change.
    const double g_old = branches::geq(br, ss);
    branches::defrdbr(br, ss) = true;
    branches::geq(br, ss) = scale * (gsh + gc);
    if (e_s1::timezero) stamp_branch_conductance_change(ss, br, g_old, branches::geq(br, ss));
  }

  const double head[8] = {lr, rsn, csn * 1e-6, ron, roff, cstage, cmin, rdis};
  for (int k = 0; k < 8; ++k) c[1 + cf::lr + k] = head[k];
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) c[1 + cf::ltinv + 8 * i + j] = red.ltinv[i][j];
    for (int m = 0; m < 4; ++m) c[1 + cf::kpsc + 4 * i + m] = red.kpsc[i][m];
    c[1 + cf::l9 + i] = red.l9[i];
  }
  Tcr t{};
  klc_from_lr(t, lr);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) c[1 + cf::klc + 2 * i + j] = t.klc[i][j];

  if (ncap > kMaxStages) {
    ncap = kMaxStages;
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "The maximum number of capacitor stages is reset to 10");
  }
  // Must follow the cap on ncap: a request of 12 stages with 11 switched in ends as 10 and 10.
  // Both are references, so the caller sees the reduced values.
  if (nc0 > ncap) {
    nc0 = ncap;
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "The initial number of capacitor stages entered reset to the maximum");
  }
  // The sub-steps must hold the modes of every state the valves and the
  // stage operations can bring, from the start on.
  Params p;
  load_config(c, t, p);
  double carm[6];
  const int start[6] = {nc0, nc0, nc0, nc0, nc0, nc0};
  // All six arms start with nc0 stages, hence the limits on ncap and nc0 come first.
  for (double& ca : carm) ca = initial_arm_capacitance(p, nc0);
  const Stability st = run_stability(t, p, carm, start, ncap, nsub);
  if (!st.holds(nsub)) refuse_nsub(st, p, nsub, "");

  ci[1] = ncap;
  ci[2] = nc0;
  ci[3] = nsub;
  ci[4] = nref;
  c[1 + cf::iscale] = srat / v1 * 1.732050807568877;
  c[1 + cf::scale] = scale;
  c[1 + cf::gsh] = gsh;
  c[1 + cf::gc] = gc;
  c[1 + cf::kp] = kp;
  c[1 + cf::ki] = ki;
  c[1 + cf::psik] = psik;
  c[1 + cf::tau] = tau;
  c[1 + cf::xs] = xs;
  c[1 + cf::v1] = v1;
  c[1 + cf::frat] = frat;

  const int n = harmimp::harm_num;
  // With one end of the branch at node 0, the sum is the number of the other end: 12 + 0 = 12.
  const int terminal[3] = {branches::ief(ba, ss) + branches::iet(ba, ss),
                           branches::ief(bb, ss) + branches::iet(bb, ss),
                           branches::ief(bc, ss) + branches::iet(bc, ss)};
  const double lleak = scale != 0.0 ? red.lleak / scale : 0.0;
  if (gsh >= 1e-10)
    harmimp_add(6, terminal[0], terminal[1], ss, {lleak, 1.0 / (scale * gsh)});
  else
    harmimp_add(6, terminal[0], terminal[1], ss, {lleak});
  // harmimp_add takes two nodes here, so the third terminal is filled in afterwards, and only if
  // the count shows that an entry was added.
  if (harmimp::harm_num > n) harmimp::harm_node[harmimp::harm_num][3] = terminal[2];
  for (const int br : {ba, bb, bc}) harmimp_add(9, br, 0, ss);
}

void svc1_exe(int ss, int ba, int bb, int bc, double alpha, int& req, int enable, int& dir,
              int& ntarget, int fmode) {
  const kv::Slots c = kv::rtcf_slots(kReals);
  const kv::SlotView<int> ci = kv::rtci_slots(kInts);
  if (e_s1::timezero) check_branches(ss, {ba, bb, bc});
  const int br[3] = {ba, bb, bc};

  // Taken before the model_slots call, so that s starts from the value nexc had on entry.
  const int base = e_s2::nexc;
  Tcr t{};
  edph2(-vbranch(ss, ba), -vbranch(ss, bb), -vbranch(ss, bc), t.vph[0], t.vph[1], t.vph[2],
        c[1 + cf::frat]);
  kv::model_slots(233);
  const kv::Slots s(e_s2::stor.data() + base, 235);  // s[k]: slot k of the instance

  Swc w;
  Params p;
  load_dynamic(t, w, s, kLayout1);
  load_config(c, t, p);
  w.ncap = std::clamp(ci[1], 0, kMaxStages);
  dir = std::clamp(kv::nint(s[kLayout1.dir]), -1, 1);  // one stage at a time: -1, 0 or 1
  // dir and ntarget are restored from the stored state, so whatever the caller passes in them is
  // overwritten. Slots hold doubles, hence the rounding.
  ntarget = kv::nint(s[kLayout1.ntarget]);
  if (e_s1::timezero) init_stages(w, s, kLayout1, p, ci[2], ntarget);

  const Controls ctl{ci[3], ci[4], fmode, enable, alpha, c[1 + cf::kp], c[1 + cf::ki]};
  // Must precede svc_step, which advances the state; energy_guard needs the power from before the
  // step.
  const double p0 = terminal_power(t, s);
  const Stability st = svc_step(t, w, p, s, kLayout1, ctl, e_s1::timezero, req, dir, ntarget);
  if (!st.holds(ctl.nsub)) refuse_nsub(st, p, ctl.nsub, after_stage_change());
  // The first argument of energy_bound works out to srat: with srat = 100 and v1 = 200, iscale is
  // 0.866 and 0.866 * 200 / 1.732 = 100.
  const std::string runaway =
      energy_guard(p, w, t, s, p0,
                   energy_bound(c[1 + cf::iscale] * c[1 + cf::v1] / 1.732050807568877, c[1 + cf::frat]));
  if (!runaway.empty()) kv::component_error(kName, {runaway});

  const double scale = c[1 + cf::scale], gc = c[1 + cf::gc];
  double psi = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double isat = stsvc2(t.vph[k], c[1 + cf::xs], c[1 + cf::psik], c[1 + cf::v1],
                               c[1 + cf::iscale], c[1 + cf::frat], c[1 + cf::tau], psi);
    // vph comes from the negated branch voltages, so gc * vph offsets the current through the gc
    // part of geq, leaving gsh as the net shunt while the voltage is steady. That term stays when
    // enable is below 1, because geq still contains gc.
    branches::ccbr(br[k], ss) = enable >= 1
                                    ? scale * (isat - s[slot::ipri + k] + gc * t.vph[k])
                                    : scale * gc * t.vph[k];
  }
}
