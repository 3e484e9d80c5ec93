// engine/lines/pi_section.cpp: coupled PI-section configuration.
#include "lines/pi_section.h"

#include <cmath>
#include <string>

#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/e_warn.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Holds fifteen digits, so it is not the double nearest to one third; writing 1.0 / 3.0 instead
// would shift results in their last digits.
constexpr double kThird = 0.333333333333333;  // as the data forms were defined
constexpr double kCap = 5e5;

void error(const char* text) { korva_message(e_warn::comp_id1, e_warn::comp_id2, 2, 1, text); }
[[noreturn]] void stop() { korva_quit("PI_SECTION  ", 0); }

// Ends the run for a form outside 0 to 3, which lets the default branch of the switches below
// stand for form 3 alone.
void check_form(int form) {
  if (form < 0 || form > 3) {
    error("Unknown PI section data form");
    stop();
  }
}

}  // namespace

// Turns positive and zero sequence data into per-length r, l and c, then into self, mutual and
// capacitive values for the whole length. The inputs are left unchanged although they come by
// reference.
void pi3_section_cfg(int& form, int& self_avg, int& estimate, double& vbase, double& mva, double& freq,
                     double& length, double& r1in, double& x1in, double& c1in, double& d0, double& e0,
                     double& g0, double& rself, double& lself, double& ccoup, double& rmut,
                     double& lmut, double& cshunt, int& has_rmut, int& has_lmut, int& has_cshunt,
                     int& has_ccoup) {
  check_form(form);
  const double len = length, w = kTwoPi * freq;
  bool bad = false;
  if (freq < 1e-6) {
    error("Frequency too small");
    bad = true;
  }
  if (len < 1e-6) {
    error("Length too small");
    bad = true;
  }
  // Stopping only here lets a bad frequency and a bad length both be reported in one run.
  if (bad) stop();
  double zb = 0.0, r1 = 0.0, l1 = 0.0, c1 = 0.0;
  if (form == 0 || form == 3) {
    if (vbase < 1e-6) {
      error("Voltage too small");
      bad = true;
    }
    if (mva < 1e-6) {
      error("MVA too small");
      bad = true;
    }
    if (bad) stop();
    // Forms 0 and 3 are per unit, so they need the base impedance: 230 and 100 give 529.
    zb = vbase * vbase / mva;
    r1 = r1in * zb;
    l1 = x1in * zb / w;
  }
  if (x1in < 1e-32) {
    error(form == 2 ? "Positive Sequence Travel Time too small" : "Positive Sequence Inductance too small");
    stop();
  }
  // Form 3 multiplies by c1in instead of dividing, so zero is allowed there.
  if (c1in < 1e-32 && form != 3) {
    error(form == 2 ? "Positive Sequence Surge Impedance too small"
                    : "Positive Sequence Capacitive Reactance too small");
    stop();
  }
  if (estimate == 0) {
    if (e0 < 1e-32) {
      error(form == 2 ? "Zero Sequence Travel Time too small" : "Zero Sequence Inductance too small");
      stop();
    }
    if (g0 < 1e-32 && form != 3) {
      error(form == 2 ? "Zero Sequence Surge Impedance too small"
                      : "Zero Sequence Capacitive Reactance too small");
      stop();
    }
  } else if (e0 < 1e-32 || g0 < 1e-32) {
    error("Unrealistic Zero Sequence Estimation Parameters");
    stop();
  }
  const double c = c1in;
  switch (form) {
    case 0:
      c1 = 1.0 / (c * zb * w);
      break;
    case 1:
      r1 = r1in;
      l1 = x1in / w;
      c1 = 1e-6 / (c * w);
      break;
    case 2:
      r1 = r1in;
      // Travel time T and surge impedance Z give L = T Z and C = T / Z for the whole line.
      // Dividing by len cancels the later multiplication by len: T = 1 and Z = 400 end as 0.4 in
      // lself when self_avg is 0.
      l1 = x1in * c / (len * 1000.0);
      c1 = (x1in / c) / (len * 1000.0);
      break;
    default:
      c1 = c / (zb * w);
      if (c1 < 0.0) c1 = 0.0;
      break;
  }
  double r0 = 0.0, l0 = 0.0, c0 = 0.0;
  if (estimate != 0) {
    r0 = d0 * r1;
    // e0 scales the travel time and g0 the surge impedance: with 2 and 3, l0 = 6 l1 and c0 = 2/3
    // c1, so sqrt(l0 c0) doubles and sqrt(l0 / c0) triples.
    l0 = e0 * l1 * g0;
    c0 = e0 * c1 / g0;
  } else {
    switch (form) {
      case 0:
        r0 = d0 * zb;
        l0 = e0 * zb / w;
        c0 = 1.0 / (g0 * zb * w);
        break;
      case 1:
        r0 = d0;
        l0 = e0 / w;
        c0 = 1e-6 / (g0 * w);
        break;
      case 2:
        r0 = d0;
        l0 = e0 * g0 / (len * 1000.0);
        c0 = (e0 / g0) / (len * 1000.0);
        break;
      default:
        r0 = d0 * zb;
        l0 = e0 * zb / w;
        c0 = g0 / (zb * w);
        break;
    }
  }
  // Mutual is a third of zero minus positive sequence: r1 = 0.03, r0 = 0.3 and len = 100 give rm =
  // 9. The averaged rself is then 12, so self minus mutual returns 3 (positive) and self plus
  // twice mutual 30 (zero).
  const double rm = (r0 - r1) * kThird * len, lm = (l0 - l1) * kThird * len;
  cshunt = c0 * kCap * len;
  if (rm < 0.0)
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Resistance[0] less than Resistance[+]");
  if (self_avg == 0) {
    rself = len * r1;
    lself = len * l1;
  } else {
    rself = len * kThird * (2.0 * r1 + r0);
    lself = len * kThird * (2.0 * l1 + l0);
  }
  // Positive when c1 exceeds c0; cshunt plus three times ccoup restores the scaled positive
  // sequence capacitance.
  ccoup = -((c0 - c1) * kThird * len * kCap);
  // The magnitude is tested, so a negative mutual value is kept after the warning.
  has_rmut = std::abs(rm) <= 1e-20 ? 0 : 1;
  rmut = has_rmut ? rm : 0.0;
  has_lmut = std::abs(lm) <= 1e-20 ? 0 : 1;
  lmut = has_lmut ? lm : 0.0;
  has_cshunt = std::abs(cshunt) > 1e-20 ? 1 : 0;
  has_ccoup = std::abs(ccoup) > 1e-20 ? 1 : 0;
}

