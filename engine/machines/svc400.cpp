#include "machines/svc400.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "base/format.h"
#include "components/access.h"
#include "components/sources.h"
#include "controls/block_support.h"
#include "controls/generators.h"
#include "machines/machine_data.h"
#include "machines/svc_core.h"
#include "runctl/quit.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/harmimp.h"
#include "state/telmav3.h"

using namespace svc;

namespace {

constexpr const char* kName = "SVC400";

// Slots of the data-file form beyond the common ones.
namespace at {
constexpr int nsub_min = 57, params = 58, ltinv = 66, klc = 130, kpsc = 136, rdis_cstage = 254,
              l9 = 367, gc = 375, ncap = 376, iscale = 377;
}

constexpr const char* kStageBox[] = {
    "***************************************************",
    "* WARNING   WARNING   WARNING   WARNING   WARNING *",
    "* ------------------------------------------------*",
    "* The maximum number of capacitor stages entered  *",
    "* in the eleventh line of SVC data in DATAFILE    *",
    "* cannot be greater then 10. Thus, NCAP=10 is set.*",
    "***************************************************"};
constexpr const char* kInitialBox[] = {
    "***************************************************",
    "* WARNING   WARNING   WARNING   WARNING   WARNING *",
    "* ------------------------------------------------*",
    "* The initial number of capacitor stages entered  *",
    "* in the eleventh line of SVC data in DATAFILE    *",
    "* can not be greater then the number of capacitor *",
    "* stages NCAP, thus NC0=NCAP is set.              *",
    "***************************************************"};

template <std::size_t N>
void print_box(const char* const (&lines)[N]) {
  for (const char* line : lines) kv::fmt::write_free(std::cout, line);
}

// A stage count read as a real: a value that is not a whole number is a
// read error, as for any integer item.
int stage_count(double v) {
  if (v != std::floor(v) || std::abs(v) > 1e9) {
    kv::fmt::write_free(std::cout, "Error while reading data");
    korva_quit(kName, 1);
  }
  return static_cast<int>(v);
}

void out_of_range(bool bad, const char* quantity) {
  if (bad) kv::machines::data_out_of_range(kName, quantity);
}

// The data-file form has no component identity: its terminals name it.
std::string who(int ss, const int nodes[3]) {
  return kv::fmt::format_record("(A,I0,2(A,I0),A,I0,A)", "SVC400 at nodes ", nodes[0], ", ",
                                nodes[1], ", ", nodes[2], " of subsystem ", ss, ": ");
}

// The lines that end a run: plain lines on the console, one error message
// under TELMA, which sees nothing of the console.
[[noreturn]] void end_run(std::initializer_list<std::string_view> lines, int code) {
  if (telmav3::guisoc)
    kv::ErrorReport(kName).fail(lines);
  else
    for (const std::string_view line : lines) kv::fmt::write_free(std::cout, std::string(line));
  korva_quit(kName, code);
}

// NSUB too small for the modes: at set-up (when empty) the last data line
// is shown with the refusal.
[[noreturn]] void refuse_nsub(const Stability& st, const Params& p, int nsub,
                              const std::string& when, int ss, const int nodes[3]) {
  const auto lines = nsub_refusal(st, p, nsub, when);
  end_run({who(ss, nodes) + lines[0], lines[1]}, when.empty() ? 1 : 0);
}

// The time-zero set-up: reads the data lines, checks them, and fills the
// blocks and the slots.
void set_up(Tcr& t, Swc& w, Params& p, kv::Slots s, int ss, const int nodes[3], double srat,
            double vrat, double frat, double gsh, double scale, int nsub, int& ntarget) {
  double lraw[9][9] = {};
  for (int i = 0; i < 9; ++i) kv::machines::read_data_group(kName, std::span<double>(lraw[i], i + 1));
  for (int i = 0; i < 9; ++i)
    for (int j = i + 1; j < 9; ++j) lraw[i][j] = lraw[j][i];
  double l10[5] = {}, l11[5] = {};
  kv::machines::read_data_group(kName, l10);
  kv::machines::read_data_group(kName, l11);

  Reduced red;
  const bool regular = reduce_coils(lraw, red);
  const int n = harmimp::harm_num;
  if (gsh >= 1e-10)
    harmimp_add(6, nodes[0], nodes[1], ss, {scale != 0.0 ? red.lleak / scale : 0.0, 1.0 / (scale * gsh)});
  else
    harmimp_add(6, nodes[0], nodes[1], ss, {scale != 0.0 ? red.lleak / scale : 0.0});
  if (harmimp::harm_num > n) harmimp::harm_node[harmimp::harm_num][3] = nodes[2];

  p.lr = l10[0];
  p.rsn = l10[1];
  p.csn = l10[2] * 1e-6;
  p.ron = l10[3];
  p.roff = l10[4];
  double cstage = l11[0], cmin = l11[4];
  p.rdis = l11[1];
  int ncap = stage_count(l11[2]);
  int nc0 = stage_count(l11[3]);
  if (ncap > kMaxStages) {
    ncap = kMaxStages;
    print_box(kStageBox);
  }
  out_of_range(ncap < 0, "NCAP");
  if (nc0 > ncap) {
    nc0 = ncap;
    print_box(kInitialBox);
  }
  out_of_range(nc0 < 0, "NC0");
  out_of_range(!(p.lr > 0.0), "LR");
  out_of_range(!(p.csn > 0.0), "CSN");
  // A snubber resistance below 0 gives out energy it never took in. At 0 the
  // snubber is a capacitor across the valve: nothing divides by it, and the
  // sub-step check judges its discharge through RON.
  if (!(p.rsn >= 0.0 && std::isfinite(p.rsn)))
    end_run({who(ss, nodes) + "data out of range: RSN = " + kv::fmt::real_free(p.rsn)}, 1);
  out_of_range(!(p.ron > 0.0), "RON");  // a conducting arm divides by it
  out_of_range(!(p.rdis > 0.0), "RDIS");
  out_of_range(!(cstage > 0.0), "CSTAGE");
  if (!(p.ron < p.roff)) {
    kv::fmt::write_free(std::cout, "On resistance must be less than Off resistance");
    korva_quit(kName, 1);
  }
  out_of_range(!regular, "LTI");

  // A bank without stages keeps a small capacitance.
  if (cmin <= 0.05 * cstage) cmin = 0.05 * cstage;
  p.cstage = cstage * 1e-6;
  p.cmin = cmin * 1e-6;
  w.ncap = ncap;
  init_stages(w, s, kLayout400, p, nc0, ntarget);

  const double stored[8] = {p.lr, p.rsn, p.csn, p.ron, p.roff, p.cstage, p.cmin, p.rdis};
  for (int k = 0; k < 8; ++k) s[at::params + k] = stored[k];
  s[at::rdis_cstage] = p.rdis * p.cstage;
  s[at::ncap] = ncap;
  for (int k = 0; k < 3; ++k) e_s0::enabccin(nodes[k], ss) = true;
  s[at::iscale] = 1.732 * srat / vrat;
  klc_from_lr(t, p.lr);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) t.ltinv[i][j] = red.ltinv[i][j];
    for (int m = 0; m < 4; ++m) t.kpsc[i][m] = red.kpsc[i][m];
    p.l9[i] = red.l9[i];
  }
  s[at::gc] = (e_s1::delt / (0.1 * vrat * vrat / (2.0 * 3.14 * frat * srat))) * 0.5;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) s[at::ltinv + 8 * i + j] = t.ltinv[i][j];
    for (int m = 0; m < 4; ++m) s[at::kpsc + 4 * i + m] = t.kpsc[i][m];
    s[at::l9 + i] = p.l9[i];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) s[at::klc + 2 * i + j] = t.klc[i][j];

  // The sub-steps must hold the modes of every state the valves and the
  // stage operations can bring, from the start on; a later NSUB is held
  // against the smallest stable one.
  const Stability st = run_stability(t, p, w.carm, w.ncarm, ncap, nsub);
  s[at::nsub_min] = st.nsub_min;
  if (!st.holds(nsub)) refuse_nsub(st, p, nsub, "", ss, nodes);
}

