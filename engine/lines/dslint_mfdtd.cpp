// engine/lines/dslint_mfdtd.cpp: the set-up of a model 3 line, a
// space-discretised (MFDTD) line: what the line reader does with the values
// of its records, record by record, and the checks of its grid.
#include <cmath>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <string>

#include "base/array.h"
#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "hostlink/messages.h"
#include "lines/dslint_entry.h"
#include "lines/fd_lines.h"
#include "lines/fit_passivity.h"
#include "lines/line_records.h"
#include "lines/mfdtd_step_check.h"
#include "runctl/quit.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_tlint.h"

using kv::fmt::message_real;
using kv::fmt::write_free;
namespace lr = kv::listread;

namespace kv::line_entry {

namespace {

constexpr FamilyDims kMfdtdDims{53, 55, 54, "more conductors than MAXMODES-MFDTD",
                                "more conductors than NUMMODES-MFDTD"};

// The name of an MFDTD line in its messages: 20 characters.
std::string mfd_name(const Entry& e) { return kv::pad(e.input_name, 20).substr(0, 20); }

[[noreturn]] void mfd_stop(const Entry& e, std::initializer_list<const char*> lines) {
  std::cout << "ERROR: MFDTD line: " << mfd_name(e) << '\n';
  for (const char* line : lines) write_free(std::cout, line);
  korva_quit("DSLINT", 0);
}

// A space-discretised line, from its model line to its stamps.
class MfdtdSetup final : public kl::MfdtdHandler {
 public:
  MfdtdSetup(Entry& e, const Bases& b, Totals& t) : e_(e), b_(b), t_(t) {}

  void model_line(const kl::MfdtdLine& line) override {
    if (line.ncond_read != lr::Status::ok) e_.invalid();
    if (line.ncond != e_.ncond) conductor_count_differs(e_);
  }
  bool options_read() override {
    rows_ = family_rows(e_, b_, 3, t_.linemfd, t_.nlmodeumfd, kMfdtdDims);
    return true;
  }
  void propagation(double v, double length) override {
    v_ = v;
    length_ = length;
  }
  void matrix(int which, int i, int j, double value) override {
    Array<double, 2>* const m[] = {&e_tlint::rmfd, &e_tlint::dlmfd, &e_tlint::gmfd, &e_tlint::cmfd};
    (*m[which])(i, j) = (*m[which])(j, i) = value;
  }
  bool poles(int count) override {
    e_s7mfd::npolesmfd(rows_.l) = count_of(e_, count, "more poles than MAXPOLES-MFDTD", 56);
    return true;
  }
  void pole(int p, cplx a) override {
    e_s7mfd::alphamfd(p, rows_.l) = a;
    if (a == 0.0) e_.invalid();
    if (unstable(a)) {
      std::cout << "ERROR: MFDTD line: " << mfd_name(e_) << '\n';
      write_free(std::cout, "Pole " + std::to_string(p) + " of the impedance fit, " + pole_text(a) +
                                ", has a real part that is");
      write_free(std::cout, "not negative: its recursive convolution grows");
      write_free(std::cout, "without bound. A fitted pole must lie in the");
      write_free(std::cout, "left half-plane.");
      korva_quit("DSLINT", 1);
    }
  }
  void residue(int p, int i, int j, cplx r) override {
    e_s7mfd::aimfd(i, j, p, rows_.l) = e_s7mfd::aimfd(j, i, p, rows_.l) = r;
  }

