// engine/lines/fit_passivity.cpp: a line's data judged at set-up for
// passivity as its terminals see it.
//
// A FRE-PHASE line steps i_k = Yc v_k - 2 H r_m with the reflected wave
// r_m = Yc v_m - H r_k (H acting on current waves, delays included), so its
// ends see Y11 = (I - H^2)^-1 (I + H^2) Yc and Y12 = -2 (I - H^2)^-1 H Yc.
// Both ends alike and opposed (a real orthogonal change of the 2n-port,
// which keeps its Hermitian part) split it into (I + H)^-1 (I - H) Yc and
// (I - H)^-1 (I + H) Yc; multiplied by (I + H) and (I - H) on both sides
// (a congruence, which keeps the sign of every eigenvalue) they become
// N1 = (I - H) Yc (I + H)^H and N2 = (I + H) Yc (I - H)^H, finite also at
// the resonances of a lossless line. The line gives out no energy at any
// frequency where Herm N1 and Herm N2 are non-negative; a FRE-DEP mode is
// the same with n = 1 (A including its delay, Yc = 1 / Zc), and as its
// phase admittance is T Ymode T' with a constant real T (a congruence
// again), the modes judged one by one judge the line. An MFDTD line is
// passive where its series impedance per unit length is (its G and C are
// constant and refused below 0).
//
// The grid cannot step over a violation: between two points each pole's
// term moves by at most kPoleStep of itself (steps of kPoleStep times the
// distance to the nearest pole, or the frequency), and wherever a bound
// that holds at every delay phase does not already clear the point, every
// delay turns by at most kTurnStep. There the point's least eigenvalue,
// a smooth function of the delay phases, dips between samples only near a
// sampled minimum: each minimum that could lie below zero is narrowed by
// golden sections to kNarrowed of its bracket (a 256th of a turn), so the
// sweep resolves a dip as a grid of that step would, at a fraction of its
// points. Beyond the point where the fitted terms' remainders, bounded
// from their residues, cannot move the worst phase's bound below zero,
// nothing is left to sample. A violation beyond kDecided times the
// tolerance decides the verdict: the sweep follows it to the bottom of its
// band, for the warning's frequency and value, and stops.
#include "lines/fit_passivity.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/format.h"
#include "hostlink/messages.h"
#include "lines/fd_lines.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"

using kv::fmt::message_real;

namespace kv::lines {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Values of e_s7::fitverdict.
constexpr int kCleared = 1, kWarned = 2;
// Poles the step folds into the constant terms.
constexpr double kFolded = 1e15;
// Grid: a pole term's move and a delay's turn between neighbouring points;
// a minimum's bracket of two steps is narrowed to this part of itself.
constexpr double kPoleStep = 0.025;
constexpr double kTurnStep = kTwoPi / 16.0;
constexpr double kNarrowed = 1.0 / 32.0;
// The sweep starts a thousandth of the slowest pole above DC.
constexpr double kBelowSlowest = 1e-3;
// A violation this many times the tolerance is no rounding of a sound fit.
constexpr double kDecided = 10.0;
// Points of one fit at most, and of a fit without poles whose constant
// parts no bound clears; and the work of one fit at most, counted in
// complex multiply-adds (about 0.4 s of one core).
constexpr int kMaxPoints = 400000;
constexpr int kConstantPoints = 4096;
constexpr double kMaxWork = 2e8;
// What the rounding of the bounds may leave below zero, of their scale.
constexpr double kRounding = 1e-12;
// Golden section.
constexpr double kGolden = 0.3819660112501051;

using Mat = CMat;

// D + sum R_k / (jw + a_k).
struct Rational {
  Mat d;
  std::vector<cplx> a;
  std::vector<Mat> r;
  std::vector<double> rnorm;  // Frobenius norm of each R_k
  void add(cplx pole, Mat res);
};

void Rational::add(cplx pole, Mat res) {
  a.push_back(pole);
  rnorm.push_back(frobenius(res));
  r.push_back(std::move(res));
}

// |jw' + a| at its least for w' >= w.
double distance_beyond(cplx a, double w) { return std::hypot(a.real(), std::max(0.0, w + a.imag())); }

void eval(const Rational& f, double w, Mat& out) {
  std::copy(f.d.begin(), f.d.end(), out.begin());
  for (std::size_t k = 0; k < f.a.size(); ++k) {
    const cplx den(f.a[k].real(), w + f.a[k].imag());
    if (den == 0.0) continue;
    const cplx inv = 1.0 / den;
    for (std::size_t e = 0; e < out.size(); ++e) out[e] += cmul(f.r[k][e], inv);
  }
}

// A bound of |f(w') - D| for every w' >= w.
double remainder_beyond(const Rational& f, double w) {
  double e = 0.0;
  for (std::size_t k = 0; k < f.a.size(); ++k) {
    const double d = distance_beyond(f.a[k], w);
    if (f.rnorm[k] == 0.0) continue;
    if (!(d > 0.0)) return kInf;
    e += f.rnorm[k] / d;
  }
  return e;
}

// What one frequency shows.
struct Point {
  double ratio[2] = {0.0, 0.0}, least[2] = {0.0, 0.0};
  double admittance = 1.0;  // least eigenvalue of Herm Yc over |Yc|
  double bound = -kInf;     // least eigenvalue of Herm N1, N2 at any delay phase, at least
  bool finite = false;
  double lowest() const { return std::min({ratio[0], ratio[1], admittance}); }
};

// What the sweep samples: a line's data over frequency.
class Sampled {
 public:
  // The point at w; its every-phase bound only when asked for.
  virtual Point at(double w, bool with_bound) = 0;
  // Whether nothing beyond w can fall below the tolerance.
  virtual bool tail_clear(double w) = 0;
  std::vector<cplx> poles;  // every fitted pole, negated
  double tau = 0.0;         // the longest delay
  double work = 1.0;        // complex multiply-adds of one point, about

