// engine/controls/random.cpp: uniform and truncated Gaussian draws.
#include "controls/random.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

// Draws random numbers by advancing an integer seed in place, so equal seeds give equal sequences.
// Gaussian draws are built from uniform ones, and the two run-level functions differ only in who
// holds the seed.
constexpr int kModulus = 2147483647;
constexpr int kMultiplier = 16807;
constexpr int kQ = 127773;  // modulus / multiplier
constexpr int kR = 2836;    // modulus % multiplier

// random_mrun's seed lives for the whole process, across runs.
struct ProcessSeed {
  int seed = 0;
  bool seeded = false;
};
ProcessSeed process_seed;

void draw(int& seed, int kind, double lo, double hi, double limit, double& out) {
  if (kind == 0)
    out = lo + (hi - lo) * ran1(seed);
  else if (kind == 1)
    out = lo + (hi - lo) * 0.5 * (1.0 + gasdev(seed, limit));
}

}  // namespace

int reduce_seed(long long seed) {
  const long long m = (seed < 0 ? -seed : seed) % kModulus;
  return m == 0 ? 1 : static_cast<int>(m);
}

double ran1(int& seed) {
  int s = reduce_seed(seed);
  const int k = s / kQ;
  // Splitting s by kQ keeps the products within int. For s = 127773, k is 1 and the result -2836,
  // which becomes 2147480811.
  s = kMultiplier * (s - k * kQ) - kR * k;
  if (s <= 0) s += kModulus;
  seed = s;
  return s / static_cast<double>(kModulus);
}

void setseed(int& seed) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  const int month = local.tm_mon + 1, day = local.tm_mday;
  seed = ms + 70 * (month + 12 * (day + 31 * (local.tm_hour + 23 * (local.tm_min + 59 * local.tm_sec))));
  // An odd seed is never 0, the value random_mrun2 takes as unset.
  if (seed % 2 == 0) seed -= 1;
}

double gasdev(int& seed, double limit) {
  double l = limit;
  // Written as a negation so that NaN also becomes 1.
  if (!(l >= 1.0)) l = 1.0;
  if (l > 10.0) l = 10.0;
  for (;;) {
    double p = 0.0, q = 0.0, r = 0.0;
    do {
      p = 2.0 * ran1(seed) - 1.0;
      q = 2.0 * ran1(seed) - 1.0;
      // Only points inside the unit circle, centre excluded, keep the logarithm and root valid.
      r = p * p + q * q;
    } while (!(r > 0.0 && r < 1.0));
    const double g = q * std::sqrt(-2.0 * std::log(r) / r);
    // Values beyond the limit are redrawn, not clipped, so the number of seed advances varies.
    if (std::abs(g) <= l) return g / l;
  }
}

void random_mrun(int kind, double lo, double hi, double limit, double& out) {
  if (!process_seed.seeded) {
    setseed(process_seed.seed);
    process_seed.seeded = true;
  }
  draw(process_seed.seed, kind, lo, hi, limit, out);
}

void random_mrun2(int& seed, int kind, double lo, double hi, double limit, double& out) {
  if (seed == 0) setseed(seed);
  draw(seed, kind, lo, hi, limit, out);
}
