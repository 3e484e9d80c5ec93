// engine/controls/realisations.h: the stepped forms of a transfer function
// under tfdn10 (the companion form, the cascade form, the modal form of the
// earlier snapshot layout) and the judge of how far a form's step follows
// its transfer function.
#pragma once

#include <complex>
#include <string>

namespace kv::tf {

using cplx = std::complex<double>;
constexpr int kMaxOrder = 10;

// The realised response may depart from the transfer function by this much
// of the transfer function's largest gain at the frequencies looked at.
constexpr double kFaithful = 1e-6;
// Where poles lie so near z = 1 that rounding the step's own numbers to
// doubles moves its response by about that much in any form, a form that
// departs no further than 1e-6 beyond that rounding is taken while the
// rounding stays within this much of the gain.
constexpr double kRounding = 1e-5;

std::string real_text(double x);

// One realisation of the step: phi (n x n, by columns, leading dimension
// n), gamma, D, as they go to the slots.
struct Realisation {
  double phi[kMaxOrder * kMaxOrder];
  double gamma[kMaxOrder];
  double d;
};

// A transfer function normalised to den(s) leading 1 (descending), looked at
// in sigma = s / 2^e, where 2^e is the power of 2 nearest the geometric mean
// of its non-zero poles' magnitudes: there its coefficients are of the
// order of 1 whatever the design's frequency. Scaling by a power of 2 is
// exact.
struct Normalised {
  int n, e;
  double num[kMaxOrder + 1], den[kMaxOrder + 1];  // descending in sigma
  double scale;                                 // the geometric mean, rad/s
  bool dc_pole;                                 // a pole at s = 0
};

Normalised normalised(int n, const double* num, const double* den);

// The poles in sigma, as eigenvalues of the companion matrix of den; false
// when they cannot be found.
bool poles(const Normalised& z, double* re, double* im);

// The poles of a design in a fixed order, a pair by its upper member, and
// the first state of each. The cascade form takes them by rising
// magnitude, so that each stage takes the response further from the slow
// poles that hold most of it and a state carried over a redesign keeps its
// digits; where that order does not hold the design, by rising magnitude
// with the slowest mode last (the last stage takes the numerator at its
// pole: at the fastest, a numerator of high degree feeds large inputs that
// cancel at DC), which keeps the carried state's digits as well; else by
// falling magnitude, whose step keeps more of them but whose states hold
// the response's higher derivatives only beside the fast poles' products.
// The modal form of the earlier layout took pairs by falling imaginary
// part, then real poles by rising real part (the cascade orders' order
// among poles of one magnitude).
enum class Order { rising, slowest_last, falling, modal };
constexpr Order kCascadeOrders[3] = {Order::rising, Order::slowest_last, Order::falling};

struct Modes {
  int count = 0;
  cplx pole[kMaxOrder];
  int at[kMaxOrder];
  bool pair(int q) const { return pole[q].imag() != 0.0; }
};

// False when a complex pole has not its conjugate beside it.
bool modes_of(int n, const double* re, const double* im, Order order, Modes& m);

// The modes with their poles times f (a power of 2: exact).
Modes scaled(Modes m, double f);

// The companion matrix: A(i, i + 1) = 1, A(n, i) = -(coefficient of
// s^(i-1)) of den (descending, den(1) = 1), by columns.
void companion_matrix(int n, const double* den, double* a);

// The companion-form realisation at this run's step (num and den
// descending, den(1) = 1); false when I - h A is singular (a pole at
// 2 / delt).
bool companion(int n, const double* num, const double* den, Realisation& r);

// The cascade form's system (block upper bidiagonal, by columns) and the
// modal form's of the earlier layout.
void cascade_system(const Modes& m, int n, double* a);
void modal_system(const Modes& m, int n, double* am);

enum class Form { companion, cascade, modal };  // modal: a snapshot of the earlier layout

// The form a design is stepped in at this run's step, its step, and for
// the cascade form its stages; e is the design's sigma (2^e).
struct Chosen {
  Form form = Form::companion;
  Modes modes;
  Realisation r;
  int e = 0;
};

// The companion form wherever it holds the transfer function (num and den
// descending, den(1) = 1), the cascade form only where it does not. A
// design that neither form holds stops the run, as does a pole at
// 2 / delt.
Chosen chosen_form(int n, const double* num, const double* den);

}  // namespace kv::tf
