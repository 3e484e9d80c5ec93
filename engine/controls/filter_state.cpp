// The state of a transfer function carried across a redesign, and the
// stored step of a run from a snapshot recognised from the design its block
// keeps.
#include "controls/filter_state.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "controls/block_support.h"
#include "controls/filters.h"
#include "controls/twofold.h"
#include "machines/dense_matrix.h"
#include "state/e_s1.h"
#include "state/snpdat.h"

namespace kv::tf {
namespace {

// A state's free response y seen through polynomials in D, the time
// derivative in the new design's sigma: a source gives y, applies D, and
// takes the value at the present instant, all to twice the doubles'
// precision. A redesign keeps y and its first n - 1 derivatives (the
// companion form's meaning), so each new state, a polynomial in D of y of
// degree below n, is found from the old state through them.
template <class T>
struct Terms {
  T e[kMaxOrder];
};

// A source whose states are real: a polynomial's value is its row over
// them.
struct RealSource {
  int n;
  using Vec = Terms<Twofold>;
  Vec one() const {
    Vec v{};
    v.e[0] = 1.0;
    return v;
  }
  double value_over(const Vec& v, const double* x) const {
    Twofold s;
    for (int i = 0; i < n; ++i) s += v.e[i] * x[i];
    return s.value();
  }
};

// The companion form's state: y and its derivatives (sigma's time); a
// polynomial by its coefficients. Degrees stay below n.
struct Derivatives : RealSource {
  const double* xs;
  Vec d(const Vec& v) const {
    Vec w{};
    for (int i = 1; i < n; ++i) w.e[i] = v.e[i - 1];
    return w;
  }
  double value(const Vec& v) const { return value_over(v, xs); }
};

// A cascade state: a polynomial by its row over the states, D by the
// system (the old stages in the new sigma; each state scaled to it).
struct Cascaded : RealSource {
  double a[kMaxOrder * kMaxOrder];  // by columns
  double x[kMaxOrder];
  Vec d(const Vec& v) const {
    Vec w{};
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        if (a[j * n + i] != 0.0) w.e[j] += v.e[i] * a[j * n + i];
    return w;
  }
  double value(const Vec& v) const { return value_over(v, x); }
};

// A modal state of the earlier layout: y = sum of a e^(p t) (a pair's with
// its conjugate); a polynomial by its values at the poles.
struct Modal {
  Modes m;
  cplx a[kMaxOrder];
  using Vec = Terms<TwofoldComplex>;
  Vec one() const {
    Vec v{};
    for (int q = 0; q < m.count; ++q) v.e[q] = cplx(1.0, 0.0);
    return v;
  }
  Vec d(const Vec& v) const {
    Vec w{};
    for (int q = 0; q < m.count; ++q) w.e[q] = v.e[q] * TwofoldComplex(m.pole[q]);
    return w;
  }
  double value(const Vec& v) const {
    Twofold s;
    for (int q = 0; q < m.count; ++q) {
      const TwofoldComplex t = v.e[q] * TwofoldComplex(a[q]);
      s += m.pair(q) ? t.re * 2.0 : t.re;
    }
    return s.value();
  }
};

// u + f w, term by term.
template <class T>
Terms<T> plus(const Terms<T>& u, const Twofold& f, const Terms<T>& w, int n) {
  Terms<T> r;
  for (int i = 0; i < n; ++i) r.e[i] = u.e[i] + w.e[i] * f;
  return r;
}

// The cascade state of the stages `to` whose response the source holds.
template <class Source>
void cascade_state(const Modes& to, int n, const Source& src, double* x) {
  using Vec = typename Source::Vec;
  Vec f = src.one();
  for (int q = 0; q < to.count; ++q) {
    const int k = to.at[q];
    const cplx p = to.pole[q];
    const bool last = q + 1 == to.count;
    x[k] = src.value(f);
    if (!to.pair(q)) {
      if (!last) f = plus(src.d(f), -p.real(), f, n);
    } else {
      Vec v = plus(src.d(f), -p.real(), f, n);
      const Twofold inverse_b = Twofold(1.0) / p.imag();
      for (int i = 0; i < n; ++i) v.e[i] = v.e[i] * inverse_b;
      x[k + 1] = src.value(v);
      if (!last) f = plus(plus(src.d(v), -p.real(), v, n), p.imag(), f, n);
    }
  }
}

// The companion form's state (sigma's time) whose response the source holds.
template <class Source>
void companion_state(int n, const Source& src, double* xs) {
  auto v = src.one();
  for (int i = 0; i < n; ++i) {
    xs[i] = src.value(v);
    if (i + 1 < n) v = src.d(v);
  }
}

// The amplitudes a, one per mode, of a modal state x of the earlier
// layout: a = x(k) for a real pole, (x(k) - j x(k + 1)) / 2 for a pair; the
// first state held the sum of every mode's first state.
void amplitudes(const Modes& m, const double* x, cplx* a) {
  Twofold first = x[0];
  for (int q = 1; q < m.count; ++q) first -= x[m.at[q]];
  for (int q = 0; q < m.count; ++q) {
    const int k = m.at[q];
    const double own = q == 0 ? first.value() : x[k];
    a[q] = m.pair(q) ? cplx(own, -x[k + 1]) * 0.5 : cplx(own, 0.0);
  }
}

}  // namespace

// The mark of the cascade form compares equal to the zero that builds
// before the mark stored there.
bool stored_as(const kv::Slots& s, int n, const Realisation& r) {
  for (int k = 0; k < n * n; ++k)
    if (s[k + 1] != r.phi[k]) return false;
  for (int i = 0; i < n; ++i)
    if (s[n * n + i + 1] != r.gamma[i]) return false;
  return s[n * n + 2 * n + 1] == r.d;
}

namespace {

// K = (phi - I) (phi + I)^-1 of the stored step (by columns): the system it
// steps times h, whatever step it was formed at; with the state x_i
// 2^(e (i - 1)) where e is given, so that the companion form's step is
// inverted where its numbers are of one size. phi - I is exact (phi lies
// near I). False when phi + I is singular.
bool stepped_system(const kv::Slots& s, int n, double* k, int e = 0) {
  double w[kMaxOrder * kMaxOrder], p[kMaxOrder * kMaxOrder] = {}, pi[kMaxOrder * kMaxOrder];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double phi = std::ldexp(s[j * n + i + 1], e * (j - i));
      w[j * n + i] = i == j ? phi - 1.0 : phi;
      p[j * kMaxOrder + i] = i == j ? phi + 1.0 : phi;
    }
  if (swminn(p, n, kMaxOrder, pi) == 0.0) return false;
  // (phi - I) (phi + I)^-1 = (phi + I)^-1 (phi - I): they commute.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double v = 0.0;
      for (int q = 0; q < n; ++q) v += pi[q * kMaxOrder + i] * w[j * n + q];
      k[j * n + i] = v;
    }
  for (int i = 0; i < n * n; ++i)
    if (!std::isfinite(k[i])) return false;
  return true;
}

