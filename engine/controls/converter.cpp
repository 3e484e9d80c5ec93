// Converter angle measurement, current-order limits and stage switching.
#include "controls/converter.h"

#include <algorithm>
#include <cmath>

#include "controls/block_support.h"
#include "controls/logic.h"
#include "state/e_s1.h"

namespace {

// Each call runs one detector with its own model-store slot, so callers must make the same calls
// in the same order on every step.
int direction(double x) {
  kv::InterpSignal z;
  korva_zcd(x, z);
  return kv::nint(z.value);
}

struct Limits {
  double v1, v2, h;
};

// Brings V1 into 0.01 to 1, keeps V2 from exceeding it and picks h so that V1 + h stays within 1.
// V1 = 0.95 and V2 = 0.97 give v2 = 0.855 and h = 0.025.
Limits voltage_limits(double v1, double v2) {
  Limits l;
  l.v1 = std::max(std::min(std::fabs(v1), 1.0), 0.01);
  l.v2 = std::fabs(v2);
  if (l.v2 > l.v1) l.v2 = 0.9 * l.v1;
  l.h = 1.0 - l.v1 < 0.1 ? (1.0 - l.v1) * 0.5 : 0.1;
  return l;
}

int stage_switch(int up, int down, int nmax, int nin, double tlock, int& state) {
  int request = 0, trigger = 0;
  if (state == 0) {
    if (up > 0 && nin < nmax) request = trigger = 1;
    // Tested second, so a step with both up and down set asks for a stage out when one is in.
    if (down > 0 && nin > 0) {
      request = -1;
      trigger = 1;
    }
  }
  // Called on each step, even without a trigger, because the monostable has to time out and take
  // its slots. Its output blocks requests from the next step on.
  state = mono3(trigger, tlock);
  return request;
}

}  // namespace

void gama18(const double* vv, const double* vt, double ref, double f, double& selected,
            double& mean, double& least) {
  const kv::SlotView<int> armed = kv::stori_slots(6);
  const kv::Slots sel = kv::storf_slots(6);
  const double c = f * 360.0;
  double g[6];
  int e[6];
  for (int k = 0; k < 6; ++k) {
    g[k] = vt[k] * c;
    e[k] = direction(vv[k] - ref) == 1 ? 1 : 0;
    // A crossing is not reported at once: it only arms the valve here, and the branch below raises
    // e[k] on the next step without one.
    if (e[k] == 1 && armed[k + 1] == 0) {
      e[k] = 0;
      armed[k + 1] = 1;
    } else if (e[k] == 0 && armed[k + 1] == 1) {
      e[k] = 1;
      armed[k + 1] = 0;
    }
  }
  // Moves the store cursor past six slots nothing here uses; dropping it would shift the slots of
  // later calls.
  kv::model_slots(6);  // reserved
  selected = mean = 0.0;
  least = g[0];
  double sum = 0.0;
  for (int k = 0; k < 6; ++k) {
    bool other = false;
    for (int j = 0; j < 6; ++j) other = other || (j != k && e[j] == 1);
    if (!e_s1::timezero) {
      // The flag goes to the valve whose event came alone and is cleared by an event of another
      // valve. Events of two valves on one step leave both their flags as they were.
      if (e[k] == 1 && !other) sel[k + 1] = 1.0;
      if (e[k] == 0 && other) sel[k + 1] = 0.0;
    }
    selected += sel[k + 1] * g[k];
    sum += g[k];
    least = std::min(least, g[k]);
  }
  mean = sum * 0.5 * 0.333333333333333;
}

