// The winding matrix former: reader entries, completion, branch-form
// stamping and korva_settfparm.
#include "transformers/former.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "runctl/ss_matrices.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s5.h"
#include "state/e_s5tap.h"
#include "state/e_warn.h"
#include "state/rt_config.h"
#include "state/temp1.h"
#include "state/temp2.h"
#include "state/umec.h"
#include "transformers/transformers.h"
#include "transformers/umec_core.h"

namespace kv::transformers {
namespace {

// Leading dimension of every work matrix and of the transformer slices.
int nd3() { return temp1::si.extent(1); }

// Element (r, c) of a column-major ND3 x ND3 matrix.
double& at(double* a, int r, int c) {
  return a[static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(c - 1) * nd3()];
}

double* si() { return temp1::si.data(); }
double* hs() { return temp2::hs.data(); }
double* rm() { return temp2::rm.data(); }
double* rli() { return temp2::rli.data(); }
double* irli() { return temp2::irli.data(); }

// c = a·b over the whole ND3 x ND3 extent; c aliases neither a nor b.
void product(const double* a, const double* b, double* c) {
  const int n = nd3();
  const std::size_t m = static_cast<std::size_t>(n);
  for (std::size_t j = 0; j < m; ++j) {
    double* cj = c + j * m;
    for (std::size_t i = 0; i < m; ++i) cj[i] = 0.0;
    for (std::size_t l = 0; l < m; ++l) {
      const double blj = b[l + j * m];
      const double* al = a + l * m;
      for (std::size_t i = 0; i < m; ++i) cj[i] += al[i] * blj;
    }
  }
}

void copy_all(const double* from, double* to) {
  const std::size_t m = static_cast<std::size_t>(nd3()) * static_cast<std::size_t>(nd3());
  for (std::size_t i = 0; i < m; ++i) to[i] = from[i];
}

void clear_all(double* a) {
  const std::size_t m = static_cast<std::size_t>(nd3()) * static_cast<std::size_t>(nd3());
  for (std::size_t i = 0; i < m; ++i) a[i] = 0.0;
}

double* hm_of(int k) { return e_s5::hm.slice(k); }
double* sm_of(int k) { return e_s5::sm.slice(k); }
double* lorig_of(int k) { return e_s5tap::lorig.slice(k); }
double* rorig_of(int k) { return e_s5tap::rorig.slice(k); }

// hm(k) := si·rm (as a scratch), sm(k) := I - 2·si·rm, hm(k) := si.
void history_matrices(int k, int n) {
  double* hm = hm_of(k);
  double* sm = sm_of(k);
  product(si(), rm(), hm);
  const std::size_t m = static_cast<std::size_t>(nd3()) * static_cast<std::size_t>(nd3());
  for (std::size_t i = 0; i < m; ++i) sm[i] = -2.0 * hm[i];
  for (int d = 1; d <= n; ++d) at(sm, d, d) += 1.0;
  copy_all(si(), hm);
}

// Branch-form stamp of the n x n matrix g (reached as g(w, j)) at the
// windings of transformer k into gm of subsystem ss; a node shared by the
// two windings of a pair adds nothing for that pair. The reader also marks
// the structural pattern and reports a winding grounded at both ends.
template <class G>
void stamp(int k, int n, int ss, const G& g, bool reader) {
  e_s0::RealView gm;
  e_s0::FlagView filled;
  e_s0::assign_gm_ptr(ss, gm);
  if (reader) e_s0::assign_filled_ptr(ss, filled);
  const auto mark = [&](int r, int c) {
    if (reader) filled(r, c) = true;
  };
  for (int w = 1; w <= n; ++w) {
    const int a = e_s5::mcb(w, k);
    const int b = e_s5::ncb(w, k);
    if (a + b == 0) {
      if (reader) outmsg(24, ss, 0, 0, 0.0, 0.0, getdum(0));
      continue;
    }
    const double self = g(w, w);
    if (a == 0) {
      gm(b, b) += self;
    } else if (b == 0) {
      gm(a, a) += self;
    } else {
      gm(a, b) += self;
      gm(b, a) += self;
      mark(a, b);
      mark(b, a);
    }
    for (int j = 1; j <= n; ++j) {
      if (j == w) continue;
      const int c = e_s5::mcb(j, k);
      const int d = e_s5::ncb(j, k);
      const double x = g(w, j);
      if (a != 0) {
        if (c == 0) {
          gm(a, a) -= x;
        } else if (c != a) {
          gm(a, c) -= x;
          mark(a, c);
        }
        if (d == 0) {
          gm(a, a) += x;
        } else if (d != a) {
          gm(a, d) += x;
          mark(a, d);
        }
      }
      if (b != 0) {
        if (c == 0) {
          gm(b, b) += x;
        } else if (c != b) {
          gm(b, c) += x;
          mark(b, c);
        }
        if (d == 0) {
          gm(b, b) -= x;
        } else if (d != b) {
          gm(b, d) -= x;
          mark(b, d);
        }
      }
    }
  }
}

// G = Gamma'·(I - (I + R·Gamma')^-1·R·Gamma') with Gamma' in hs and R in rm,
// into si.
bool gamma_step(int n, double threshold) {
  product(rm(), hs(), rli());
  copy_all(rli(), irli());
  for (int d = 1; d <= n; ++d) at(irli(), d, d) += 1.0;
  if (!sweep_invert(irli(), n, threshold)) return false;
  product(irli(), rli(), si());
  const std::size_t m = static_cast<std::size_t>(nd3()) * static_cast<std::size_t>(nd3());
  for (std::size_t i = 0; i < m; ++i) rli()[i] = -si()[i];
  for (int d = 1; d <= n; ++d) at(rli(), d, d) += 1.0;
  product(hs(), rli(), si());
  return true;
}

// The configured arrangement of the same product, with Gamma' in si.
bool gamma_step_config(int n) {
  product(rm(), si(), rli());
  copy_all(rli(), irli());
  for (int d = 1; d <= n; ++d) at(irli(), d, d) += 1.0;
  if (!sweep_invert(irli(), n, kConfigPivot)) return false;
  product(irli(), rli(), hs());
  const std::size_t m = static_cast<std::size_t>(nd3()) * static_cast<std::size_t>(nd3());
  for (std::size_t i = 0; i < m; ++i) hs()[i] = -hs()[i];
  for (int d = 1; d <= n; ++d) at(hs(), d, d) += 1.0;
  product(si(), hs(), rli());
  copy_all(rli(), si());
  return true;
}

[[noreturn]] void config_failure(const char* text) {
  korva_message(e_warn::comp_id1, e_warn::comp_id2, 2, 1, text);
  korva_quit("TRANSFORMER ", 0);
}

}  // namespace

bool sweep_invert(double* a, int n, double threshold) {
  for (int p = 1; p <= n; ++p) {
    if (std::abs(at(a, p, p)) < threshold) return false;
    at(a, p, p) = -1.0 / at(a, p, p);
    const double pp = at(a, p, p);
    for (int c = 1; c <= n; ++c) {
      if (c == p) continue;
      const double pc = at(a, p, c);
      for (int r = 1; r <= n; ++r) {
        if (r == p) continue;
        at(a, r, c) = at(a, r, p) * pp * pc + at(a, r, c);
      }
    }
    for (int c = 1; c <= n; ++c) {
      if (c == p) continue;
      at(a, p, c) = -pp * at(a, p, c);
      at(a, c, p) = -at(a, c, p) * pp;
    }
  }
  const std::size_t m = static_cast<std::size_t>(nd3()) * static_cast<std::size_t>(nd3());
  for (std::size_t i = 0; i < m; ++i) a[i] = -a[i];
  return true;
}

void clear_record_work() {
  clear_all(hs());
  clear_all(rm());
  e_s5::tdatatmp.clear();
}

void row_rl(int k, int i) {
  const double dt = e_s1::delt;
  double* lo = lorig_of(k);
  double* ro = rorig_of(k);
  for (int j = 1; j <= i; ++j) {
    const double r = e_s5::tdatatmp(2 * j - 1);
    const double l = e_s5::tdatatmp(2 * j);
    const double x = (l + l) / dt;
    at(rm(), j, i) = at(rm(), i, j) = r;
    at(hs(), j, i) = at(hs(), i, j) = r + x;
    at(si(), j, i) = at(si(), i, j) = r + x;
    at(lo, j, i) = at(lo, i, j) = x;
    at(ro, j, i) = at(ro, i, j) = r;
  }
}

void row_inverse(int k, int i) {
  const double dt = e_s1::delt;
  double* lo = lorig_of(k);
  double* ro = rorig_of(k);
  for (int j = 1; j <= i; ++j) {
    at(hs(), i, j) = at(hs(), j, i);
    at(rm(), j, i) = at(rm(), i, j) = 0.0;
    const double s = dt * at(hs(), j, i) * 0.5;
    at(si(), j, i) = at(si(), i, j) = s;
    at(lo, j, i) = at(lo, i, j) = s;
    at(ro, j, i) = at(ro, i, j) = 0.0;
  }
}

void row_inverse_r(int k, int i) {
  const double dt = e_s1::delt;
  double* ro = rorig_of(k);
  for (int j = 1; j <= i; ++j) {
    const double r = e_s5::tdatatmp(2 * j - 1);
    at(rm(), j, i) = at(rm(), i, j) = r;
    at(hs(), j, i) = at(hs(), i, j) = dt * e_s5::tdatatmp(2 * j) * 0.5;
    at(ro, j, i) = at(ro, i, j) = r;
  }
}

bool gamma_step_reader(int k, int n) {
  if (!gamma_step(n, kReaderPivot)) return false;
  copy_all(hs(), lorig_of(k));
  return true;
}

void copy_row(int k, int i) {
  for (int j = 1; j <= i; ++j) {
    at(lorig_of(k), j, i) = at(lorig_of(k), i, j) = at(lorig_of(k - 1), j, i);
    at(rorig_of(k), j, i) = at(rorig_of(k), i, j) = at(rorig_of(k - 1), j, i);
  }
}

void copy_work(int k, int n) {
  // G of the copied transformer as formed, and its R; rm stays 0 outside
  // the n x n block so that the history product sees nothing else.
  copy_all(hm_of(k - 1), si());
  clear_all(rm());
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) at(rm(), j, i) = at(rorig_of(k - 1), j, i);
}