 protected:
  ~Sampled() = default;
};

// The one sweep from DC up: the grid, the minima narrowed, the verdict's
// early end, the budget.
class Sweep {
 public:
  explicit Sweep(Sampled& f) : f_(f) {}

  TerminalJudgement run() {
    j_.worst = j_.admittance = kInf;
    double amin = kInf, amax = 0.0;
    for (const cplx& a : f_.poles) {
      const double m = std::abs(a);
      if (m > 0.0 && std::isfinite(m)) amin = std::min(amin, m), amax = std::max(amax, m);
    }
    const bool constant = amax == 0.0;
    const double lo = constant ? 1.0 : std::max(amin * kBelowSlowest, 1e-300);
    budget_ = constant ? kConstantPoints : kMaxPoints;
    // The main grid's last two points, for the minima between them.
    double w0 = 0.0, r0 = kInf, w1 = 0.0, r1 = kInf;  // r0 infinite: no point yet
    // The every-phase bound moves with the fitted terms alone: it is taken
    // again once the grid has moved by a pole step from where it was taken.
    double bound = -kInf, bound_w = 0.0, bound_span = -1.0;
    double w = 0.0, next_tail = 0.0;
    for (;;) {
      Point p;
      const bool fresh = !(w - bound_w < bound_span);
      if (!take(w, p, fresh)) break;
      const double r = p.lowest();
      // A minimum of the grid that could hide a value below zero.
      const bool minimum = r0 < kInf && r1 <= r0 && r1 <= r && r1 - (std::max(r0, r) - r1) < 0.0;
      if (minimum && !narrow(w0, w1, r1, w)) break;
      const double terminal = std::min(p.ratio[0], p.ratio[1]);
      if (decided() && (terminal > 0.5 * j_.worst || terminal >= -kPassiveTolerance)) {
        uncovered(w);
        break;
      }
      if (w >= next_tail) {
        if (f_.tail_clear(w)) break;
        next_tail = std::max(2.0 * w, lo);
      }
      double d = kInf;
      for (const cplx& a : f_.poles) d = std::min(d, std::hypot(a.real(), w + a.imag()));
      double h = kPoleStep * std::max(lo, std::min(w, d));
      if (fresh) bound = p.bound, bound_w = w, bound_span = h;
      if (!(bound > 0.0) && f_.tau > 0.0) h = std::min(h, kTurnStep / f_.tau);
      if (spent() || !(w + h > w) || !std::isfinite(w + h)) {
        uncovered(w);
        break;
      }
      w0 = w1, r0 = r1, w1 = w, r1 = r;
      w += h;
    }
    if (!(j_.worst < kInf)) j_.worst = 0.0;
    if (!(j_.admittance < kInf)) j_.admittance = 1.0;
    return j_;
  }

