// Ideal-transformer matrix and N-winding transformers, from argument
// vectors and from an N-winding data file.
#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "machines/dense_matrix.h"
#include "runctl/quit.h"
#include "state/e_warn.h"
#include "state/fnames.h"
#include "state/rt_config.h"
#include "transformers/configured.h"
#include "transformers/transformers.h"

namespace {

// Turns the pair leakages of an n-winding transformer into inverse inductances, or takes an
// inductance matrix from a data file, and hands R and L to the former through rt_config::tfdata.
// Both configuration routines check their arguments first, fill tfdata with put_rows and only then
// call korva_settfparm, which reads it. The file route also borrows fnames::filename and
// fnames::section, shared state that it puts back once the file is closed. A file that cannot be
// read ends the run.
constexpr double kTwoPi = 6.283185307179586;
namespace lr = kv::listread;

[[noreturn]] void bad_leakage(const std::string& routine) {
  kv::component_error(routine, {"Unrealistic Transformer Leakage Value."});
}

// Lower triangle of an n x n column-major matrix g into the L places of
// rt_config::tfdata, with the winding resistances r[0..n-1].
void put_rows(int n, const std::vector<double>& g, const std::vector<double>& r) {
  // Column i takes winding i's row, with R in the odd places and L in the even ones: for i = 3, j
  // = 2 they are tfdata(3, 3) and tfdata(4, 3). g is read at (j, i), its upper half, so it must be
  // symmetric.
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) {
      rt_config::tfdata(2 * j - 1, i) = 0.0;
      rt_config::tfdata(2 * j, i) = g[static_cast<std::size_t>((j - 1) + (i - 1) * n)];
    }
    // Has to follow the inner loop, whose last pass puts 0 in this same place. Resistances between
    // different windings stay 0.
    rt_config::tfdata(2 * i - 1, i) = r[static_cast<std::size_t>(i - 1)];
  }
}

// The N-winding data file on the top unit.
class WindingFile {
 public:
  explicit WindingFile(std::string name) : name_(std::move(name)) {}

  // Skips comment and blank lines up to the next value.
  void skip_comments() {
    for (;;) {
      std::string line;
      if (kv::units().read(fnames::iunit, line) != kv::Units::Read::ok) fail();
      const std::string w = korva_firstwrd(line);
      // C marks a comment only in the first column, while ! and / count at the start of the first
      // word, so they may be indented.
      if ((!line.empty() && (line[0] == 'C' || line[0] == 'c')) || w.empty() || w[0] == '!' ||
          w[0] == '/')
        continue;
      fnames::dumlin = kv::pad(line, 72);
      // The line just read already holds data, so the unit steps back one record for the next read
      // to get it again.
      kv::units().backspace(fnames::iunit);
      return;
    }
  }

  // One list from the next record(s); an end of file or a value that is not
  // a finite number ends the run with the file's message.
  template <class... T>
  void read(T*... targets) {
    const std::array<lr::Target, sizeof...(T)> t{lr::Target(targets)...};
    read_span(t);
  }
  void read_span(std::span<const lr::Target> t) {
    // A new source for each list, so last never holds a record of an earlier list and fail quotes
    // the one where this read stopped.
    Records src;
    const lr::Status s = lr::read_list(src, t);
    if (s == lr::Status::error) fail(src.last);
    if (s != lr::Status::ok) fail();
  }

  // The line is the one that holds the value that could not be read.
  [[noreturn]] void fail(const std::string& line = {}) const {
    const int id1 = e_warn::comp_id1, id2 = e_warn::comp_id2;
    // The fourth argument follows the number of texts sent: 2 or 3 with the first, 0 with a middle
    // one, -1 with the last.
    korva_message(id1, id2, 2, line.empty() ? 2 : 3, "Unexpected error in reading file ");
    if (line.empty()) {
      korva_message(id1, id2, 2, -1, name_.substr(0, 72));
    } else {
      korva_message(id1, id2, 2, 0, name_.substr(0, 72));
      korva_message(id1, id2, 2, -1, "Offending line: " + kv::rtrim(line));
    }
    korva_quit("N_WDG_TF_CFG", 0);
  }