// How far k lies from every positive multiple of a: |k - eta a| / |eta a|
// for the eta that fits best (Frobenius norms); infinite for none.
double misfit(const double* k, const double* a, int n) {
  double ka = 0.0, aa = 0.0;
  for (int i = 0; i < n * n; ++i) {
    ka += k[i] * a[i];
    aa += a[i] * a[i];
  }
  const double eta = ka / aa;
  if (!(eta > 0.0) || !std::isfinite(eta)) return HUGE_VAL;
  double rr = 0.0;
  for (int i = 0; i < n * n; ++i) rr += (k[i] - eta * a[i]) * (k[i] - eta * a[i]);
  return std::sqrt(rr / aa) / eta;
}

// A stored step not told as a form of the design the block kept: an
// edited snapshot, or one whose step cannot be carried to this run's.
[[noreturn]] void not_of_its_design(const char* block, int n) {
  kv::component_error(
      block, {"The stored step of the transfer function of order " + std::to_string(n) +
                  " is not told as a form of",
              "its stored design: its state cannot be carried to the time step " +
                  real_text(e_s1::delt) + " s.",
              "Restart at the time step the snapshot was written with; refused there too,",
              "the snapshot was edited: run the case again from time zero."});
}

// A snapshot of layout 0 holds every design in the companion form; a stored
// step in another form means a mark that does not match the values.
[[noreturn]] void not_as_marked(const char* block, int n) {
  kv::component_error(
      block, {"The stored step of the transfer function of order " + std::to_string(n) +
                  " is not in the companion",
              "form that a snapshot of layout 0 holds: the snapshot's layout mark does not",
              "match its stored values. Run the case again from time zero."});
}

// A stored step in the cascade form, by a caller that keeps no design of
// its own, not formed at this run's time step: its poles are told only at
// the step it was formed at.
[[noreturn]] void not_formed_at_this_step(int n) {
  kv::component_error(
      "TFDN10", {"Transfer function of order " + std::to_string(n) +
                     " called without a design of its own kept:",
                 "its stored step (cascade form) was not formed at this run's time step " +
                     real_text(e_s1::delt) + " s,",
                 "and the step of such a design cannot be changed. Restart at the time step",
                 "the snapshot was written with."});
}

// The modal form of the earlier layout, by a caller that keeps no design
// of its own: its poles are not told apart from the stored step.
[[noreturn]] void modal_without_design(int n) {
  kv::component_error(
      "TFDN10", {"Transfer function of order " + std::to_string(n) +
                     " called without a design of its own kept is stored",
                 "in the modal form of an earlier snapshot layout, whose state it cannot",
                 "carry to a new design. Run the case again from time zero."});
}