// Times the gap between A falling and B rising: positive when A comes first, negative when B does.
// At 50 Hz a gap of 1 ms is 18 or -18 degrees. The angle is held between measurements, and done is
// 1 only on the step that completes one.
void gamme6(double a, double b, double& angle, int arm, double f, int& done) {
  const kv::SlotView<int> si = kv::stori_slots(4);
  const kv::Slots sf = kv::storf_slots(2);
  done = 0;
  if (e_s1::timezero) {
    for (int j = 1; j <= 4; ++j) si[j] = 0;
    sf[1] = sf[2] = 0.0;
  }
  int& running = si[1];
  int& by_a = si[2];
  int& by_b = si[3];
  int& armed = si[4];
  const double t = e_s1::time;
  // Both detectors run before the arming test, so the slot count stays fixed while unarmed.
  const int fall = -direction(a);
  const int rise = direction(b);
  if (arm >= 0.95) armed = 1;
  if (armed >= 0.95) {
    // A start needs one event without the other; when both fall on the same step nothing starts
    // and the block stays armed.
    if (fall >= 0.95 && running <= 0 && rise <= 0) {
      running = by_a = 1;
      sf[1] = t;
    } else if (fall <= 0 && running <= 0 && rise >= 0.95) {
      running = by_b = 1;
      sf[1] = t;
    }
    if (by_a > 0 && running > 0 && rise >= 0.95) {
      sf[2] = f * 360.0 * (t - sf[1]);
      done = 1;
      running = by_a = armed = 0;
    } else if (by_b > 0 && running > 0 && fall >= 0.95) {
      sf[2] = -(f * 360.0) * (t - sf[1]);
      done = 1;
      running = by_b = armed = 0;
    }
  }
  angle = sf[2];
}

void vdvocr(double p, double v, double i1, double v1, double i2, double v2, double& vout,
            double& iord) {
  const double vc = std::max(std::fabs(v), 0.001);
  const Limits l = voltage_limits(v1, v2);
  const double imin = std::min(std::fabs(i2), std::fabs(i1));
  iord = std::fabs(p) / (std::fabs(v) + 0.001);
  vout = std::max(vc, l.v1 + l.h);
  if (l.v1 > vc) vout = vc + l.h;
  const double v2p = std::max(l.v2, 0.009);
  if (vc < l.h + v2p) vout = vc * (l.h / (v2p + 0.001) + 1.0);
  if (vc <= v2p) {
    iord = std::min(iord, imin);
  } else if (l.v1 > vc) {
    // Slope of the line from (imin, v2p) to about (|P| / v1, v1). With v1 = 0.7, v2p = 0.4, imin =
    // 0.3 and P = 0.7, a voltage of 0.55 lies midway and orders about 0.65.
    const double k = (l.v1 - v2p) / (std::fabs(p) / (l.v1 + 0.001) - imin + 0.00001);
    iord = std::min(iord, (vc - (v2p - imin * k)) / (k + 0.001));
  }
  iord = std::min(iord, std::fabs(i1));
}

void vdvoci(double p, double w, double v, double a1, double a2, double a3, double i1, double v1,
            double i2, double v2, double& vout, double& iord) {
  const kv::Slots s = kv::model_slots(3);
  const double vm = std::max(std::fabs(v), 0.001);
  Limits l = voltage_limits(v1, v2);
  l.v2 = std::max(l.v2, 0.009);
  const double ia = std::fabs(i1);
  const double imin = std::min(std::fabs(i2), ia);
  const double wp = w > 0.01 ? w : 0.01;
  const double c1 = std::cos(a1), c2 = std::cos(a2), c3 = std::cos(a3);
  // Held at zero or above so that the square root below stays real when the power term outgrows
  // the angle term.
  const double d = std::max(c1 * c1 - (c2 * c2 - c3 * c3) * std::fabs(p) / (wp + 0.001), 0.0);
  double sum = c2 + c3;
  if (sum <= 0.01) sum = 0.01;
  vout = (c1 + std::sqrt(d)) * vm / (sum + 0.001);
  iord = std::fabs(p) / (vout + 0.001);
  if (vm < l.v1) {
    vout = std::min(vm + l.h, l.v1);
    if (vm < l.v2 + l.h) vout = (l.h / (l.v2 + 0.001) + 1.0) * vm;
  }
  if (l.v2 < vm && vm < l.v1) {
    // The line is worked out once on entering the band and kept in slots 2 and 3, so W does not
    // move it meanwhile. Only a return to v1 or above releases it; a dip below v2 does not.
    if (s[1] < 0.5) {
      const double k = (l.v1 - l.v2) / (wp / (l.v1 + 0.001) - imin + 1e-05);
      s[2] = k;
      s[3] = l.v2 - k * imin;
      s[1] = 1.0;
    }
    iord = std::min(iord, (vm - s[3]) / (s[2] + 0.001));
  } else if (vm >= l.v1 && vm > l.v2) {
    s[1] = 0.0;
  } else if (vm <= l.v2) {
    iord = std::min(iord, imin);
  }
  iord = std::min(iord, ia);
}