  void finish() {
    const int n = e_.ncond, l = rows_.l, np = e_s7mfd::npolesmfd(l);
    const double dt = e_s1::delt;
    check_losses(n);
    double dx = v_ * dt;
    if (!(dx > 0.0))
      mfd_stop(e_, {"Value entered for maximum velocity is less than", "or equal to 0.0.  Please choose a positive",
                    "value (typically around 2.99E+08 m/s)."});
    if (!(length_ > 0.0)) mfd_stop(e_, {"Line length must be greater than 0.0!"});
    const int segments = mfdtd_segments(length_, dx);
    if (segments < 1)
      mfd_stop(e_, {"Number of spacial segments is less than 1.", "Selected KORVA time step is not sufficiently",
                    "small for specified line length.  Please", "reduce KORVA time step."});
    dx = length_ / segments;
    e_s7mfd::nmfd(l) = segments;
    e_s7mfd::dxmfd(l) = dx;
    std::cout << "MFDTD line: " << mfd_name(e_) << '\n';
    if (segments == 1) {
      write_free(std::cout, "Number of spacial segments is 1.  This line may");
      write_free(std::cout, "be replaced with a Coupled PI-Section");
      write_free(std::cout, "equivalent.");
      korva_warn(0, 0, 1, "Check Non-standard Messages for Tline/Cable Warnings");
    } else {
      kv::fmt::write_record(std::cout, "('Number of spacial segments = ',I6)", segments);
      kv::fmt::write_record(std::cout, "('Spacial segment length (dx) = ',G18.6)", dx);
    }
    if (segments >= nd(57))
      short_of(e_, "more segment ends than MAXINC-MFDTD", 57, segments < 2147483647 ? segments + 1 : segments);

    mgama(np, n, l);
    mzeta1(np, n, dt, l);
    mxhi1(np, n, dt, l);
    mzeta2(np, dt, l);
    mxhi2(np, dt, l);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        const double R = e_tlint::rmfd(i, j), L = e_tlint::dlmfd(i, j), G = e_tlint::gmfd(i, j),
                     C = e_tlint::cmfd(i, j), gm = e_tlint::gamamfd(i, j);
        const double z1 = e_s7mfd::zeta1mfd(i, j, l), x1 = e_s7mfd::xhi1mfd(i, j, l);
        e_s7mfd::zplusimfd(i, j, l) = (L / dt + R / 2.0 - gm / 2.0 - z1) * dx;
        e_s7mfd::zminusmfd(i, j, l) = (L / dt - R / 2.0 + gm / 2.0 - 2.0 * z1 - x1) * dx;
        e_s7mfd::yplusimfd(i, j, l) = e_s7mfd::yplusmfd(i, j, l) = (C / dt + G / 2.0) * dx;
        e_s7mfd::yminusmfd(i, j, l) = (C / dt - G / 2.0) * dx;
        e_s7mfd::yhmfd(i, j, l) = (G - C / dt) * dx;
        e_s7::dm(i, j) = (C / dt + G) * dx;
      }
    mmat_inv(e_s7mfd::zplusimfd, n, l);
    mmat_inv(e_s7mfd::yplusimfd, n, l);
    check_courant(n, dt, dx);
    // Constant R, L, G, C of at least 0 cannot give out energy; a fitted
    // series impedance is judged over frequency.
    bool warned = false;
    if (np > 0) {
      kv::lines::MfdtdFit fit;
      fit.n = n;
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
          fit.r.push_back(e_tlint::rmfd(i, j));
          fit.l.push_back(e_tlint::dlmfd(i, j));
        }
      for (int p = 1; p <= np; ++p) {
        fit.alpha.push_back(e_s7mfd::alphamfd(p, l));
        auto& a = fit.residues.emplace_back();
        for (int j = 1; j <= n; ++j)
          for (int i = 1; i <= n; ++i) a.push_back(e_s7mfd::aimfd(i, j, p, l));
      }
      warned = kv::lines::check_mfdtd_fit(e_.quoted(), fit);
      // A fit not passive is judged at run time; a passive one must not
      // be made to run away by the step.
      if (!warned) check_step(n, np, dt);
    }
    kv::lines::note_fit_verdict(rows_.r, warned);
    t_.nlmodeumfd += n;
    finish_line(e_, rows_, 3);
  }

 private:
  // A negative series resistance or shunt conductance feeds the waves
  // energy on every segment: the grid's values grow without bound whatever
  // the step. An element of the diagonal below 0 is named; a coupled
  // matrix with a negative eigenvalue is refused alike.
  void check_losses(int n) const {
    const struct {
      const Array<double, 2>& m;
      const char* what;
      const char* symbol;
      const char* unit;
    } kinds[] = {{e_tlint::rmfd, "series resistance", "R", "ohm/m"},
                 {e_tlint::gmfd, "shunt conductance", "G", "S/m"}};
    for (const auto& k : kinds) {
      std::string value;
      for (int i = 1; i <= n && value.empty(); ++i)
        if (!(k.m(i, i) >= 0.0))
          value = std::string(k.symbol) + "(" + std::to_string(i) + "," + std::to_string(i) + ") is " +
                  message_real(k.m(i, i)) + " " + k.unit;
      if (value.empty() && n > 1) {
        const double least = symmetric_smallest_eigenvalue(k.m, n);
        if (!(least >= 0.0)) value = std::string(k.symbol) + " has the eigenvalue " + message_real(least) + " " + k.unit;
      }
      if (value.empty()) continue;
      std::cout << "ERROR: MFDTD line: " << mfd_name(e_) << '\n';
      write_free(std::cout, std::string("Its ") + k.what + " per unit length:");
      write_free(std::cout, value + ", below 0.");
      write_free(std::cout, "A negative R or G gives the waves energy on");
      write_free(std::cout, "every segment, and they grow without bound.");
      write_free(std::cout, "Please enter R and G of at least 0.");
      korva_quit("DSLINT", 0);
    }
  }

