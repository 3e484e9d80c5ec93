// engine/lines/dslint_frephase.cpp: the set-up of a model 2 line, a
// phase-domain frequency-dependent line or cable: what the line reader does
// with the values of its records, record by record.
#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "hostlink/messages.h"
#include "lines/dslint_entry.h"
#include "lines/fit_passivity.h"
#include "lines/line_records.h"
#include "lines/travel_time.h"
#include "runctl/quit.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7ph.h"
#include "state/e_tlint.h"

using kv::fmt::write_free;

namespace kv::line_entry {

namespace {

// The numbers index the table limits nd(): 41 bounds the lines, 43 the conductors of one line, 42
// the conductors of all lines.
constexpr FamilyDims kPhaseDims{41, 43, 42, "more conductors than MAXMODES-PH", "more conductors than NUMMODES-PH"};
// Far below such a pole, r / (s + a) is practically the constant r / a. The limit is compared with
// the magnitude of the complex pole.
constexpr double kFoldedPole = 1e15;

// Delay of a model 2 group (seconds) in whole steps and fraction.
void delay_steps(const Entry& e, double tau, int& steps, double& eps) {
  const double dt = e_s1::delt;
  double u = tau / dt;
  // An infinitely long line takes one step whatever its tau, so it never draws the warning below.
  if (e.in.inflength) u = 1.0;
  if (!(u >= 1.0)) {
    // x is tau in microseconds, the largest step this group allows. With dt = 50 us and tau = 30
    // us, u is 0.6 and x is 30; the warning asks for 30 us or less, and the run goes on with a
    // delay of one whole step.
    const double x = u * dt * 1e6;
    e_s7::tstepmin = std::min(e_s7::tstepmin, x);
    if (e_s7::ntldtwarn > 0) --e_s7::ntldtwarn;
    korva_warn(0, 0, 2, "Time step is too large for the tline/cable " + e.quoted() + ". ");
    korva_warn(0, 0, -1,
               "Reduce the time step to " + kv::trim(kv::fmt::format_record("(G23.16)", x)) +
                   " [us] or less, or Use pi section models.");
    u = 1.0;
  }
  // A delay no ring of the run can hold is reported, never converted.
  if (!(u < static_cast<double>(nd(44)))) short_of(e, "a group delay longer than TRAVWAVES-PH", 44, nd(44) + 1);
  // The pre-scan sized the ring by the same conversion.
  steps = kl::buffer_steps(u, e.in.noint, false);
  // The part of a step left over: for u = 2.4 and steps = 2, eps is 0.4.
  eps = e.in.noint ? 0.0 : u - steps;
}

// Ring positions and H states of the model 2 lines before line l.
void ph_totals(int l, long& rings, long& states) {
  rings = states = 0;
  for (int k = 1; k < l; ++k) {
    const int n = e_s7ph::modeph(k);
    rings += static_cast<long>(n) * (e_s7ph::maxtauj(k) + 1);
    for (int g = 1; g <= e_s7ph::ng(k); ++g) states += static_cast<long>(n) * e_s7ph::nh(g, k);
  }
}

// Recursive-convolution factors of a pole a over a step of length h.
void conv_factors(cplx a, double h, cplx& e, cplx& lam, cplx& mu) {
  // Exact convolution with exp(-a t) of an input that is linear over the step: e decays the old
  // state, lam weighs the input at the step's end, mu the one at its start. For a = 1 and h = 1
  // they are 0.368, 0.368 and 0.264, and lam + mu = (1 - e) / a. Neither a nor h may be 0, since
  // both divide.
  const cplx x = a * h;
  e = std::exp(-x);
  lam = (1.0 - (1.0 - e) / x) / a;
  mu = ((1.0 - e) / x - e) / a;
}

// A phase-domain frequency-dependent line or cable, from its options to its
// stamps. Poles of 1e15 or more fold into the constant terms wherever they
// stand.
class PhaseSetup final : public kl::PhaseHandler {
 public:
  PhaseSetup(Entry& e, const Bases& b, Totals& t) : e_(e), b_(b), t_(t) {}

  void options_read() override {
    // This sets rows_, which the later records use as their table index, so it has to run before
    // them. The line count goes in by reference; the conductor count is raised only in finish().
    rows_ = family_rows(e_, b_, 2, t_.lineph, t_.nlmodeuph, kPhaseDims);
  }

  bool conductors(int n) override {
    if (n != e_.ncond) conductor_count_differs(e_);
    columns_.resize(static_cast<std::size_t>(n));
    return true;
  }