 private:
  // The records of the file, the one read last kept.
  struct Records final : lr::RecordSource {
    bool next_record(std::string& line) override {
      if (!kv::units().next_record(line)) return false;
      last = line;
      return true;
    }
    std::string last;
  };

  std::string name_;
};

}  // namespace

// xl holds per-unit leakages packed by the higher winding: X12, X13, X23, X14 and so on. y becomes
// a symmetric column-major matrix of inverse inductances. Its rows, weighted by the voltages, sum
// to 0, so it has no magnetising path and cannot be inverted to an L matrix.
void idealymatrix(int n, double f, double s, const double* xl, const double* v, double* y,
                  const std::string& routine) {
  const int m = n - 1;
  const auto x = [xl](int i, int j) {  // X(i, j), i < j
    return xl[(j - 1) * (j - 2) / 2 + i - 1];
  };
  // Tested as "not above 0" so that a NaN is refused along with zero and negative values.
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i)
      if (!(x(i, j) > 0.0)) bad_leakage(routine);

  // Winding n is the reference: the leakage matrix of the others against it.
  std::vector<double> z(static_cast<std::size_t>(m > 0 ? m * m : 1), 0.0);
  const auto zz = [&z, m](int i, int j) -> double& {
    return z[static_cast<std::size_t>((i - 1) + (j - 1) * m)];
  };
  // With n = 3 and all leakages 0.1, the diagonal is 0.1 and the other entries are (0.1 + 0.1 -
  // 0.1) / 2 = 0.05.
  for (int i = 1; i <= m; ++i) {
    zz(i, i) = x(i, n);
    for (int j = 1; j < i; ++j) zz(i, j) = zz(j, i) = (x(i, n) + x(j, n) - x(j, i)) * 0.5;
  }
  // Z is symmetric, so its in-place inverse is the one of its transpose.
  std::vector<int> lp(static_cast<std::size_t>(m > 0 ? m : 1)), mp(lp.size());
  double det = 1.0;
  minv(z.data(), static_cast<int>(z.size()), m, det, lp.data(), mp.data());
  // Positive leakages can still give a singular matrix: X12 = 0.4 with X13 = X23 = 0.1 puts 0.1 on
  // the diagonal and -0.1 beside it.
  if (det == 0.0) bad_leakage(routine);

  const auto yy = [y, n](int i, int j) -> double& {
    return y[static_cast<std::size_t>((i - 1) + (j - 1) * n)];
  };
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) yy(i, j) = 0.0;
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= m; ++i) yy(i, j) = zz(i, j);
  // Winding n's row and column follow from each row summing to 0 before scaling. For n = 2 and X12
  // = 0.1 the inverse is 10, and y becomes 10, -10, -10, 10.
  for (int i = 1; i <= m; ++i) {
    double sum = 0.0;
    for (int l = 1; l <= m; ++l) sum += zz(l, i);
    yy(n, i) = yy(i, n) = -sum;
    yy(n, n) -= yy(n, i);
  }
  const double scale = kTwoPi * f * s;
  // Only the lower half is scaled and then mirrored, so no entry is scaled twice.
  for (int i = 1; i <= n; ++i) {
    yy(i, i) = yy(i, i) * scale / (v[i - 1] * v[i - 1]);
    for (int j = 1; j < i; ++j) {
      yy(i, j) = yy(i, j) * scale / (v[i - 1] * v[j - 1]);
      yy(j, i) = yy(i, j);
    }
  }
}

void e_tfnw1_cfg(int k, int n, double s, double f, const double* xl, const double* p,
                 const double* v, double /*im*/) {
  kv::transformers::check_transformer(k, n, false, "TF_NWDG");
  kv::ErrorReport rep("TF_NWDG");
  if (s < 1e-32) rep.fail("Unrealistic Transformer MVA Rating.");
  for (int i = 0; i < n; ++i)
    if (v[i] < 1e-32) {
      rep.fail("Unrealistic Transformer Voltage Rating.");
      break;
    }
  for (int i = 0; i < n * (n - 1) / 2; ++i)
    if (xl[i] < 1e-32) {
      rep.fail("Unrealistic Transformer Leakage Value.");
      break;
    }
  if (!(f > 0.0)) rep.fail("Unrealistic Transformer Frequency.");
  // Must come before the divisions by v[i] and s below.
  rep.stop_if_failed();

  std::vector<double> r(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    const double cur = s / v[i];
    // p is per unit on s, so this equals p * v * v / s: s = 100, v = 10 and p = 0.01 give 0.01. A
    // loss of 0 or less leaves the resistance at 0.
    if (p[i] > 0.0) r[static_cast<std::size_t>(i)] = p[i] * s / (cur * cur);
  }
  std::vector<double> g(static_cast<std::size_t>(n * n));
  idealymatrix(n, f, s, xl, v, g.data(), "TF_NWDG");
  put_rows(n, g, r);
  korva_settfparm(k, 1);
}