// The design whose step and state the slots hold: its form and, for the
// cascade and modal forms, its poles in their order, in its own sigma (2^e).
struct Stored {
  Form form = Form::companion;
  Modes modes;
  int e = 0;
};

// Of the cascade form's stage orders (or, on the first step from a snapshot
// of the earlier layout, its modal form) of the poles re + j im, the one
// whose system (by columns) the stepped system k is the closest multiple
// of: an index into `modes`, which it fills, or -1 where none is within
// `least` (the misfit found is left there).
int closest_order(const double* k, int n, const double* re, const double* im, bool modal, Modes* modes,
                  double& least) {
  int best = -1;
  double system[kMaxOrder * kMaxOrder];
  for (int i = 0; i < (modal ? 1 : 3); ++i) {
    if (!modes_of(n, re, im, modal ? Order::modal : kCascadeOrders[i], modes[i])) continue;
    if (modal)
      modal_system(modes[i], n, system);
    else
      cascade_system(modes[i], n, system);
    const double off = misfit(k, system, n);
    if (off <= least) {
      least = off;
      best = i;
    }
  }
  return best;
}

// Told from the design the calling block kept where there is one: its
// companion form at this step to the bit, else the form (the companion, or
// the cascade in either order, or on the first step from a snapshot of the
// earlier layout the modal form) whose system the stored step is a
// multiple of, whatever step it was formed at. For a caller that keeps no
// design the mark of the cascade form tells it, and the stored step at
// this time step (the one it was formed at in this run, or the snapshot's
// own on a run from one) its poles.
Stored stored_design(const kv::Slots& s, int n, const Kept* kept) {
  Stored old;
  if (n == 1) return old;  // one state, y, in every form
  double k[kMaxOrder * kMaxOrder];
  if (kept != nullptr) {
    double num[kMaxOrder + 1], den[kMaxOrder + 1];
    for (int i = 0; i <= n; ++i) {
      num[i] = kept->num[n - i];
      den[i] = kept->den[n - i];
    }
    const double lead = den[0];
    for (int i = 0; i <= n; ++i) {
      num[i] /= lead;
      den[i] /= lead;
      if (!std::isfinite(num[i]) || !std::isfinite(den[i])) not_of_its_design(kept->block, n);
    }
    Realisation c;
    if (companion(n, num, den, c)) {
      bool same = true;
      for (int i = 0; same && i < n * n; ++i) same = s[i + 1] == c.phi[i];
      if (same) return old;
    }
    const Normalised z = normalised(n, num, den);
    old.e = z.e;
    // The companion form's system in sigma, against the stored one in
    // sigma's coordinates; the others' in their own. On the first step of a
    // run from a snapshot a companion-form step may be one formed at another
    // step: it is inverted in sigma's coordinates, where its numbers are of
    // one size (later, one of this run's is told to the bit above).
    double kb[kMaxOrder * kMaxOrder], companion_system[kMaxOrder * kMaxOrder];
    if (!stepped_system(s, n, k)) not_of_its_design(kept->block, n);
    if (e_s1::firststep) {
      if (!stepped_system(s, n, kb, z.e)) not_of_its_design(kept->block, n);
    } else {
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) kb[j * n + i] = std::ldexp(k[j * n + i], z.e * (j - i));
    }
    companion_matrix(n, z.den, companion_system);
    const double off_companion = misfit(kb, companion_system, n);
    const bool earlier = e_s1::firststep && snpdat::layout < 2;
    double re[kMaxOrder], im[kMaxOrder];
    Modes modes[3];
    double least = std::min(off_companion, 1e-3);
    const int found = poles(z, re, im) ? closest_order(k, n, re, im, earlier, modes, least) : -1;
    if (found < 0) {
      if (off_companion <= 1e-3) return old;
      not_of_its_design(kept->block, n);
    }
    old.form = earlier ? Form::modal : Form::cascade;
    old.modes = modes[found];
    return old;
  }
  // The companion form's state, y and its derivatives, is no step's: it
  // goes over from any step. Only the cascade form is told from the stored
  // step, which a run from a snapshot takes as formed at this run's step,
  // the snapshot's own.
  const bool marked = s[n] == 0.0 && std::signbit(s[n]);
  if (!marked && !(n == 2 && s[3] != 0.0 && s[1] == s[4] && s[3] == -s[2])) return old;
  if (marked && e_s1::firststep && snpdat::layout < 2) modal_without_design(n);
  // K = hs A in the design's own sigma: where one stage drives the next,
  // above the diagonal with nothing below it (a pair has -b below its b),
  // it holds hs = h 2^e; the poles are its eigenvalues over hs, in the
  // order whose system it is. A single stage's sigma is immaterial.
  old.form = Form::cascade;
  const double h = e_s1::delt * 0.5;
  if (!stepped_system(s, n, k)) not_formed_at_this_step(n);
  double hs = h;
  for (int i = n - 2; i >= 0; --i) {
    const double above = k[(i + 1) * n + i], below = k[i * n + i + 1];
    if (std::fabs(above + below) > 0.5 * std::fabs(above)) hs = above;
  }
  if (!(hs > 0.0)) not_formed_at_this_step(n);
  old.e = static_cast<int>(std::lround(std::log2(hs / h)));
  // Formed at another step, unless by a power of 2 (which no stored value
  // tells apart).
  if (e_s1::firststep && std::fabs(std::ldexp(h, old.e) / hs - 1.0) > 1e-6)
    not_formed_at_this_step(n);
  hs = std::ldexp(h, old.e);
  double a[kMaxOrder * kMaxOrder], re[kMaxOrder], im[kMaxOrder];
  for (int i = 0; i < n * n; ++i) a[i] = k[i] / hs;
  if (!eigenvalues(a, n, re, im)) not_formed_at_this_step(n);
  Modes modes[3];
  double least = 1e-3;
  const int found = closest_order(k, n, re, im, false, modes, least);
  if (found < 0) not_formed_at_this_step(n);
  old.modes = modes[found];
  return old;
}

