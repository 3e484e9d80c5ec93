// engine/lines/dslint_bergeron.cpp: the set-up of a model 0 line, a
// travelling-wave line with lumped losses: what the line reader does with
// the values of its records, record by record.
#include <cmath>
#include <initializer_list>
#include <iostream>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "lines/dslint_entry.h"
#include "lines/line_records.h"
#include "lines/lines.h"
#include "runctl/quit.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/fnames.h"

using kv::fmt::message_real;
using kv::fmt::write_free;

namespace kv::line_entry {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The built-in transformation: a constant mode and n - 1 difference modes,
// columns scaled to unit length.
void builtin_transformation(int t0, int n) {
  auto T = [t0, n](int i, int j) -> double& { return e_s7::ti(t0 + (i - 1) * n + j); };
  for (int i = 1; i <= n; ++i) T(i, 1) = 1.0;
  for (int j = 2; j <= n; ++j) {
    for (int i = 1; i < j - 1; ++i) T(i, j) = 0.0;
    T(j - 1, j) = 1.0;
    for (int i = j; i <= n; ++i) T(i, j) = -1.0 / (n - j + 1);
  }
  for (int j = 1; j <= n; ++j) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += T(i, j) * T(i, j);
    const double norm = std::sqrt(sum);
    const double scale = norm > 1e-30 ? 1.0 / norm : 1.0;
    for (int i = 1; i <= n; ++i) T(i, j) *= scale;
  }
}

// Data of a travelling-wave line that would feed its waves energy on every
// pass (a negative lumped loss or surge impedance): refused, naming the
// file, its data line as read, the line, what is wrong and why.
[[noreturn]] void refuse(const Entry& e, const std::string& what, std::initializer_list<const char*> why) {
  std::cout << "ERROR: Travelling-wave line " << e.quoted() << '\n';
  write_free(std::cout, "In " + kv::rtrim(fnames::filename) + ", the data line");
  write_free(std::cout, kv::rtrim(fnames::dumlin));
  write_free(std::cout, what);
  for (const char* line : why) write_free(std::cout, line);
  korva_quit("DSLINT", 0);
}

// A travelling-wave line with lumped losses, from its header to its stamps.
class BergeronSetup final : public kl::BergeronHandler {
 public:
  BergeronSetup(Entry& e, const Bases& b, Totals& t) : e_(e), b_(b), t_(t) {}

  bool header(const kl::BergeronHeader& h) override {
    h_ = h;
    if (old_form_header(e_, h.ncond, h.kss, h.mss)) {
      if (e_.ncond < 0 || e_.ncond > nd(5)) stop_outmsg(31, nd(5), e_s7::line);
      korva_dslintssn(b_.ss, e_.kss, e_.mss);
    }
    header_text_ = fnames::dumlin;
    if (h.fhigh < -0.5 || std::isnan(h.length)) e_.invalid();
    // The length scales the lumped losses: below 0 they feed the waves.
    if (h.length < 0.0)
      refuse(e_, "Its length is " + message_real(h.length) + ", below 0.",
             {"With a series resistance its lumped losses", "R*length/4 would be negative and give the",
              "waves energy on every pass. Please enter a", "length of at least 0."});
    rows_ = modal_rows(e_, b_, t_, 0);
    return true;
  }

  void options_read() override {
    e_s7::inflength(rows_.l) = e_.in.inflength;
    if (!valid_ss(e_.kss)) {
      name_line(e_, "Line Name: ");
      stop_outmsg(32, e_s7::line, 0, 0, header_text_);
    }
    if (!valid_ss(e_.mss)) {
      name_line(e_, "Line Name: ");
      stop_outmsg(33, e_s7::line, 0, 0, header_text_);
    }
    if (h_.flow > h_.fhigh) {
      name_line(e_, "Line Name: ");
      stop_outmsg(34, e_s7::line, 0, 0, header_text_);
    }
    if (h_.flow >= h_.fhigh) {
      e_s7::splitk(rows_.l) = 1.0;
    } else {
      const double flow = h_.flow > 0.0 ? h_.flow : 1.0;
      const double f = std::pow(10.0, (std::log10(flow) + std::log10(h_.fhigh)) / 2.0);
      e_s7::splitk(rows_.l) = 1.0 - std::exp(-e_s1::delt * kTwoPi * f);
    }
    t0_ = t_.ntermtu;
  }

