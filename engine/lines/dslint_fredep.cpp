// engine/lines/dslint_fredep.cpp: the set-up of a model 1 line, a modal
// frequency-dependent line whose fits come in partial fractions or in the
// factored form: what the line reader does with the values of its records,
// record by record.
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "base/format.h"
#include "hostlink/messages.h"
#include "lines/dslint_entry.h"
#include "lines/fd_lines.h"
#include "lines/fit_passivity.h"
#include "lines/line_records.h"
#include "lines/lines.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/fnames.h"

namespace kv::line_entry {

namespace {

// One rational fit: constant term, negated poles and residues.
struct Rational {
  double k0 = 0.0;
  std::vector<cplx> a, r;
  int n() const { return static_cast<int>(a.size()); }
};

// The too-many-poles warning of a fit.
void too_many_poles(const Entry& e) {
  name_line(e, "Line/Cable Name :");
  outmsg(276, nd(8), 0, 0, 0.0, 0.0, fnames::dumlin);
}

// An old-form fit (the zeros and poles of its factored form, already cut to
// ND8) in partial fractions. Corner values of 1e15 or more end the lists; the
// attenuation fit keeps fewer zeros than poles. A pole or zero at 0, or two
// equal poles, is not a valid fit.
Rational partial_fractions(Entry& e, const kl::Fit& f, int index) {
  int m = f.zeros, n = f.poles;
  for (int i = 1; i <= m; ++i) e_s7::z(i) = f.z[static_cast<std::size_t>(i - 1)];
  for (int i = 1; i <= n; ++i) e_s7::p(i) = f.p[static_cast<std::size_t>(i - 1)].real();
  m = std::min(m, n);
  for (int i = 1; i <= n; ++i) {
    bool cut = false;
    if (e_s7::p(i) >= 1e15) {
      n = i - 1;
      cut = true;
    } else if (i <= m && e_s7::z(i) >= 1e15) {
      n = i;
      cut = true;
    }
    if (cut) {
      if (index == kl::kAttenuationFit) {
        if (m >= n) m = n - 1;
      } else {
        m = std::min(m, n);
      }
      break;
    }
  }
  m = std::max(m, 0);
  n = std::max(n, 0);
  double k = f.k, constant = 0.0;
  if (!frac(m, n, k, constant, 1)) e.invalid();
  Rational r;
  r.k0 = constant;
  for (int i = 1; i <= n; ++i) {
    r.a.emplace_back(e_s7::p(i), 0.0);
    r.r.emplace_back(e_s7::a(i), 0.0);
  }
  return r;
}

// A modal frequency-dependent line, from its model line to its stamps.
class FreDepSetup final : public kl::FreDepHandler {
 public:
  FreDepSetup(Entry& e, const Bases& b, Totals& t) : e_(e), b_(b), t_(t) {}

  bool header(const kl::FreDepHeader& h) override {
    if (old_form_header(e_, h.ncond, h.kss, h.mss)) {
      const std::string line = fnames::dumlin;
      korva_dslintssn(b_.ss, e_.kss, e_.mss);
      if (e_.ncond < 0 || e_.ncond > nd(5)) stop_outmsg(31, nd(5), e_s7::line, 0, line);
      if (!valid_ss(e_.kss)) stop_outmsg(32, e_s7::line, 0, 0, line);
      if (!valid_ss(e_.mss)) stop_outmsg(33, e_s7::line, 0, 0, line);
    }
    rows_ = modal_rows(e_, b_, t_, 1);
    return true;
  }

  void options_read() override {
    e_s7::inflength(rows_.l) = e_.in.inflength;
    t0_ = t_.ntermtu;
  }

  void mode(int g, const kl::TravelRecord& r) override {
    g_ = g;
    next_fit_ = kl::kSurgeFit;
    s_ = rows_.s0 + g;
    tg_ = t_.ntermtu;
    e_s7::fk(s_, 1) = e_s7::fk(s_, 2) = e_s7::fm(s_, 1) = e_s7::fm(s_, 2) = 0.0;
    for (int j = 1; j <= e_.ncond; ++j) e_s7::ti(tg_ + j) = 0.0;
    if (!e_.in.new_form) old_form_nodes(e_, b_, s_, r.k, r.m);
    travel_time(e_, s_, g, r.tau, t_);
    tau_ = r.tau * 1e-3;
  }

  // Poles beyond ND8 are dropped with a warning; old-form zeros are read to
  // stay in step with the file, and those beyond ND8 dropped.
  void fit_counts(kl::Fit& f) override {
    fit_ = next_fit_++;
    if (f.poles > nd(8)) {
      too_many_poles(e_);
      f.poles = nd(8);
    }
    f.keep = nd(8);
  }
  void fit_zeros(kl::Fit& f) override {
    if (f.zeros > nd(8)) {
      too_many_poles(e_);
      f.zeros = nd(8);
    }
  }
  void fit_poles(const kl::Fit& f) override {
    for (const cplx& p : f.p)
      if (p == 0.0) e_.invalid();
    // The poles of the transformation fits take no part in the step.
    if (fit_ < kl::kFirstTransformFit)
      for (const cplx& p : f.p)
        if (unstable(p)) unstable_pole(e_, p, fit_name());
  }

