// Sampled digital rms meters: sample clock, sample-and-hold, moving mean.
#include "components/sampled_meters.h"

#include <cmath>

#include "components/access.h"
#include "controls/block_support.h"
#include "state/e_s1.h"

namespace {

// Mean square over the last cycle of samples of v, as an rms times G.
void rms_of(int k, int n, double v, double g, double init, double& out) {
  double m = 0.0;
  samp_buff(k, n, v, init * init, m);
  out = m > 0.0 ? std::sqrt(m) * g : 0.0;
}

}  // namespace

void smpl_num(int n_asked, double f, double& fr, int& n, int& k) {
  const kv::Slots s = kv::storf_slots(2);           // interval, next sample time
  const kv::SlotView<int> i = kv::stori_slots(2);   // last index, samples per cycle
  const double dt = e_s1::delt, t = e_s1::time;
  if (e_s1::timezero) {
    kv::ErrorReport report("SMPL_NUM");
    if (n_asked < 1) report.fail("Number of samples per cycle must be at least 1");
    if (!(f > 0.0)) report.fail("Frequency must be greater than zero");
    if (!report.failed()) {
      if (n_asked * dt * f < 1.0) {
        s[1] = 1.0 / (f * n_asked);
        i[2] = n_asked;
      } else {  // one sample every step
        s[1] = dt;
        i[2] = kv::nint(1.0 / (f * dt));
        if (i[2] < 1) report.fail("Time step must be shorter than two periods of the frequency");
      }
    }
    report.stop_if_failed();
    s[2] = 0.0;  // the first sample falls at t = 0
    i[1] = 0;
  }
  n = i[2];
  if (t >= s[2]) {
    fr = (t - s[2]) / dt;
    s[2] += s[1];
    k = i[1] + 1;
    if (k > n) k -= n;
    i[1] = k;
  } else {
    fr = 0.0;
    k = 0;
  }
}

void smpler(int k, double fr, double x, double& y) {
  const kv::Slots s = kv::storf_slots(2);  // last input, held sample
  if (k != 0) {
    y = x + fr * (s[1] - x);  // back to the sampling instant
    s[2] = y;
  } else {
    y = s[2];
  }
  s[1] = x;
}

void samp_buff(int k, int n, double x, double init, double& y) {
  if (n < 1 || k < 0 || k > n)
    kv::component_error("SAMP_BUFF", {"Sample ring length or index out of range"});
  const kv::Slots s = kv::storf_slots(n + 1);  // mean, then the ring
  if (e_s1::timezero)
    for (int j = 1; j <= n + 1; ++j) s[j] = init;
  if (k != 0) {
    const double sum = s[1] * n - s[1 + k] + x;  // the running sum kept through the mean
    s[1 + k] = x;
    s[1] = sum / n;
  }
  y = s[1];
}

void dgtl_rms(int n, double f, double x, double g, double init, double& out) {
  double fr = 0.0, v = 0.0;
  int used = 0, k = 0;
  smpl_num(n, f, fr, used, k);
  smpler(k, fr, x, v);
  rms_of(k, used, v * v, g, init, out);
}

void dgtl_rms3(int n, int ss, int na, int nb, int nc, double f, double g, double init,
               double& out) {
  double fr = 0.0, v = 0.0;
  int used = 0, k = 0;
  smpl_num(n, f, fr, used, k);
  const double va = korva_vnode(ss, na), vb = korva_vnode(ss, nb), vc = korva_vnode(ss, nc);
  const double ab = va - vb, bc = vb - vc, ca = vc - va;
  smpler(k, fr, (ab * ab + bc * bc + ca * ca) * 0.333333333333333, v);
  rms_of(k, used, v, g, init, out);
}

void dgtl_rms3a(int n, double a, double b, double c, double f, double g, double init,
                double& out) {
  double fr = 0.0, v = 0.0;
  int used = 0, k = 0;
  smpl_num(n, f, fr, used, k);
  smpler(k, fr, (a * a + b * b + c * c) * 0.333333333333333, v);
  rms_of(k, used, v, g, init, out);
}