void umec_rows(int k, int n) {
  const double dt = e_s1::delt;
  clear_all(si());
  clear_all(rm());
  admf(k, hs());
  double* lo = lorig_of(k);
  double* ro = rorig_of(k);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      const double g = dt * at(hs(), j, i) * 0.5;
      at(si(), j, i) = at(si(), i, j) = g;
      at(lo, j, i) = at(lo, i, j) = g;
      at(ro, j, i) = at(ro, i, j) = 0.0;
    }
}

bool complete(int k, int n, bool invert) {
  if (invert && !sweep_invert(si(), n, kReaderPivot)) return false;
  history_matrices(k, n);
  return true;
}

void stamp_read(int k, int n, int ss) {
  double* g = hm_of(k);
  stamp(k, n, ss, [g](int w, int j) { return at(g, w, j); }, true);
}

// Form 3: the core record of transformer k from the configuration records,
// its curve cleaned, G from the core admittance into si.
static void configure_core(int k, int n) {
  // The core arrays are fixed at 23: only a record of the layout's own
  // winding and branch counts is formed.
  if (!kv::umec_core::layout_matches(umec::cor(k), n, umec::bn(k)))
    config_failure("UMEC core layout does not match the record:");
  for (int i = 1; i <= n; ++i) {
    umec::nturn(i, k) = rt_config::umecwdgdata(i, 1);
    umec::ai(i, k) = rt_config::umecwdgdata(i, 2);
  }
  umec::awlm(k) = rt_config::umectfdata(1);
  umec::lwlm(k) = rt_config::umectfdata(2);
  umec::ayok(k) = rt_config::umectfdata(3);
  umec::lyok(k) = rt_config::umectfdata(4);
  umec::aol(k) = rt_config::umectfdata(5);
  umec::lol(k) = rt_config::umectfdata(6);
  umec::zes(k) = rt_config::umectfdata(7);
  umec::msl1(k) = rt_config::umectfdata(8);
  for (int p = 1; p <= 10; ++p) {
    umec::xt(p, k) = rt_config::umecsatdata(p);
    umec::yt(p, k) = rt_config::umecsatdata(10 + p);
  }
  const std::string refused = kv::umec_core::bh_cleanup(k, true);
  if (!refused.empty()) config_failure(refused.c_str());
  // Every permeance of the core divides by these: none may be 0.
  if (!kv::umec_core::core_data_positive(k)) config_failure(kv::umec_core::kCoreDataText);
  kv::umec_core::saturation_limit(k, true);
  umec_rows(k, n);
}

}  // namespace kv::transformers

