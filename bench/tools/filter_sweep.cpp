// filter_sweep: transfer functions whose cut-off moves during a run, against
// a quadruple-precision simulation of the companion form with the same
// moving coefficients (the meaning of the state). A tool run by hand; it
// uses only the blocks' calls, so it builds against any build of the
// engine:
//
//   filter_sweep FIRST COUNT [STEPS]  random designs FIRST .. FIRST+COUNT-1
//   filter_sweep order8 FIRST COUNT   order 8 over 7, a triangle every step
//   filter_sweep order10 FIRST COUNT  order 10 over 9: hops, held, one move
//
// Random designs: order 1 to 10 with fewer zeros, poles and zeros spread
// over up to four decades (real, or pairs of damping 0.02 to 1), step 1 to
// 100 us, wc dt 1e-8 to 1e-2, input form 0 or 1, input 1 + sin(2 pi f t)
// with f within the poles' spread; each under three cut-off patterns: a
// triangle in log between wc and 0.6 wc (8 cycles, a redesign at every step
// or every few), hops between wc and 1.7 wc every 1000 steps, and one move
// by 0.024 % (at least 2e-6). One line per run: the case, the redesigns,
// ok / refused (the block stopped the run) / nonfinite, the largest
// departure from the reference over the reference's largest value, that
// value, and a checksum of the outputs' bits (to compare two builds). Each
// run is a child process, so that a refusal ends it alone; its output (a
// refusal's message) is dropped unless SHOW is set.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controls/filters.h"
#include "runctl/allocation.h"
#include "runctl/runloop.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/ndde.h"
#include "state/storage.h"
#include "support/quad_companion.h"

namespace {

constexpr double kPi = 3.141592653589793;

using testsupport::QuadCompanion;

struct Rng {
  std::uint64_t s;
  double uniform() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
  }
};

// Ascending real coefficients of prod (S - r_i).
void expand(const std::vector<std::complex<double>>& r, double* c) {
  std::complex<double> w[11] = {};
  w[0] = 1.0;
  int degree = 0;
  for (const auto& root : r) {
    for (int j = degree + 1; j >= 1; --j) w[j] = w[j - 1] - root * w[j];
    w[0] = -root * w[0];
    ++degree;
  }
  for (int j = 0; j < 11; ++j) c[j] = j <= degree ? w[j].real() : 0.0;
}

// `count` roots spread over `spread` decades about 1: real, or pairs of
// damping 0.02 to 1; in the left half plane when `stable`, else 30 % not.
std::vector<std::complex<double>> roots(Rng& g, int count, double spread, bool stable) {
  std::vector<std::complex<double>> r;
  while (static_cast<int>(r.size()) < count) {
    const double rho = std::pow(10.0, spread * (g.uniform() - 0.5));
    const double sign = stable || g.uniform() < 0.7 ? -1.0 : 1.0;
    if (count - static_cast<int>(r.size()) >= 2 && g.uniform() < 0.6) {
      const double zeta = std::pow(10.0, -1.7 * g.uniform());
      const std::complex<double> p(sign * zeta * rho, rho * std::sqrt(1 - zeta * zeta));
      r.push_back(p);
      r.push_back(std::conj(p));
    } else {
      r.emplace_back(sign * rho, 0.0);
    }
  }
  return r;
}

struct Result {
  int status;  // 0 ok, 2 nonfinite
  int redesigns;
  double worst, scale;
  std::uint64_t checksum;  // of every output's bits, to compare builds
};

// tfnn35 of the design under the cut-off wc(step) and the input
// 1 + sin(2 pi f t), against the quadruple-precision companion form.
Result run(int n, const double* dnum, const double* dden, int form, double dt, int steps, double f,
           const std::function<double(int)>& wc_at) {
  ndde::e_ndim[10] = 200;
  ndde::e_ndim[29] = 200;
  allocate_nd();
  e_s2::stor.clear();
  storage::storf.clear();
  ctrl::ddelt = e_s1::delt = dt;
  QuadCompanion reference;
  const double x0[10] = {};
  double slot = 0.0, worst = 0.0, scale = 0.0;
  int redesigns = 0;
  bool finite = true;
  std::uint64_t checksum = 14695981039346656037ull;
  for (int k = 0; k <= steps; ++k) {
    ctrl::iii = k;
    e_s1::timezero = e_s1::firststep = k == 0;
    e_s1::laststep = k == steps;
    e_s1::time = k * dt;
    korva_resetdsd();
    const double wc = wc_at(k);
    const double x = 1.0 + std::sin(2 * kPi * f * e_s1::time);
    double y = 0.0;
    tfnn35(n, dnum, dden, x0, form, wc, x, y);
    if (k == 0 || std::fabs(wc - slot) > 1e-6) {
      slot = wc;
      ++redesigns;
      double num[11], den[11];
      std::copy(dnum, dnum + 11, num);
      std::copy(dden, dden + 11, den);
      cscaln(n, wc, 1, num, den);
      reference.design(n, num, den, dt);
    }
    const double want = reference.step(x, form);
    finite = finite && std::isfinite(y);
    std::uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    checksum = (checksum ^ bits) * 1099511628211ull;
    scale = std::max(scale, std::fabs(want));
    worst = std::max(worst, std::fabs(y - want));
  }
  return {finite ? 0 : 2, redesigns, worst, scale, checksum};
}