  // Characteristic admittance, column by column.
  int yc_poles(int, int count) override {
    return count_of(e_, count, "more characteristic-admittance poles than MAXPOLES-PH", 49);
  }
  void yc_pole(int j, int, cplx pole) override {
    // Poles are kept negated, so a term reads r / (s + a) and a decaying one has a positive real
    // part. Zero is refused because a divides later.
    const cplx a = -pole;
    if (a == 0.0) e_.invalid();
    // A pole folded into the constant term has no convolution.
    if (std::abs(a) < kFoldedPole && unstable(pole))
      unstable_pole(e_, pole, "characteristic-admittance fit of column " + std::to_string(j));
    columns_[static_cast<std::size_t>(j - 1)].push_back({a, {}});
  }
  // Residues go to the pole pushed last, so each pole must be followed by its own residues in row
  // order, before the column's next pole.
  void yc_residue(int j, int, int, cplx r) override { columns_[static_cast<std::size_t>(j - 1)].back().r.push_back(r); }
  void yc_constant(int i, int j, double d) override { e_tlint::ycserd(i, j) = d; }

  void yc_read() override {
    const int n = e_.ncond, l = rows_.l;
    const double dt = e_s1::delt;
    // The fit is copied for the passivity check before folding changes ycserd. yc_d runs down the
    // columns: with n = 3, row 2 of column 3 is at index 7.
    fit_.n = n;
    fit_.yc_d.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i)
        fit_.yc_d[static_cast<std::size_t>((j - 1) * n + i - 1)] = e_tlint::ycserd(i, j);
      fit_.yc_a.emplace_back();
      fit_.yc_r.emplace_back();
      for (const Pole& p : columns_[static_cast<std::size_t>(j - 1)]) {
        fit_.yc_a.back().push_back(p.a);
        fit_.yc_r.back().push_back(p.r);
      }
    }
    for (int j = 1; j <= n; ++j) {
      int kept = 0;
      for (const Pole& p : columns_[static_cast<std::size_t>(j - 1)]) {
        if (std::abs(p.a) >= kFoldedPole) {
          // A folded pole leaves only r / a in the constant term: a residue of 2e15 over a = 1e15
          // adds 2.
          for (int i = 1; i <= n; ++i) e_tlint::ycserd(i, j) += (p.r[static_cast<std::size_t>(i - 1)] / p.a).real();
          continue;
        }
        // Kept poles are renumbered without gaps, so the loops over 1..nyc meet no folded one.
        ++kept;
        e_tlint::ycsera(j, kept) = p.a;
        for (int i = 1; i <= n; ++i) e_tlint::yckladd(i, j, kept) = p.r[static_cast<std::size_t>(i - 1)];
      }
      e_s7ph::nyc(j, l) = kept;
      for (int k = 1; k <= kept; ++k) {
        cplx alpha, lam, mu;
        conv_factors(e_tlint::ycsera(j, k), dt, alpha, lam, mu);
        e_s7ph::alfayc(k, j, l) = alpha;
        e_tlint::lambyc(j, k) = lam;
        e_tlint::muyc(j, k) = mu;
      }
      for (int i = 1; i <= n; ++i) {
        // G is all that acts on the present voltage: the constant term plus lam times each
        // residue. It is also left in dm for the stamps made at the end of finish(), so nothing in
        // between may overwrite dm.
        double g = e_tlint::ycserd(i, j);
        for (int k = 1; k <= kept; ++k) g += (e_tlint::yckladd(i, j, k) * e_tlint::lambyc(j, k)).real();
        e_s7ph::gyc(i, j, l) = g;
        e_s7::dm(i, j) = g;
      }
      for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= kept; ++k) {
          if (e_s7ph::npnt2 + 1 > nd(47))
            short_of(e_, "more characteristic-admittance coefficients than YCSERC-PH", 47, e_s7ph::npnt2 + 1);
          // The lam share of the present voltage is already in G. What remains falls on the
          // previous voltage with weight alfa * lam + mu, 0.400 for the factors 0.368, 0.368 and
          // 0.264. The order is column, then row, then pole.
          e_s7ph::ycserc(++e_s7ph::npnt2) =
              e_tlint::yckladd(i, j, k) * (e_s7ph::alfayc(k, j, l) * e_tlint::lambyc(j, k) + e_tlint::muyc(j, k));
        }
    }
  }

  // Propagation: delay groups with their poles and residues.
  int groups(int count) override {
    const int ng = count_of(e_, count, "more delay groups than MAXMODES-PH", 43);
    e_s7ph::ng(rows_.l) = ng;
    groups_.resize(static_cast<std::size_t>(ng));
    // npnt1[0] is the write position in hserc while records are read, npnt1[1] the read position
    // in finish(). Setting them equal here makes finish() start at this line's first residue.
    e_s7ph::npnt1[1] = e_s7ph::npnt1[0];
    // elem_ runs ahead over the terms during reading; npnt4 itself moves only in finish(), over
    // the same elements.
    elem_ = e_s7ph::npnt4;
    return ng;
  }
  void group_delay(int g, double tau) override {
    // A delay no step can hold: 0, below 0, or too small to be a normal
    // number (a step count of it is 0 or lost in rounding).
    if (!(tau >= std::numeric_limits<double>::min()) || !std::isfinite(tau)) {
      write_free(std::cout, "ERROR: DSLINT: delay group " + std::to_string(g) + " of line/cable " + e_.quoted() +
                                " in file " + e_.file + " has the delay " + kv::fmt::real_free(tau) + " s:");
      write_free(std::cout, "a delay group must travel a positive time.");
      korva_quit("DSLINT", 0);
    }
    e_tlint::tau(g) = tau;
    fit_.tau.push_back(tau);
  }
  int group_poles(int, int count) override {
    return count_of(e_, count, "more propagation poles than MAXPOLES-PH", 49);
  }
  void group_pole(int g, int, cplx pole) override {
    const cplx a = -pole;
    if (a == 0.0) e_.invalid();
    if (std::abs(a) < kFoldedPole && unstable(pole))
      unstable_pole(e_, pole, "propagation fit of delay group " + std::to_string(g));
    groups_[static_cast<std::size_t>(g - 1)].push_back(a);
    const auto nn = static_cast<std::size_t>(e_.ncond) * static_cast<std::size_t>(e_.ncond);
    // Resizing keeps what earlier poles stored. Each pole then gets an n by n block of zeros for
    // term_residue() to fill.
    fit_.h_a.resize(groups_.size());
    fit_.h_d.resize(groups_.size(), std::vector<double>(nn, 0.0));
    fit_.h_r.resize(groups_.size());
    fit_.h_a[static_cast<std::size_t>(g - 1)].push_back(a);
    fit_.h_r[static_cast<std::size_t>(g - 1)].emplace_back(nn, 0.0);
  }
  void term(int, int, int) override {
    if (++elem_ > nd(45)) short_of(e_, "more propagation constant terms than PROP-PH", 45, elem_);
    // Cleared because folded poles, and later the kept ones in finish(), add to it.
    e_s7ph::gh(elem_) = 0.0;
  }
  void term_residue(int g, int i, int m, int k, cplx res) override {
    // Here i runs slowest, unlike in yc_d: with n = 3, i = 2 and m = 3 give index 5.
    fit_.h_r[static_cast<std::size_t>(g - 1)][static_cast<std::size_t>(k - 1)]
            [static_cast<std::size_t>((i - 1) * e_.ncond + m - 1)] = res;
    const cplx a = groups_[static_cast<std::size_t>(g - 1)][static_cast<std::size_t>(k - 1)];
    if (std::abs(a) < kFoldedPole) {
      if (e_s7ph::npnt1[0] + 1 > nd(46))
        short_of(e_, "more propagation residues than HSERC-PH", 46, e_s7ph::npnt1[0] + 1);
      // Kept residues are packed in order of arrival, without a place for folded ones. finish()
      // reads them back by group, i, m and pole, so the records must come in that order.
      e_s7ph::hserc(++e_s7ph::npnt1[0]) = res;
    } else {
      e_s7ph::gh(elem_) += (res / a).real();
    }
  }

  void finish() {
    const int n = e_.ncond, l = rows_.l, ng = static_cast<int>(groups_.size());
    const double dt = e_s1::delt;
    for (int g = 1; g <= ng; ++g) {
      int kept = 0;
      // The same test as in term_residue(), so pole k here matches the k-th residue stored for
      // each term.
      for (const cplx& a : groups_[static_cast<std::size_t>(g - 1)])
        if (std::abs(a) < kFoldedPole) e_tlint::hsera(g, ++kept) = a;
      e_s7ph::nh(g, l) = kept;
    }
    int maxtauj = 0;
    for (int g = 1; g <= ng; ++g) {
      int steps = 0;
      double eps = 0.0;
      delay_steps(e_, e_tlint::tau(g), steps, eps);
      e_s7ph::tauj(l, g) = steps;
      e_s7ph::epsarr(l, g) = eps;
      maxtauj = std::max(maxtauj, steps);
      e_s7ph::pek2(g, l) = 2;
    }
    e_s7ph::ppek(l) = 0;
    e_s7ph::maxtauj(l) = maxtauj;
    long rings = 0, states = 0;
    ph_totals(l, rings, states);
    // All groups share the conductors' rings, so the longest delay sizes them: 3 conductors and 40
    // steps need 3 * 41 = 123 positions.
    rings += static_cast<long>(n) * (maxtauj + 1);
    for (int g = 1; g <= ng; ++g) states += static_cast<long>(n) * e_s7ph::nh(g, l);
    if (rings > nd(44)) short_of(e_, "more history buffer entries than TRAVWAVES-PH", 44, static_cast<int>(std::min<long>(rings, 2147483647L)));
    if (states > nd(48)) short_of(e_, "more propagation states than XHK-PH", 48, static_cast<int>(states));

    for (int g = 1; g <= ng; ++g) {
      const double eps = e_s7ph::epsarr(l, g);
      for (int i = 1; i <= n; ++i)
        for (int m = 1; m <= n; ++m) {
          // Advances term by term in the order used while reading, so el is the element that
          // already holds the folded poles' share.
          const int el = ++e_s7ph::npnt4;
          for (int k = 1; k <= e_s7ph::nh(g, l); ++k) {
            const cplx res = e_s7ph::hserc(++e_s7ph::npnt1[1]);
            const cplx a = e_tlint::hsera(g, k);
            // A delay between samples puts one stored sample inside the step, where the linear
            // input bends. With eps = 0.4 and dt = 50 us the convolution runs over 20 us, then 30
            // us. Outside these limits one part would be almost empty, and at eps = 0 conv_factors
            // would divide 0 by 0.
            if (eps > 0.01 && eps < 0.99) {
              cplx e1, l1, m1, e2, l2, m2;
              conv_factors(a, eps * dt, e1, l1, m1);
              conv_factors(a, (1.0 - eps) * dt, e2, l2, m2);
              e_s7ph::alfah(k, g, l) = e1 * e2;
              e_s7ph::gh(el) += (res * l2).real();
              // betah weighs the sample at the bend, gammah the input at the start of the step;
              // the input at its end is already covered by gh. The three factors depend only on
              // pole and group, so each i and m writes the same values again.
              e_s7ph::betah(k, g, l) = e2 * l1 + m2;
              e_s7ph::gammah(k, g, l) = e1 * e2 * l2 + e2 * m1;
            } else {
              cplx e1, l1, m1;
              conv_factors(a, dt, e1, l1, m1);
              e_s7ph::alfah(k, g, l) = e1;
              e_s7ph::gh(el) += (res * l1).real();
              e_s7ph::betah(k, g, l) = 0.0;
              e_s7ph::gammah(k, g, l) = e1 * l1 + m1;
            }
          }
        }
    }
    // These matter when no group has a pole: group_pole() never ran then, and the fit would lack
    // its groups.
    fit_.h_a.resize(groups_.size());
    fit_.h_d.resize(groups_.size(), std::vector<double>(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0));
    fit_.h_r.resize(groups_.size());
    // An infinitely long line receives no wave: its ends see Yc alone.
    if (e_.in.inflength) fit_.tau.clear();
    kv::lines::note_fit_verdict(rows_.r, kv::lines::check_phase_fit(e_.quoted(), fit_));
    // Raised only now, because family_rows() took the count as the conductors before this line.
    t_.nlmodeuph += n;
    finish_line(e_, rows_, 2);
  }

 private:
  struct Pole {
    cplx a;
    // Filled one by one as residues arrive; row i is at index i - 1.
    std::vector<cplx> r;  // per row
  };
  Entry& e_;
  const Bases& b_;
  Totals& t_;
  LineRows rows_;
  std::vector<std::vector<Pole>> columns_;  // characteristic-admittance poles, per column
  std::vector<std::vector<cplx>> groups_;   // propagation poles, negated, per delay group
  int elem_ = 0;                            // the propagation term being read
  kv::lines::PhaseFit fit_;                 // the fit as read, for its passivity
};

}  // namespace

void set_up_phase(Entry& e, const Bases& b, Totals& t) {
  // read_phase() calls the handler as records arrive; finish() needs all of them, since the
  // delays, ring sizes and propagation factors are worked out there.
  PhaseSetup line(e, b, t);
  kl::read_phase(e.in, line);
  line.finish();
}

}  // namespace kv::line_entry