 private:
  // The point at w into the verdict; false when it is not finite.
  bool take(double w, Point& p, bool with_bound = false) {
    p = f_.at(w, with_bound);
    ++j_.points;
    work_ += f_.work;
    if (!p.finite) {
      uncovered(w);
      return false;
    }
    for (int b = 0; b < 2; ++b)
      if (p.ratio[b] < j_.worst) j_.worst = p.ratio[b], j_.at = w, j_.block = b + 1, j_.value = p.least[b];
    if (p.admittance < j_.admittance) j_.admittance = p.admittance, j_.admittance_at = w;
    return true;
  }

  // The least value between a and c, b lying between them and no higher
  // than either, by golden sections; false when a point was not finite.
  bool narrow(double a, double b, double fb, double c) {
    const double width = kNarrowed * (c - a);
    while (c - a > width && !spent()) {
      const bool right = c - b > b - a;
      const double x = right ? b + kGolden * (c - b) : b - kGolden * (b - a);
      Point p;
      if (!take(x, p)) return false;
      const double fx = p.lowest();
      if (fx <= fb) {
        (right ? a : c) = b;
        b = x, fb = fx;
      } else {
        (right ? c : a) = x;
      }
    }
    return true;
  }

  bool decided() const { return j_.worst < -kDecided * kPassiveTolerance; }
  bool spent() const { return j_.points >= budget_ || work_ >= kMaxWork; }
  void uncovered(double w) {
    j_.cleared = false;
    j_.reached = w;
  }

  Sampled& f_;
  TerminalJudgement j_;
  int budget_ = kMaxPoints;
  double work_ = 0.0;
};

// A line as its terminals see it: Yc (or, for one conductor, the surge
// impedance whose inverse it is) and the delay groups of H.
struct Terminal {
  int n = 1;
  Rational y;
  bool impedance = false;
  std::vector<double> tau;
  std::vector<Rational> h;
};

// Yc's constant part and a bound of how far its fitted terms can move it
// beyond w; false where a surge impedance's remainder can reach its own size.
bool constant_admittance(const Terminal& t, double w, Mat& yinf, double& ey) {
  ey = remainder_beyond(t.y, w);
  yinf = t.y.d;
  if (t.impedance) {
    const double z = std::abs(yinf[0]);
    if (!(z > ey)) return false;
    yinf[0] = 1.0 / yinf[0];
    ey = ey / (z * (z - ey));
  }
  return true;
}

// Whether Yc beyond w, its constant part yinf moved by at most ey, keeps
// its Hermitian part within the tolerance.
bool admittance_clear(const Mat& yinf, double ey, int n, Mat& work) {
  const double ysize = frobenius(yinf);
  if (!std::isfinite(ey) || !std::isfinite(ysize)) return false;
  return least_hermitian(yinf, n, work) - ey >= -kPassiveTolerance * std::max(0.0, ysize - ey);
}

class Judge final : public Sampled {
 public:
  explicit Judge(const Terminal& t) : t_(t), n_(t.n) {
    const auto nn = static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_);
    for (Mat* m : {&y_, &p_, &hsum_, &a_, &b_, &t1_, &n1_, &n2_, &q_, &x_}) m->assign(nn, 0.0);
    hg_.assign(t.h.size(), Mat(nn, 0.0));
    poles = t.y.a;
    double count = static_cast<double>(t.y.a.size());
    for (const Rational& f : t.h) {
      poles.insert(poles.end(), f.a.begin(), f.a.end());
      count += static_cast<double>(f.a.size());
    }
    for (double x : t.tau) tau = std::max(tau, x);
    const double g = static_cast<double>(t.h.size()), n = n_;
    work = n * n * count + n * n * n * (g * (g + 1.0) / 2.0 + 8.0);
  }