int icpsw4(int up, int down, int nmax, int nin, double tlock) {
  const kv::SlotView<int> s = kv::stori_slots(1);
  // The monostable output of the last step, carried in this slot; nonzero means locked out.
  int state = s[1];
  const int request = stage_switch(up, down, nmax, nin, tlock, state);
  s[1] = state;
  return request;
}

void cpsw_cfg(int nmax) { kv::rtci_slots(1)[1] = nmax; }

void cpsw_exe(int up, int down, int nin, int& request, double tlock) {
  const kv::SlotView<int> s = kv::stori_slots(1);
  // Read at the same cursor position at which cpsw_cfg wrote it, so both must run in the same
  // block order.
  const int nmax = kv::rtci_slots(1)[1];
  int state = s[1];
  request = stage_switch(up, down, nmax, nin, tlock, state);
  s[1] = state;
}

double e_svcallo(double b, int nc, double bc, double bt, double bl) {
  // Without a transformer susceptance (or with a singular split) there is
  // nothing to allocate.
  if (bt == 0.0) return 0.0;
  const double den = 1.0 - (2.0 * nc * bc + bl) / bt;
  if (den == 0.0) return 0.0;
  // Takes the share of the nc stages, corrected for the transformer, off the demand. B = 0.5, nc =
  // 1, BC = 0.4, BT = -10 and BL = -1 leave 0.084 / 0.98, about 0.086.
  return (b - (1.0 - nc * bc / bt) * nc * bc) / den;
}

void e_svcaloct1_cfg(int nstages, double xt, double u, double ql, double qc) {
  const kv::Slots c = kv::rtcf_slots(3);
  kv::ErrorReport report("SVCALLOC");
  double bt = 0.0, bl = 0.0, bc = 0.0;
  if (nstages <= 0) report.fail("Unrealistic number of capacitor stages");
  if (xt <= 1e-20)
    report.fail("Unrealistic transformer leakage reactance");
  else
    bt = -1.0 / xt;
  // U over Q is the reactance seen through the transformer, so XT is taken off here and added for
  // the capacitors below. U = 1, XT = 0.1, QL = QC = 1 and two stages give XL = 0.9 and XC = 2.2
  // per stage.
  const double xl = std::fabs(ql) > 1e-20 ? u / std::fabs(ql) - xt : 0.0;
  if (std::fabs(ql) <= 1e-20 || xl == 0.0)
    report.fail("Unrealistic inductive reactive power");
  else
    bl = -1.0 / xl;
  const double xc = std::fabs(qc) > 1e-20 ? (u / std::fabs(qc) + xt) * nstages : 0.0;
  if (std::fabs(qc) <= 1e-20 || nstages == 0 || xc == 0.0)
    report.fail("Unrealistic capacitive reactive power");
  else
    bc = 1.0 / xc;
  c[1] = bt;
  c[2] = bl;
  c[3] = bc;
  report.stop_if_failed();
}

void e_svcaloct1_exe(double b, int nc, double& order, double& bl) {
  const kv::Slots c = kv::rtcf_slots(3);
  bl = c[2];
  order = e_svcallo(b, nc, c[3], c[1], c[2]);
}