  void mode(int g, const kl::BergeronMode& m) override {
    const double dt = e_s1::delt;
    const int n = e_.ncond;
    const int s = rows_.s0 + g;
    const int tg = t_.ntermtu;
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) {
      e_s7::ti(tg + j) = m.t[static_cast<std::size_t>(j) - 1];
      sum += std::abs(m.t[static_cast<std::size_t>(j) - 1]);
    }
    if (!e_.in.new_form) old_form_nodes(e_, b_, s, m.k, m.m);
    // A negative lumped resistance feeds the waves energy on every pass:
    // they grow without bound, whatever terminates the line.
    for (const double r : {m.rk, m.rm})
      if (r < 0.0)
        refuse(e_, "Mode " + std::to_string(g) + ": its series resistance is " + message_real(r),
               {"ohm per unit length, below 0.", "A negative R gives the waves energy on every",
                "pass, and they grow without bound.", "Please enter R of at least 0."});
    // A surge impedance of 0 or below turns the lumped loss into a gain.
    if (!(m.zc > 0.0))
      refuse(e_, "Mode " + std::to_string(g) + ": its surge impedance is " + message_real(m.zc) + " ohm,",
             {"not above 0. With it the lumped losses give", "the waves energy on every pass, or leave",
              "the mode no admittance. Please enter a", "surge impedance above 0."});
    // A mode whose surge impedance and lumped loss leave no admittance.
    const double rq = 0.25 * m.rk * h_.length, rmq = 0.25 * m.rm * h_.length;
    if (!(m.zc + rq > 0.0) || !(m.zc + rmq > 0.0)) e_.invalid();
    travel_time(e_, s, g, m.tau, t_);
    e_s7::a0y(s) = 1.0 / (m.zc + rq);
    e_s7::a0a(s) = 0.0;
    for (int j = 1; j <= n; ++j) e_s7::npolet(tg + j) = 0;
    if (sum < 1e-6) builtin_ = true;
    const double hk = (m.zc - rq) / (m.zc + rq), hm = (m.zc - rmq) / (m.zc + rmq);
    e_s7::fk(s, 1) = (hk + 1.0) * 0.5;
    e_s7::fk(s, 2) = (1.0 - hk) * 0.5;
    e_s7::fm(s, 1) = (hm + 1.0) * 0.5;
    e_s7::fm(s, 2) = (1.0 - hm) * 0.5;
    if (g == 1)
      e_s7::shapek(1, rows_.l) = 1.0 - std::exp(h_.tau1 > 1e-10 ? -dt * 1000.0 / h_.tau1 : -dt * 1000.0);
    if (g == n && n > 1)
      e_s7::shapek(2, rows_.l) = h_.tau2 > 1e-10 ? 1.0 - std::exp(-dt * 1000.0 / h_.tau2) : 1.0;
    e_s7::npolea(s) = 0;
    e_s7::npolez(s) = 0;
    t_.ntermtu += n;
    ++t_.nlmodeu;
  }

  void finish() {
    if (builtin_) builtin_transformation(t0_, e_.ncond);
    modal_conductance(rows_.s0, t0_, e_.ncond);
    finish_line(e_, rows_, 0);
  }

 private:
  Entry& e_;
  const Bases& b_;
  Totals& t_;
  kl::BergeronHeader h_;
  std::string header_text_;  // the header record, for its messages
  LineRows rows_;
  int t0_ = 0;  // transformation entries before the line's
  bool builtin_ = false;
};

}  // namespace

void set_up_bergeron(Entry& e, const Bases& b, Totals& t) {
  BergeronSetup line(e, b, t);
  kl::read_bergeron(e.in, line);
  line.finish();
}

}  // namespace kv::line_entry