  // The explicit grid is stable only while no wave crosses a segment in
  // less than one step: the fastest wave of the entered L and C (the
  // smallest eigenvalue of L C) must not outrun dx / dt. The entered
  // velocity sets dx, so one below that wave's speed is refused.
  void check_courant(int n, double dt, double dx) const {
    const double speed = fastest_wave(n);
    if (speed * dt <= dx * (1.0 + 1e-9)) return;
    std::cout << "ERROR: MFDTD line: " << mfd_name(e_) << '\n';
    if (!std::isfinite(speed)) {
      write_free(std::cout, "Its per-unit-length L and C give no finite wave");
      write_free(std::cout, "speed (L C has an eigenvalue that is not a");
      write_free(std::cout, "positive real number). Please check L and C.");
    } else {
      write_free(std::cout,
                 "The fastest wave of its L and C travels " + message_real(speed) + " m/s");
      write_free(std::cout, "and crosses a segment of " + message_real(dx) + " m in less than");
      write_free(std::cout, "one time step, where the line's scheme is unstable.");
      write_free(std::cout,
                 "Please enter a maximum velocity of at least " + message_real(speed) + " m/s.");
    }
    korva_quit("DSLINT", 0);
  }

  // The grid with the fit's convolution at step h: the matrices of the
  // step as finish() forms them, from the same coefficient routines (they
  // overwrite line l's coefficients, formed again at the run's step).
  // False when the line has no segment at h or a matrix is singular.
  bool scheme_at(int n, int np, double h, kv::lines::MfdtdScheme& s) const {
    const int l = rows_.l;
    const int segments = mfdtd_segments(length_, v_ * h);
    if (segments < 1) return false;
    const double dx = length_ / segments;
    mgama(np, n, l);
    mzeta1(np, n, h, l);
    mxhi1(np, n, h, l);
    mzeta2(np, h, l);
    mxhi2(np, h, l);
    const auto nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    s = kv::lines::MfdtdScheme{};
    s.n = n;
    for (auto* m : {&s.zplus_inv, &s.zminus, &s.yplus_inv, &s.yminus, &s.lagged}) m->assign(nn, 0.0);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        const double R = e_tlint::rmfd(i, j), L = e_tlint::dlmfd(i, j), G = e_tlint::gmfd(i, j),
                     C = e_tlint::cmfd(i, j), gm = e_tlint::gamamfd(i, j);
        const double z1 = e_s7mfd::zeta1mfd(i, j, l), x1 = e_s7mfd::xhi1mfd(i, j, l);
        const auto at = static_cast<std::size_t>((j - 1) * n + i - 1);
        s.zplus_inv[at] = (L / h + R / 2.0 - gm / 2.0 - z1) * dx;
        s.zminus[at] = (L / h - R / 2.0 + gm / 2.0 - 2.0 * z1 - x1) * dx;
        s.yplus_inv[at] = (C / h + G / 2.0) * dx;
        s.yminus[at] = (C / h - G / 2.0) * dx;
        s.lagged[at] = (x1 + z1) * dx;
      }
    if (!mmat_invert(s.zplus_inv.data(), n, n) || !mmat_invert(s.yplus_inv.data(), n, n)) return false;
    for (int p = 1; p <= np; ++p) {
      const cplx a = e_s7mfd::alphamfd(p, l);
      s.e.push_back(std::exp(a * h));
      s.zeta2.push_back(e_s7mfd::zeta2mfd(p, l));
      s.xi2.push_back(e_s7mfd::xhi2mfd(p, l));
      auto& c = s.fit.emplace_back(nn);
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
          c[static_cast<std::size_t>((j - 1) * n + i - 1)] = dx * e_s7mfd::aimfd(i, j, p, l) / a;
    }
    return true;
  }

  // The most the grid at step h may multiply a wave by in one step.
  static double step_limit(double h, double travel) {
    return std::exp(std::log(kv::lines::kMfdtdGrowthPerTravel) / std::max(travel / h, 1.0));
  }

  // Whether the grid at step h multiplies no wave (beyond rounding): the
  // step a refusal names is one where the grid holds, not one just inside
  // the limit.
  bool holds_at(int n, int np, double h) const {
    kv::lines::MfdtdScheme s;
    if (!scheme_at(n, np, h, s)) return false;
    return kv::lines::mfdtd_amplification(s, kHolds) <= kHolds;
  }
  static constexpr double kHolds = 1.0 + 1e-7;

  // The grid at the run's step: a step that runs the line away is
  // refused, naming the largest step at which the grid holds; a slower
  // growth is told, with its remedy where the grid is at the speed of its
  // L and C.
  void check_step(int n, int np, double dt) {
    if (!kv::lines::step_judgement) return;
    const double wave = fastest_wave(n), travel = length_ / wave;
    const double steps = std::max(travel / dt, 1.0);
    double factor = kInfinity;
    kv::lines::MfdtdScheme s;
    if (scheme_at(n, np, dt, s)) factor = kv::lines::mfdtd_amplification(s, kInfinity);
    const bool holds = factor <= step_limit(dt, travel);
    const double per_travel = std::pow(factor, steps);
    const bool at_courant = wave * dt > length_ / mfdtd_segments(length_, v_ * dt) * (1.0 - 1e-9);
    const auto growth = [&] {
      write_free(std::cout, "At a time step of " + message_real(dt * 1e6) + " us its grid multiplies");
      write_free(std::cout, "a wave by " + message_real(factor) + " per step, by " + message_real(per_travel));
      write_free(std::cout, "in one travel time of the line: the lagged");
    };
    if (holds) {
      if (!(per_travel > kv::lines::kMfdtdQuietPerTravel)) return;
      std::cout << "MFDTD line: " << mfd_name(e_) << '\n';
      growth();
      write_free(std::cout, "convolution of its impedance fit lets a wave");
      write_free(std::cout, "grow where the line's ends do not damp it.");
      if (at_courant) write_free(std::cout, "A maximum velocity a little above its fastest wave damps it.");
      korva_warn(0, 0, 1, "Check Non-standard Messages for Tline/Cable Warnings");
      return;
    }
    // Down from the run's step by a ratio that keeps clear of its whole
    // fractions (where the segments would fit as exactly as at dt), then
    // halve the gap to the step that fails.
    double lo = 0.0, hi = dt;
    for (double h = dt * kDown; h > dt * 1e-6; h *= kDown) {
      if (holds_at(n, np, h)) {
        lo = h;
        break;
      }
      hi = h;
    }
    if (lo > 0.0)
      for (int k = 0; k < 24 && hi - lo > 1e-6 * lo; ++k) {
        const double mid = 0.5 * (lo + hi);
        (holds_at(n, np, mid) ? lo : hi) = mid;
      }
    std::cout << "ERROR: MFDTD line: " << mfd_name(e_) << '\n';
    growth();
    write_free(std::cout, "convolution of its impedance fit runs away at");
    write_free(std::cout, "this step, though the fit is passive.");
    if (lo > 0.0)
      write_free(std::cout, "The largest step below it at which the grid holds is " + message_real(lo * 1e6) + " us.");
    else
      write_free(std::cout, "No step holds it. Please check the fit.");
    if (at_courant) write_free(std::cout, "A maximum velocity a little above its fastest wave also holds it.");
    korva_quit("DSLINT", 0);
  }
  static constexpr double kDown = 0.6180339887498949;

  // 1 / sqrt of the smallest eigenvalue of L C (e_tlint::dlmfd, cmfd);
  // infinite when L and C are not both positive definite.
  static double fastest_wave(int n) {
    const double smallest = mfdtd_smallest_lc(n);
    return smallest > 0.0 ? 1.0 / std::sqrt(smallest) : kInfinity;
  }
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();

  Entry& e_;
  const Bases& b_;
  Totals& t_;
  LineRows rows_;
  double v_ = 0.0, length_ = 0.0;  // largest propagation velocity (m/s), line length (m)
};

}  // namespace

void set_up_mfdtd(Entry& e, const Bases& b, Totals& t, const std::string& model_line) {
  MfdtdSetup line(e, b, t);
  kl::read_mfdtd(e.in, model_line, line);
  line.finish();
}

}  // namespace kv::line_entry