void korva_settfparm(int k, int form) {
  using namespace kv::transformers;
  if (k < 1 || k > e_s5::jset) {
    korva_message(e_warn::comp_id1, e_warn::comp_id2, 2, 1,
                  "Transformer number is not in the transformer tables");
    korva_quit("TRANSFORMER ", 0);
  }
  if (form < 1 || form > 3) {
    korva_message(e_warn::comp_id1, e_warn::comp_id2, 2, 1, "Unknown transformer data form");
    korva_quit("TRANSFORMER ", 0);
  }
  const int n = e_s5::msiz(k);
  const double dt = e_s1::delt;
  clear_all(si());
  clear_all(rm());
  double* lo = lorig_of(k);
  double* ro = rorig_of(k);
  clear_all(lo);
  clear_all(ro);

  if (form == 3) {
    configure_core(k, n);
  } else {
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= i; ++j) {
        const double r = rt_config::tfdata(2 * j - 1, i);
        const double x = rt_config::tfdata(2 * j, i);
        at(rm(), j, i) = at(rm(), i, j) = r;
        if (form == 1) {
          at(si(), j, i) = x * dt * 0.5;
          at(lo, j, i) = at(si(), j, i);
        } else {
          at(lo, j, i) = (x + x) / dt;
          at(si(), j, i) = at(lo, j, i) + r;
        }
        at(si(), i, j) = at(si(), j, i);
        at(lo, i, j) = at(lo, j, i);
        at(ro, j, i) = at(ro, i, j) = r;
      }
    }
  }

  if (form == 2) {
    if (!sweep_invert(si(), n, kConfigPivot))
      config_failure("Unrealisable Transformer Leakage Values");
  } else if (form == 1 && !gamma_step_config(n)) {
    config_failure("Unrealisable Transformer Leakage or Copper loss Values");
  }

  // Only the change against the matrix stamped before goes into gm.
  double* g = si();
  double* old = hm_of(k);
  stamp(k, n, std::abs(e_s5tap::tss(k)),
        [g, old](int w, int j) { return at(g, w, j) - at(old, w, j); }, false);

  product(si(), rm(), hs());
  double* sm = sm_of(k);
  const std::size_t m = static_cast<std::size_t>(nd3()) * static_cast<std::size_t>(nd3());
  for (std::size_t i = 0; i < m; ++i) sm[i] = -2.0 * hs()[i];
  for (int d = 1; d <= n; ++d) at(sm, d, d) += 1.0;
  copy_all(si(), old);
}