  // A sweep that a violation of the terminals ended early has not seen all
  // of Yc: Yc alone is swept for its own warning.
  TerminalJudgement run();

  Point at(double w, bool with_bound) override {
    Point p;
    if (!parts(w)) return p;
    const auto nn = hsum_.size();
    for (std::size_t e = 0; e < nn; ++e) a_[e] = -hsum_[e], b_[e] = hsum_[e];
    for (int i = 0; i < n_; ++i) {
      const auto d = static_cast<std::size_t>(i * n_ + i);
      a_[d] += 1.0;
      b_[d] += 1.0;
    }
    // The ends alike see (I + H)^-1 (I - H) Y, opposed (I - H)^-1 (I + H) Y;
    // each Hermitian part is judged against the size of the whole 2n-port.
    // Where I -/+ H is singular to within its rounding (a lossless mode at
    // DC or at a resonance) the 2n-port is unbounded and nothing is judged:
    // such a point has neighbours on the grid. The bound N1, N2 of every
    // phase (below) is finite there.
    const double floor = kRounding * (1.0 + frobenius(hsum_));
    multiply(a_, y_, t1_, n_, false);
    const bool alike = solve(b_, t1_, n1_, n_, floor);
    multiply(b_, y_, t1_, n_, false);
    const bool opposed = solve(a_, t1_, n2_, n_, floor);
    bool finite = true;
    if (alike && opposed) {
      const double size = std::hypot(frobenius(n1_), frobenius(n2_));
      const Mat* blocks[2] = {&n1_, &n2_};
      for (int b = 0; b < 2; ++b) {
        p.least[b] = least_hermitian(*blocks[b], n_, work_);
        p.ratio[b] = size > 0.0 ? p.least[b] / size : 0.0;
        finite = finite && std::isfinite(p.least[b]);
      }
      finite = finite && std::isfinite(size);
    } else {
      p.least[0] = p.least[1] = std::nan("");
    }
    const double ysize = frobenius(y_);
    p.admittance = ysize > 0.0 ? least_hermitian(y_, n_, work_) / ysize : 1.0;
    if (with_bound) p.bound = phase_free_bound(y_, hg_);
    p.finite = finite && std::isfinite(p.admittance);
    return p;
  }

  // Whether nothing beyond w can fall below zero: the constant parts' bound
  // at every delay phase, less what the remainders of the fitted terms can
  // move N (and Yc) by.
  bool tail_clear(double w) override {
    double ey = 0.0;
    Mat yinf;
    if (!constant_admittance(t_, w, yinf, ey)) return false;
    double eh = 0.0, hinf = 0.0;
    std::vector<Mat> d;
    for (const Rational& f : t_.h) {
      eh += remainder_beyond(f, w);
      hinf += frobenius(f.d);
      d.push_back(f.d);
    }
    const double ysize = frobenius(yinf);
    if (!std::isfinite(ey) || !std::isfinite(eh) || !std::isfinite(ysize)) return false;
    const double moved = eh * (ysize + ey) * (1.0 + hinf + eh) + (1.0 + hinf) * ey * (1.0 + hinf + eh) +
                         (1.0 + hinf) * ysize * eh;
    const double bound = phase_free_bound(yinf, d) - moved;
    if (!(bound >= -kRounding * ysize * (1.0 + hinf) * (1.0 + hinf))) return false;
    return admittance_clear(yinf, ey, n_, work_);
  }

 private:
  // Y (the admittance) and the groups of H at w.
  bool parts(double w) {
    eval(t_.y, w, y_);
    if (t_.impedance) {
      if (y_[0] == 0.0) return false;
      y_[0] = 1.0 / y_[0];
    }
    std::fill(hsum_.begin(), hsum_.end(), cplx(0.0));
    for (std::size_t g = 0; g < t_.h.size(); ++g) {
      eval(t_.h[g], w, hg_[g]);
      const cplx turn = std::polar(1.0, -w * t_.tau[g]);
      for (std::size_t e = 0; e < hsum_.size(); ++e) hsum_[e] += cmul(turn, hg_[g][e]);
    }
    return true;
  }