  void fit(int, int index, kl::Fit& f) override {
    Rational fit;
    if (e_.in.new_form) {
      fit.k0 = f.k;
      for (const cplx& p : f.p) fit.a.push_back(-p);
      fit.r = f.r;
    } else {
      fit = partial_fractions(e_, f, index);
      // A corner value p of the factored form puts its pole at s = -p.
      if (index < kl::kFirstTransformFit)
        for (const cplx& a : fit.a)
          if (unstable(-a))
            unstable_pole(e_, {-a.real(), 0.0},
                          fit_name() + " (corner value " + kv::fmt::real_free(a.real()) + ")");
    }
    if (index == kl::kSurgeFit) {
      surge_impedance(fit);
      zc_ = {fit.k0, fit.a, fit.r};
    } else if (index == kl::kAttenuationFit) {
      attenuation(fit);
      // An infinitely long line receives no wave: its ends see Zc alone.
      const kv::lines::PoleSum a = e_.in.inflength ? kv::lines::PoleSum{} : kv::lines::PoleSum{fit.k0, fit.a, fit.r};
      kv::lines::note_fit_verdict(rows_.r, kv::lines::check_fre_dep_mode(e_.quoted(), g_, tau_, a, zc_));
    } else {
      const int j = index - kl::kFirstTransformFit + 1;
      e_s7::npolet(tg_ + j) = fit.n();
      e_s7::ti(tg_ + j) = fit.k0;
      if (j == e_.ncond) {
        t_.ntermtu += e_.ncond;
        ++t_.nlmodeu;
      }
    }
  }

  void finish() {
    modal_conductance(rows_.s0, t0_, e_.ncond);
    finish_line(e_, rows_, 1);
  }

 private:
  std::string fit_name() const {
    return std::string(fit_ == kl::kSurgeFit ? "surge-impedance" : "attenuation") + " fit of mode " +
           std::to_string(g_);
  }

  void surge_impedance(const Rational& zc) {
    const double dt = e_s1::delt;
    if (t_.npolzu + zc.n() > nd(35))
      short_of(e_, "more surge-impedance poles than SURGEPOLES", 35, t_.npolzu + zc.n());
    double z = zc.k0;
    e_s7::npolez(s_) = zc.n();
    for (int i = 0; i < zc.n(); ++i) {
      const int q = ++t_.npolzu;
      const cplx a = zc.a[static_cast<std::size_t>(i)];
      const cplx req = zc.r[static_cast<std::size_t>(i)] * (1.0 - std::exp(-a * dt)) / a;
      if (req == 0.0) e_.invalid();  // a pole without residue leaves zgc undefined
      e_s7::zreq(q) = req;
      e_s7::zgc(q) = std::exp(-a * dt) / req;
      z += req.real();
    }
    if (z == 0.0 || !std::isfinite(z)) e_.invalid();
    e_s7::a0y(s_) = 1.0 / z;
  }

  void attenuation(const Rational& at) {
    const double dt = e_s1::delt;
    if (t_.npolau + at.n() > nd(34))
      short_of(e_, "more attenuation poles than ATTPOLES", 34, t_.npolau + at.n());
    e_s7::npolea(s_) = at.n();
    e_s7::a0a(s_) = at.k0;
    for (int i = 0; i < at.n(); ++i) {
      const int q = ++t_.npolau;
      const cplx a = at.a[static_cast<std::size_t>(i)], r = at.r[static_cast<std::size_t>(i)];
      const cplx x = a * dt, alpha = std::exp(-x);
      e_s7::alphaa(q) = alpha;
      e_s7::lamdaa(q) = (1.0 - (1.0 - alpha) / x) * r / a;
      e_s7::mua(q) = ((1.0 - alpha) / x - alpha) * r / a;
    }
  }

  Entry& e_;
  const Bases& b_;
  Totals& t_;
  LineRows rows_;
  int t0_ = 0;        // transformation entries before the line's
  int s_ = 0, tg_ = 0;  // the present mode's slot and transformation entries before its row
  int g_ = 0;                    // the present mode
  double tau_ = 0.0;             // its travel time (s)
  int fit_ = 0, next_fit_ = 0;  // the fit being read (kl::FitIndex order), the next one
  kv::lines::PoleSum zc_;       // the present mode's surge impedance, for its passivity
};

}  // namespace

void set_up_fre_dep(Entry& e, const Bases& b, Totals& t) {
  FreDepSetup line(e, b, t);
  kl::read_fre_dep(e.in, line);
  line.finish();
}

}  // namespace kv::line_entry