// A snapshot of layout 0 (a file without the mark, too): its stored step
// must be the companion form, which never writes the negative zero that
// marks the cascade form, and, where the block kept its design, that
// design's companion form (to the bit at this step, else its system at
// any step).
void check_layout_zero(const kv::Slots& s, int n, const Kept* kept) {
  const char* block = kept != nullptr ? kept->block : "TFDN10";
  if (n >= 2 && s[n] == 0.0 && std::signbit(s[n])) not_as_marked(block, n);
  if (kept == nullptr || n == 1) return;
  double num[kMaxOrder + 1], den[kMaxOrder + 1];
  for (int i = 0; i <= n; ++i) {
    num[i] = kept->num[n - i];
    den[i] = kept->den[n - i];
  }
  const double lead = den[0];
  for (int i = 0; i <= n; ++i) {
    num[i] /= lead;
    den[i] /= lead;
    if (!std::isfinite(num[i]) || !std::isfinite(den[i])) not_as_marked(block, n);
  }
  Realisation c;
  if (companion(n, num, den, c)) {
    bool same = true;
    for (int i = 0; same && i < n * n; ++i) same = s[i + 1] == c.phi[i];
    if (same) return;
  }
  const Normalised z = normalised(n, num, den);
  double kb[kMaxOrder * kMaxOrder], companion_system[kMaxOrder * kMaxOrder];
  if (!stepped_system(s, n, kb, z.e)) not_as_marked(block, n);
  companion_matrix(n, z.den, companion_system);
  if (!(misfit(kb, companion_system, n) <= 1e-3)) not_as_marked(block, n);
}

}  // namespace

void carry_state(const kv::Slots& s, int n, bool given, const Kept* kept, const Chosen& to) {
  double* x = &s[n * n + n + 1];
  if (given && !e_s1::timezero) check_layout_zero(s, n, kept);
  const Stored old = given ? Stored{} : stored_design(s, n, kept);
  // Everything in the new design's sigma: the old poles scaled by f.
  const double f = std::ldexp(1.0, old.e - to.e);
  auto carry = [&](const auto& source) {
    if (to.form == Form::cascade) {
      cascade_state(to.modes, n, source, x);
    } else {
      double xs[kMaxOrder];
      companion_state(n, source, xs);
      for (int i = 0; i < n; ++i) x[i] = std::ldexp(xs[i], to.e * i);
    }
  };
  if (old.form == Form::companion && to.form == Form::cascade) {
    double xs[kMaxOrder];
    for (int i = 0; i < n; ++i) xs[i] = std::ldexp(x[i], -to.e * i);
    carry(Derivatives{{n}, xs});
  } else if (old.form == Form::cascade) {
    Cascaded source{};
    source.n = n;
    cascade_system(scaled(old.modes, f), n, source.a);
    // A stage's states carry one power of the time scale per stage
    // before it (a pair's second state is divided by its b).
    for (int q = 0; q < old.modes.count; ++q) {
      const int k = old.modes.at[q];
      for (int i = k; i < k + (old.modes.pair(q) ? 2 : 1); ++i)
        source.x[i] = std::ldexp(x[i], (old.e - to.e) * q);
    }
    carry(source);
  } else if (old.form == Form::modal) {
    Modal source{};
    source.m = scaled(old.modes, f);
    amplitudes(source.m, x, source.a);
    carry(source);
  }
}

}  // namespace kv::tf