// Form numbers differ from pi3_section_cfg: forms 0, 1, 2 and 3 here compute like 3, 0, 1 and 2
// there. The meaning of a4 and a5 also depends on estimate.
void pi_2cctmut_cfg(int& form, int& estimate, double& length, double& a4, double& a5, double& freq,
                    double& a7, double& a8, double& a9, double& a10, double& a11, double& a12,
                    double& rmut, double& lmut, double& cmut, int& has_cmut) {
  if (estimate != 0) {
    if (a7 < 1e-20 || a8 < 1e-20 || a9 < 1e-20) {
      korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Unrealistic 0 Sequence Estimation Parameters");
      stop();
    }
    // Self plus twice mutual rebuilds a zero sequence total, so neither len nor kCap is applied in
    // this branch.
    rmut = (a4 + 2.0 * a10) * kThird * a7;
    lmut = (a5 + 2.0 * a11) * kThird * a8 * a9;
    cmut = a12 * kThird * a8 / a9;
  } else {
    check_form(form);
    const double w = kTwoPi * freq, len = length;
    const double zb = form <= 1 ? a4 * a4 / a5 : 0.0;
    double r = 0.0, l = 0.0, c = 0.0;
    switch (form) {
      case 0:
        r = a7 * zb;
        l = a8 * zb / w;
        c = a9 / (zb * w);
        break;
      case 1:
        r = a7 * zb;
        l = a8 * zb / w;
        c = 1.0 / (a9 * zb * w);
        break;
      case 2:
        r = a7;
        l = a8 / w;
        c = 1e-6 / (a9 * w);
        break;
      default:
        r = a7;
        l = a8 * a9 / (len * 1000.0);
        c = a8 / (a9 * 1000.0 * len);
        break;
    }
    rmut = r * kThird * len;
    lmut = l * kThird * len;
    cmut = c * kThird * len * kCap;
  }
  // The test is signed, so a negative cmut clears the flag too, while cmut keeps its value.
  has_cmut = cmut < 1e-20 ? 0 : 1;
}