  // A bound of the least eigenvalue of Herm N1 and Herm N2 at every phase
  // of the delays: with P, K the Hermitian and skew parts of Y (Y = P + jK),
  // Herm N = P - H P H^H -/+ Herm j(K H^H - H K) with H = sum of u_g H_g:
  // the groups' own terms H_g P H_g^H at every phase, the cross terms
  // u_g conj(u_h) H_g P H_h^H and the skew part's by their norms.
  double phase_free_bound(const Mat& y, const std::vector<Mat>& hg) {
    const auto nn = y.size();
    const auto un = static_cast<std::size_t>(n_);
    double k = 0.0;
    for (std::size_t j = 0; j < un; ++j)
      for (std::size_t i = 0; i < un; ++i) {
        p_[j * un + i] = 0.5 * (y[j * un + i] + std::conj(y[i * un + j]));
        k += std::norm(0.5 * (y[j * un + i] - std::conj(y[i * un + j])));
      }
    k = std::sqrt(k);
    q_ = p_;
    double cross = 0.0, hnorm = 0.0;
    for (std::size_t g = 0; g < hg.size(); ++g) {
      hnorm += frobenius(hg[g]);
      multiply(hg[g], p_, t1_, n_, false);
      for (std::size_t h = g; h < hg.size(); ++h) {
        multiply(t1_, hg[h], x_, n_, true);
        if (h == g)
          for (std::size_t e = 0; e < nn; ++e) q_[e] -= x_[e];
        else
          cross += 2.0 * frobenius(x_);
      }
    }
    return least_hermitian(q_, n_, work_) - cross - 2.0 * k * hnorm;
  }

  const Terminal& t_;
  int n_;
  Mat y_, p_, hsum_, a_, b_, t1_, n1_, n2_, q_, x_;
  std::vector<Mat> hg_;
  Mat work_;
};

// An MFDTD line's series impedance per unit length: R + jwL + the fitted
// terms.
class Impedance final : public Sampled {
 public:
  Impedance(int n, Rational z, const std::vector<double>& l) : n_(n), z_(std::move(z)), l_(l), m_(z_.d.size()) {
    poles = z_.a;
    double lnorm = 0.0, rnorm = 0.0;
    for (std::size_t e = 0; e < l_.size(); ++e) lnorm += l_[e] * l_[e], rnorm += std::norm(z_.d[e]);
    lnorm_ = std::sqrt(lnorm);
    rnorm_ = std::sqrt(rnorm);
    Mat r_only(z_.d.begin(), z_.d.end());
    least_r_ = least_hermitian(r_only, n_, work_);
    const double nd = n;
    work = nd * nd * static_cast<double>(poles.size()) + 2.0 * nd * nd * nd;
  }

  Point at(double w, bool) override {
    Point p;
    eval(z_, w, m_);
    for (std::size_t e = 0; e < m_.size(); ++e) m_[e] += cplx(0.0, w * l_[e]);
    const double least = least_hermitian(m_, n_, work_), size = frobenius(m_);
    p.least[0] = least;
    p.ratio[0] = size > 0.0 ? least / size : 0.0;
    p.ratio[1] = kInf;
    p.finite = std::isfinite(least) && std::isfinite(size);
    return p;
  }

  bool tail_clear(double w) override {
    const double e = remainder_beyond(z_, w);
    return least_r_ - e >= -kPassiveTolerance * std::max(0.0, w * lnorm_ - rnorm_ - e);
  }

 private:
  int n_;
  Rational z_;
  const std::vector<double>& l_;
  Mat m_, work_;
  double lnorm_ = 0.0, rnorm_ = 0.0, least_r_ = 0.0;
};

// Yc alone (or the inverse of a surge impedance).
class Admittance final : public Sampled {
 public:
  explicit Admittance(const Terminal& t) : t_(t), y_(t.y.d.size()) {
    poles = t.y.a;
    const double n = t.n;
    work = n * n * static_cast<double>(poles.size()) + n * n * n;
  }