// The blocks from the slots, at every call.
void load(Tcr& t, Swc& w, Params& p, kv::Slots s) {
  load_dynamic(t, w, s, kLayout400);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) t.ltinv[i][j] = s[at::ltinv + 8 * i + j];
    for (int m = 0; m < 4; ++m) t.kpsc[i][m] = s[at::kpsc + 4 * i + m];
    p.l9[i] = s[at::l9 + i];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) t.klc[i][j] = s[at::klc + 2 * i + j];
  p.lr = s[at::params];
  p.rsn = s[at::params + 1];
  p.csn = s[at::params + 2];
  p.ron = s[at::params + 3];
  p.roff = s[at::params + 4];
  p.cstage = s[at::params + 5];
  p.cmin = s[at::params + 6];
  p.rdis = s[at::params + 7];
  w.ncap = std::clamp(kv::nint(s[at::ncap]), 0, kMaxStages);
}

}  // namespace

void svc400(int ss, int na, int nb, int nc, double alpha, int& req, int enable, int& dir,
            int& ntarget, int fmode, double kp, double ki, int nsub, int nref, double srat,
            double vrat, double frat, double xs, double psik, double gsh, double tau,
            double scale) {
  const int nodes[3] = {na, nb, nc};
  if (e_s1::timezero) {
    for (const int node : nodes) korva_testnn(kName, node, ss);
    out_of_range(!(srat > 0.0), "SRAT");
    out_of_range(!(vrat > 0.0), "VRAT");
    out_of_range(!(frat > 0.0), "FRAT");
  }
  out_of_range(nsub < 1, "NSUB");
  out_of_range(nref < 1, "NREF");

  const int base = e_s2::nexc;
  Tcr t{};
  edph2(e_s0::vdc(na, ss), e_s0::vdc(nb, ss), e_s0::vdc(nc, ss), t.vph[0], t.vph[1], t.vph[2],
        60.0);
  kv::model_slots(375);
  const kv::Slots s(e_s2::stor.data() + base, 377);  // s[k]: slot k of the instance

  Swc w;
  Params p;
  load(t, w, p, s);
  dir = std::clamp(kv::nint(s[kLayout400.dir]), -1, 1);  // one stage at a time: -1, 0 or 1
  ntarget = kv::nint(s[kLayout400.ntarget]);
  if (e_s1::timezero) set_up(t, w, p, s, ss, nodes, srat, vrat, frat, gsh, scale, nsub, ntarget);

  // An NSUB other than the one set up with is judged again, from the state
  // the stages are in (a snapshot of an earlier build holds no finding).
  if (!e_s1::timezero && (s[at::nsub_min] < 1.0 || nsub < kv::nint(s[at::nsub_min]))) {
    const Stability st = run_stability(t, p, w.carm, w.ncarm, w.ncap, nsub);
    if (!st.holds(nsub))
      refuse_nsub(st, p, nsub, "At " + message_time() + " s, ", ss, nodes);
    s[at::nsub_min] = st.nsub_min;
  }

  const Controls c{nsub, nref, fmode, enable, alpha, kp, ki};
  const double p0 = terminal_power(t, s);
  const Stability st = svc_step(t, w, p, s, kLayout400, c, e_s1::timezero, req, dir, ntarget);
  if (!st.holds(nsub)) refuse_nsub(st, p, nsub, after_stage_change(), ss, nodes);
  const std::string runaway = energy_guard(p, w, t, s, p0, energy_bound(srat, frat));
  if (!runaway.empty()) end_run({who(ss, nodes) + runaway}, 0);

  const double iscale = s[at::iscale], gc = s[at::gc];
  double isat[3], psi = 0.0;
  for (int k = 0; k < 3; ++k) isat[k] = stsvc2(t.vph[k], xs, psik, vrat, iscale, frat, tau, psi);

  // Series R-C damping branch per terminal: R = 7 ZB, RC = 10 delt.
  const kv::Slots d = kv::model_slots(6);
  if (e_s1::timezero) {
    const double zb = vrat * vrat / srat;
    d[1] = 20.0 / (7.0 * zb * 21.0);
    d[2] = 2.0 * d[1] / 21.0;
    d[3] = 0.9047619047619048;
  }
  const double gd = d[1], c2 = d[2], c3 = d[3];
  for (int k = 0; k < 3; ++k) {
    double& h = d[4 + k];
    h = c3 * h - c2 * t.vph[k];
    const int n = nodes[k];
    e_s0::ggin(n, ss) += scale * (gsh + gc) + gd;
    const double ipri = s[slot::ipri + k];
    e_s0::ccin(n, ss) += (enable >= 1 ? scale * (isat[k] - ipri + gc * t.vph[k])
                                      : scale * gc * t.vph[k]) -
                         h;
  }
}
