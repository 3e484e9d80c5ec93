// Saturation enable of magnetic-circuit transformers: the injection factor
// ramps linearly over half a period whenever the enable input changes.
#include <iostream>

#include "base/format.h"
#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/e_s1.h"
#include "state/e_s5.h"
#include "state/e_warn.h"
#include "state/umec.h"
#include "transformers/configured.h"

namespace kv::transformers {

void check_transformer(int k, int n, bool core, const std::string& routine) {
  const bool ok = k >= 1 && k <= e_s5::jset && (n == 0 || e_s5::msiz(k) == n) &&
                  (!core || e_s5::nummag(k) == 1);
  if (ok) return;
  korva_message(e_warn::comp_id1, e_warn::comp_id2, 2, 1,
                "Transformer number does not match the TRANSFORMERS: data");
  korva_quit(routine, 0);
}

}  // namespace kv::transformers

namespace {

// The factor at `time` for a ramp that began at `start` and ends at `end`.
void set_ramp(int k, int ienab, double start, double end, double rate) {
  const double t = e_s1::time;
  double r;
  if (ienab == 1)
    r = t < end ? rate * (t - start) : 1.0;
  else
    r = t < end ? 1.0 - rate * (t - start) : 0.0;
  umec::ramp(k) = r;
  umec::injcur(k) = r >= 1e-10 ? 1 : 0;
}

}  // namespace

void umecsat5(int ienab, int k, double f) {
  const kv::Slots s = kv::model_slots(5);
  // Checked on every call (cheap): a snapshot start has no time zero.
  kv::transformers::check_transformer(k, 0, true, "UMECSAT");
  if (e_s1::timezero) {
    s[1] = 0.0;
    s[5] = 0.0;
  }
  if (ienab != kv::nint(s[1])) {
    s[2] = e_s1::time;
    s[3] = e_s1::time + s[5];
  }
  if (e_s1::timezero) {
    if (f < 0.01) {
      kv::fmt::write_free(std::cout, "Warning: Trafo ", k, " frequency is 0 or negative");
      s[4] = 100.0;
      s[5] = 0.01;
    } else {
      s[4] = 2.0 * f;
      s[5] = 0.5 / f;
    }
  }
  s[1] = ienab;
  set_ramp(k, ienab, s[2], s[3], s[4]);
}

void umecsat1_cfg(double f) {
  const kv::Slots c = kv::rtcf_slots(2);
  if (f < 0.01) {
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Frequency is 0 or negative, assuming 60Hz");
    c[1] = 120.0;
    c[2] = 1.0 / 120.0;
  } else {
    c[1] = 2.0 * f;
    c[2] = 0.5 / f;
  }
}

void umecsat1_exe(int ienab, int k) {
  const kv::Slots c = kv::rtcf_slots(2);
  const kv::SlotView<int> last = kv::stori_slots(1);
  const kv::Slots s = kv::storf_slots(2);
  kv::transformers::check_transformer(k, 0, true, "UMECSAT");
  if (ienab != last[1]) {
    s[1] = e_s1::time;
    s[2] = e_s1::time + c[2];
  }
  last[1] = ienab;
  set_ramp(k, ienab, s[1], s[2], c[1]);
}