// One run in a child process; one line.
void report(const std::string& label, const std::function<Result()>& body) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (std::getenv("SHOW") == nullptr && freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
    const Result r = body();
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Result r{};
  const bool got = read(fds[0], &r, sizeof r) == sizeof r;
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  const char* status = !got ? "refused" : r.status == 2 ? "nonfinite" : "ok";
  std::printf("%s %6d %-9s %9.3e %9.3e %016llx\n", label.c_str(), got ? r.redesigns : 0, status,
              got && r.scale > 0 ? r.worst / r.scale : 0.0, got ? r.scale : 0.0,
              static_cast<unsigned long long>(got ? r.checksum : 0));
  std::fflush(stdout);
}

std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* format, ...) {
  char buffer[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

void sweep(std::uint64_t first, int count, int steps) {
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    Rng g{seed * 7919 + 17};
    const int n = 1 + static_cast<int>(g.uniform() * 10);
    const int m = static_cast<int>(g.uniform() * n);
    const double spread = 4.0 * g.uniform();
    const double dt = std::pow(10.0, -6.0 + 2.0 * g.uniform());
    const double wc = std::pow(10.0, -8.0 + 6.0 * g.uniform()) / dt;
    const int form = g.uniform() < 0.5 ? 0 : 1;
    double num[11], den[11];
    expand(roots(g, n, spread, true), den);
    expand(roots(g, m, spread, false), num);
    // Gain 1 at S = j.
    std::complex<double> hn = 0.0, hd = 0.0, s = 1.0;
    for (int k = 0; k <= n; ++k) {
      hn += num[k] * s;
      hd += den[k] * s;
      s *= std::complex<double>(0.0, 1.0);
    }
    const double gain = std::abs(hd / hn);
    for (double& c : num) c *= gain;
    const double f = wc * std::pow(10.0, spread * (g.uniform() - 0.5)) / (2 * kPi);
    const std::function<double(int)> patterns[3] = {
        [&](int k) {
          const double x = std::fmod(8.0 * k / steps, 1.0);
          return wc * std::pow(0.6, x < 0.5 ? 2 * x : 2 - 2 * x);
        },
        [&](int k) { return (k / 1000) % 2 == 0 ? wc : 1.7 * wc; },
        [&](int k) { return k < steps / 3 ? wc : wc + std::max(2.4e-4 * wc, 2e-6); }};
    for (int p = 0; p < 3; ++p)
      report(text("%4llu %2d %d %4.2f %8.2e %8.2e %d %d", static_cast<unsigned long long>(seed),
                  n, m, spread, dt, wc * dt, form, p),
             [&] { return run(n, num, den, form, dt, steps, f, patterns[p]); });
  }
}

// Order 8 over 7, poles spread over 2.5 to 3.5 decades, DC gain -1.37; the
// cut-off along a triangle in log between 0.0140 and 0.00828 rad/s, 16
// cycles over 0.04 .. 0.72 s, step 20 us, form 1, input
// 1 + sin(2 pi 0.01714 t), to 0.8 s.
void order8(std::uint64_t first, int count) {
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    Rng g{seed * 104729 + 3};
    double num[11] = {}, den[11] = {};
    const double spread = 2.5 + g.uniform();
    expand(roots(g, 8, spread, true), den);
    expand(roots(g, 7, spread, false), num);
    const double k = -1.37 * den[0] / num[0];
    for (double& c : num) c *= k;
    report(text("order8 %4llu %4.2f", static_cast<unsigned long long>(seed), spread), [&] {
      return run(8, num, den, 1, 20e-6, 40000, 0.01714, [](int step) {
        const double t = step * 20e-6;
        if (t <= 0.04 || t >= 0.72) return 0.0140;
        const double x = std::fmod((t - 0.04) / 0.68 * 16.0, 1.0);
        return 0.0140 * std::pow(0.00828 / 0.0140, x < 0.5 ? 2 * x : 2 - 2 * x);
      });
    });
  }
}

// Order 10 over 9, poles spread over 2.5 to 3.5 decades, DC gain 1; step
// 10 us, form 1, input 1 + sin(2 pi 50 t): the cut-off hopping between
// 12.15 and 1.35 rad/s every 1000 steps (33 redesigns), held at 4.09, and
// moved there once by 0.024 %.
void order10(std::uint64_t first, int count) {
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    Rng g{seed * 15485863 + 11};
    double num[11] = {}, den[11] = {};
    const double spread = 2.5 + g.uniform();
    expand(roots(g, 10, spread, true), den);
    expand(roots(g, 9, spread, false), num);
    const double k = den[0] / num[0];
    for (double& c : num) c *= k;
    const auto label = [&](const char* what) {
      return text("order10 %4llu %4.2f %s", static_cast<unsigned long long>(seed), spread, what);
    };
    report(label("hops"), [&] {
      return run(10, num, den, 1, 1e-5, 33000, 50.0,
                 [](int s) { return (s / 1000) % 2 == 0 ? 12.15 : 1.35; });
    });
    report(label("held"),
           [&] { return run(10, num, den, 1, 1e-5, 40000, 50.0, [](int) { return 4.09; }); });
    report(label("move"), [&] {
      return run(10, num, den, 1, 1e-5, 40000, 50.0,
                 [](int s) { return s < 20000 ? 4.09 : 4.09 * 1.00024; });
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: filter_sweep FIRST COUNT [STEPS]\n"
                         "       filter_sweep order8 FIRST COUNT\n"
                         "       filter_sweep order10 FIRST COUNT\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "order8" || mode == "order10") {
    const std::uint64_t first = std::strtoull(argv[2], nullptr, 10);
    const int count = argc > 3 ? std::atoi(argv[3]) : 1;
    (mode == "order8" ? order8 : order10)(first, count);
    return 0;
  }
  sweep(std::strtoull(argv[1], nullptr, 10), std::atoi(argv[2]),
        argc > 3 ? std::atoi(argv[3]) : 20000);
  return 0;
}