void n_wdg_tf_cfg(int k1, int k2, int k3, int type, int n, double f, double s, const double* v,
                  const std::string& file) {
  const std::string routine = "N_WDG_TF_CFG";
  kv::ErrorReport rep(routine);
  if (type != 1 && type != 2) rep.fail("Unexpected transformer type");
  if (n <= 1) rep.fail("Number of windings should be more than 1");
  // Only type 1 has per-unit data that f, s and v convert. Type 2 uses its L and R values as they
  // are read.
  if (type == 1) {
    if (s < 1e-6) rep.fail("Unrealistically low rated MVA specified");
    double vmin = n > 0 ? v[0] : 0.0;
    for (int i = 1; i < n; ++i) vmin = v[i] < vmin ? v[i] : vmin;
    if (n > 0 && vmin < 1e-6) rep.fail("Unrealistically low rated voltage specified in the input vector");
    if (f < 1e-6) rep.fail("Unrealistically low rated frequency specified");
  }
  rep.stop_if_failed();
  // A 0 in k2 or k3 means no further transformer, but k1 is checked even when it is 0.
  for (const int k : {k1, k2, k3})
    if (k != 0 || k == k1) kv::transformers::check_transformer(k, n, false, routine);

  const std::string saved_name = fnames::filename;
  const std::string saved_section = fnames::section;
  fnames::filename = kv::rtrim(file.substr(0, 72));
  korva_openfile();
  WindingFile in(fnames::filename);
  in.skip_comments();

  const auto nn = static_cast<std::size_t>(n);
  std::vector<double> xl(nn * (nn - 1) / 2, 0.0), l(nn * nn, 0.0), r(nn, 0.0);
  if (type == 1) {
    // The file runs X12, X13, X14, X23, while xl is packed by the higher winding: for n = 4 the
    // values go to places 0, 1, 3, 2, 4, 5.
    for (int i = 1; i < n; ++i)
      for (int j = i + 1; j <= n; ++j) in.read(&xl[static_cast<std::size_t>((j - 1) * (j - 2) / 2 + i - 1)]);
  } else {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) {
        double x = 0.0;
        in.read(&x);
        l[static_cast<std::size_t>((i - 1) + (j - 1) * n)] = x;
        l[static_cast<std::size_t>((j - 1) + (i - 1) * n)] = x;
      }
  }
  in.skip_comments();
  int flag = 0;
  in.read(&flag);
  if (flag != 0) {
    std::vector<double> row(nn);
    // Row i of the resistance triangle is read with all its i values, but only the last, the
    // diagonal one, is kept.
    for (int i = 1; i <= n; ++i) {
      std::vector<lr::Target> t;
      for (int j = 0; j < i; ++j) t.emplace_back(&row[static_cast<std::size_t>(j)]);
      in.read_span(t);
      r[static_cast<std::size_t>(i - 1)] = row[static_cast<std::size_t>(i - 1)];
    }
  }
  korva_closefile();
  fnames::filename = saved_name;
  fnames::section = saved_section;

  rt_config::tfdata.clear();
  if (type == 1) {
    std::vector<double> g(nn * nn);
    idealymatrix(n, f, s, xl.data(), v, g.data(), routine);
    for (int i = 0; i < n; ++i) r[static_cast<std::size_t>(i)] *= v[i] * v[i] / s;
    put_rows(n, g, r);
  } else {
    put_rows(n, l, r);
  }
  // korva_settfparm only reads tfdata, so one filling serves all the transformers named. The type
  // is also the form number: 1 for inverse inductances, 2 for inductances.
  for (const int k : {k1, k2, k3})
    if (k != 0 || k == k1) korva_settfparm(k, type);
}