  Point at(double w, bool) override {
    Point p;
    eval(t_.y, w, y_);
    if (t_.impedance) {
      if (y_[0] == 0.0) return p;
      y_[0] = 1.0 / y_[0];
    }
    const double ysize = frobenius(y_);
    p.ratio[0] = p.ratio[1] = kInf;
    p.admittance = ysize > 0.0 ? least_hermitian(y_, t_.n, work_) / ysize : 1.0;
    p.finite = std::isfinite(p.admittance);
    return p;
  }

  bool tail_clear(double w) override {
    double ey = 0.0;
    Mat yinf;
    return constant_admittance(t_, w, yinf, ey) && admittance_clear(yinf, ey, t_.n, work_);
  }

 private:
  const Terminal& t_;
  Mat y_, work_;
};

TerminalJudgement Judge::run() {
  TerminalJudgement j = Sweep(*this).run();
  if (j.cleared || !(j.worst < -kDecided * kPassiveTolerance)) return j;
  Admittance y(t_);
  const TerminalJudgement a = Sweep(y).run();
  if (a.admittance < j.admittance) j.admittance = a.admittance, j.admittance_at = a.admittance_at;
  return j;
}

Mat scalar(cplx x) { return Mat{x}; }

std::string frequency_text(double w) { return message_real(w / kTwoPi) + " Hz"; }

void warn(const std::string& line, const std::string& what) {
  korva_warn(0, 0, 2, "The fit of tline/cable " + line + " " + what + ". ");
  korva_warn(0, 0, -1,
             "Such a line can give out energy it never took in; the run goes on, and ends if the line runs "
             "away. Check the fit.");
}

// The warnings of one judgement; true when any.
bool warn_of(const std::string& line, const std::string& where, const TerminalJudgement& j, const char* unit,
             const char* what) {
  bool warned = false;
  if (j.worst < -kPassiveTolerance) {
    const char* ends = j.block == 1 ? "both ends alike" : "the ends opposed";
    std::string value = message_real(j.worst) + " of its size";
    if (std::isfinite(j.value)) value = message_real(j.value) + " " + unit + ", " + value;
    warn(line, "is not passive: its " + std::string(what) + where + (*unit == 'S' ? std::string(" (") + ends + ")" : "") +
                   " has the least Hermitian eigenvalue " + value + ", at " + frequency_text(j.at));
    warned = true;
  }
  if (j.admittance < -kPassiveTolerance) {
    warn(line, "is not passive: the real part of its characteristic admittance" + where +
                   " has the least eigenvalue " + message_real(j.admittance) + " of its size, at " +
                   frequency_text(j.admittance_at));
    warned = true;
  }
  if (!j.cleared && !warned) {
    warn(line, "could not be shown passive" + where + " beyond " + frequency_text(j.reached));
    warned = true;
  }
  return warned;
}

}  // namespace

cplx PoleSum::at(double w) const {
  cplx s = k0;
  const cplx jw(0.0, w);
  for (std::size_t k = 0; k < a.size(); ++k) s += r[k] / (jw + a[k]);
  return s;
}

TerminalJudgement judge_fre_dep_mode(double tau, const PoleSum& attenuation, const PoleSum& zc) {
  Terminal t;
  t.impedance = true;
  t.y.d = scalar(zc.k0);
  for (std::size_t k = 0; k < zc.a.size(); ++k) t.y.add(zc.a[k], scalar(zc.r[k]));
  Rational h;
  h.d = scalar(attenuation.k0);
  for (std::size_t k = 0; k < attenuation.a.size(); ++k) h.add(attenuation.a[k], scalar(attenuation.r[k]));
  t.tau.push_back(std::max(tau, 0.0));
  t.h.push_back(std::move(h));
  return Judge(t).run();
}

TerminalJudgement judge_phase_fit(const PhaseFit& f) {
  Terminal t;
  t.n = f.n;
  const auto un = static_cast<std::size_t>(f.n), nn = un * un;
  t.y.d.assign(nn, 0.0);
  for (std::size_t e = 0; e < nn && e < f.yc_d.size(); ++e) t.y.d[e] = f.yc_d[e];
  // Column j's poles: residues in column j alone.
  for (std::size_t j = 0; j < f.yc_a.size() && j < un; ++j)
    for (std::size_t k = 0; k < f.yc_a[j].size(); ++k) {
      const cplx a = f.yc_a[j][k];
      Mat r(nn, 0.0);
      for (std::size_t i = 0; i < un && i < f.yc_r[j][k].size(); ++i) r[j * un + i] = f.yc_r[j][k][i];
      if (std::abs(a) >= kFolded) {
        for (std::size_t i = 0; i < un; ++i) t.y.d[j * un + i] += (r[j * un + i] / a).real();
        continue;
      }
      t.y.add(a, std::move(r));
    }
  // Element (i, m) as read is the step's H(m, i): the flat index
  // (i - 1) n + m - 1 is its place in column-major order.
  for (std::size_t g = 0; g < f.tau.size(); ++g) {
    Rational h;
    h.d.assign(nn, 0.0);
    if (g < f.h_d.size())
      for (std::size_t e = 0; e < nn && e < f.h_d[g].size(); ++e) h.d[e] = f.h_d[g][e];
    if (g < f.h_a.size())
      for (std::size_t k = 0; k < f.h_a[g].size() && k < f.h_r[g].size(); ++k) {
        const cplx a = f.h_a[g][k];
        Mat r(nn, 0.0);
        for (std::size_t e = 0; e < nn && e < f.h_r[g][k].size(); ++e) r[e] = f.h_r[g][k][e];
        if (std::abs(a) >= kFolded) {
          for (std::size_t e = 0; e < nn; ++e) h.d[e] += (r[e] / a).real();
          continue;
        }
        h.add(a, std::move(r));
      }
    t.tau.push_back(std::max(f.tau[g], 0.0));
    t.h.push_back(std::move(h));
  }
  return Judge(t).run();
}

TerminalJudgement judge_mfdtd_fit(const MfdtdFit& f) {
  if (f.alpha.empty()) return TerminalJudgement{};
  const auto nn = static_cast<std::size_t>(f.n) * static_cast<std::size_t>(f.n);
  // The step takes the real part of each pole's kernel A e^(alpha t): in
  // frequency A/2 / (s - alpha) + conj(A)/2 / (s - conj(alpha)).
  Rational z;
  z.d.assign(nn, 0.0);
  for (std::size_t e = 0; e < nn; ++e) z.d[e] = f.r[e];
  for (std::size_t p = 0; p < f.alpha.size(); ++p) {
    Mat half(nn), half_conj(nn);
    for (std::size_t e = 0; e < nn; ++e) half[e] = 0.5 * f.residues[p][e], half_conj[e] = std::conj(half[e]);
    z.add(-f.alpha[p], half);
    z.add(-std::conj(f.alpha[p]), half_conj);
  }
  Impedance impedance(f.n, std::move(z), f.l);
  return Sweep(impedance).run();
}

bool check_fre_dep_mode(const std::string& line, int mode, double tau, const PoleSum& attenuation,
                        const PoleSum& zc) {
  return warn_of(line, " in mode " + std::to_string(mode), judge_fre_dep_mode(tau, attenuation, zc), "S",
                 "terminal admittance");
}

bool check_phase_fit(const std::string& line, const PhaseFit& fit) {
  return warn_of(line, "", judge_phase_fit(fit), "S", "terminal admittance");
}

bool check_mfdtd_fit(const std::string& line, const MfdtdFit& fit) {
  return warn_of(line, "", judge_mfdtd_fit(fit), "ohm/m", "series impedance per unit length");
}

void note_fit_verdict(int e, bool warned) {
  int& v = e_s7::fitverdict(e);
  v = warned || v == kWarned ? kWarned : kCleared;
}

bool fit_warned(int e) {
  if (e < 1 || e > e_s7::img) return true;
  // A linked client end has no model; a Bergeron line's data that could
  // amplify is refused as it is read.
  const int model = e_s7::linemodel(e, 1);
  if (model == -1 || model == 0) return false;
  // An MFDTD line of constant R, L, G, C (refused below 0) is passive; this
  // holds after a restart too, which reads no line data to judge the rest.
  if (model == 3 && e_s7mfd::npolesmfd(e_s7::linemodel(e, 2)) == 0) return false;
  return e_s7::fitverdict(e) != kCleared;
}

}  // namespace kv::lines
