// case_b, case_c and case_d, built in release, run from their bundled files
// to the map's finish time of 31 s: a normal end, complete output files, the
// unbalance of the switched loads and, in case_d, the BRK_L2 breakers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>

#include "output_records.h"
#include "support/console_io.h"
#include "support/spawn.h"
#include "variant_bundle.h"

namespace {

namespace fs = std::filesystem;

constexpr double kSwitchings[] = {15.0, 20.0, 29.0};  // the switched loads of every program
// After a switching the generators' controls settle within kSettled; the
// unbalance moves within kChangeWithin (the breakers open at a current zero,
// the analysers take a cycle, the controls follow).
constexpr double kSettled = 0.5, kChangeWithin = 0.15;  // s

// The program's release build, or "" when the fixture test has not built it.
std::string release_program(const std::string& program) {
  const fs::path exe = fs::path(KORVA_RELEASE_BIN_DIR) / program;
  return fs::exists(exe) ? exe.string() : "";
}

// The program on a copy of its bundled files, to the end; its records.
void run_to_the_end(const std::string& exe, const std::string& program, const fs::path& dir,
                    records::Records& rec) {
  variant_bundle::copy(program, dir);
  const auto r = testsupport::run_program(exe, program, {"-startup:alone"},
                                          (dir / (program + ".answers")).string(), dir.string());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* bad : {"Abnormal termination", "Corrupt", "CHKNEXC"}) {
    EXPECT_EQ(r.out.find(bad), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;
  }
  // Six files of 0 to 31 s every 1 ms, every value a number.
  ASSERT_TRUE(rec.read(dir, program));
  ASSERT_EQ(rec.time.size(), 31001u);
  EXPECT_DOUBLE_EQ(rec.time.back(), 31.0);
  for (int c = 1; c <= 54; ++c)
    for (std::size_t k = 0; k < rec.time.size(); ++k)
      ASSERT_TRUE(std::isfinite(rec.ch[c][k])) << "channel " << c << " at " << rec.time[k];
}

// Voltage unbalance, channels 43 to 46 (% of the positive sequence). The
// loads closed from 2.3 s to 15 s form a balanced set: below 1 % from 2.5 s
// to 15 s. Each switching at 15, 20 and 29 s then changes it: a channel's
// level (its mean from 0.5 s after one switching to the next) differs from
// the level before by a factor of 5 at least, and the channel is past the
// middle of the two levels within 0.15 s (a few cycles) of the switching.
// Between switchings it is steady: from 0.5 s after each switching every
// record stays within its level's band, which reaches to the geometric means
// with the neighbouring levels. Records from `skip_from` to `skip_to` take no part
// (case_d's BRK_L2 pair, a small unbalance of its own, and its settling).
void check_unbalance(const records::Records& rec, double skip_from = 0.0, double skip_to = 0.0) {
  auto skipped = [&](std::size_t k) { return rec.time[k] >= skip_from && rec.time[k] < skip_to; };
  auto level_of = [&](int c, double t0, double t1) {
    double sum = 0.0;
    int n = 0;
    for (std::size_t k = rec.at(t0); k < rec.time.size() && rec.time[k] <= t1 + 1e-9; ++k)
      if (!skipped(k)) {
        sum += rec.ch[c][k];
        ++n;
      }
    return sum / n;
  };
  const double bounds[] = {2.5, kSwitchings[0], kSwitchings[1], kSwitchings[2], 31.0};
  for (int c = 43; c <= 46; ++c) {
    for (std::size_t k = rec.at(2.5); k < rec.at(15.0); ++k)
      ASSERT_LT(std::abs(rec.ch[c][k]), 1.0) << "channel " << c << " at " << rec.time[k];

    double level[4];
    for (int i = 0; i < 4; ++i) level[i] = level_of(c, bounds[i] + (i ? kSettled : 0.0), bounds[i + 1]);
    for (int i = 0; i < 3; ++i) {
      const double t = kSwitchings[i], before = level[i], after = level[i + 1];
      SCOPED_TRACE("channel " + std::to_string(c) + ", switching at " + std::to_string(t));
      ASSERT_GT(before, 0.0);
      ASSERT_GT(after, 0.0);
      EXPECT_GE(std::max(before, after) / std::min(before, after), 5.0) << before << " then " << after;
      const double middle = 0.5 * (before + after);
      std::size_t k = rec.at(t);
      while (k < rec.time.size() && (rec.ch[c][k] > middle) != (after > before)) ++k;
      ASSERT_LT(k, rec.time.size());
      EXPECT_LE(rec.time[k] - t, kChangeWithin + 1e-9) << before << " then " << after;
    }
    for (int i = 0; i < 4; ++i) {
      double low = 0.0, high = INFINITY;
      for (int j : {i - 1, i + 1}) {
        if (j < 0 || j > 3) continue;
        const double edge = std::sqrt(level[i] * level[j]);
        if (level[j] < level[i]) low = std::max(low, edge);
        else high = std::min(high, edge);
      }
      const std::size_t end = i < 3 ? rec.at(bounds[i + 1]) : rec.time.size();
      for (std::size_t k = rec.at(bounds[i] + (i ? kSettled : 0.0)); k < end; ++k)
        ASSERT_TRUE(skipped(k) || (rec.ch[c][k] > low && rec.ch[c][k] < high))
            << "channel " << c << " at " << rec.time[k] << ": " << rec.ch[c][k] << " outside " << low
            << " .. " << high << " of the level " << level[i];
    }
  }
}

// First time after t0 at which channel c changes sign, between records.
double zero_after(const records::Records& rec, int c, double t0) {
  for (std::size_t k = rec.at(t0); k + 1 < rec.time.size(); ++k) {
    const double a = rec.ch[c][k], b = rec.ch[c][k + 1];
    if ((a < 0.0) != (b < 0.0)) return rec.time[k] + (rec.time[k + 1] - rec.time[k]) * a / (a - b);
  }
  return NAN;
}

// case_d's two BRK_L2 breakers join phases a and b of load's bus to Load4's
// switched loads, beside Load4's own 0.06 ohm paths to them: closed, they
// raise those loads' currents a little. No channel shows a breaker's
// current or state; load's active power (channel 41, the instantaneous
// three-phase power at its bus) shows the pair. In the balanced state before
// 20.7 s it is flat; closed, the two breakers lift it by 0.002 pu and more.
// The breakers close in the step at 20.7 s, whose solution the record at
// 20.701 s is the first to show; each opens at the first zero of its current
// after 20.85 s, in phase with its bus voltage, which DG1's capacitor
// voltages (channels 1, 2) follow to within a fraction of a millisecond.
void check_brk_l2(const records::Records& rec) {
  constexpr int kP = 41;
  constexpr double kClose = 20.7, kOpen = 20.85, kShown = 5e-4;  // pu
  const double base = rec.mean(kP, 20.6, kClose);
  auto shown = [&](std::size_t k) { return std::abs(rec.ch[kP][k] - base) > kShown; };
  for (std::size_t k = rec.at(20.6); k <= rec.at(kClose); ++k)
    ASSERT_LT(std::abs(rec.ch[kP][k] - base), kShown / 5) << "at " << rec.time[k];

  std::size_t closed = rec.at(kClose);
  while (closed < rec.time.size() && !shown(closed)) ++closed;
  ASSERT_LT(closed, rec.time.size()) << "the breakers never close";
  EXPECT_GT(rec.time[closed], kClose);
  EXPECT_LE(rec.time[closed], kClose + 0.010);

  // Held closed until the first of the two current zeros after the open
  // order, open from the later one on.
  const double za = zero_after(rec, 1, kOpen), zb = zero_after(rec, 2, kOpen);
  ASSERT_TRUE(za < kOpen + 0.011 && zb < kOpen + 0.011) << za << " " << zb;
  for (std::size_t k = closed; rec.time[k] < std::min(za, zb) - 1e-3; ++k)
    ASSERT_TRUE(shown(k)) << "open at " << rec.time[k];
  std::size_t open = rec.at(kOpen);
  for (std::size_t k = open; rec.time[k] <= kOpen + 0.1; ++k)
    if (shown(k)) open = k + 1;
  // Within 3 ms (the record step, the threshold near the current zero, the
  // bus's lag behind DG1's capacitor): opening at the order itself would be
  // 6 ms early here.
  EXPECT_NEAR(rec.time[open], std::max(za, zb), 0.003) << "zeros at " << za << " and " << zb;
  for (std::size_t k = open; rec.time[k] <= 21.0; ++k)
    ASSERT_FALSE(shown(k)) << "closed again at " << rec.time[k];
}

void long_run(const std::string& program) {
  testio::TempDir dir;
  records::Records rec;
  run_to_the_end(release_program(program), program, dir.path(), rec);
  if (testing::Test::HasFatalFailure()) return;
  if (program != "case_d") return check_unbalance(rec);
  check_unbalance(rec, 20.7, 20.85 + kSettled);
  check_brk_l2(rec);
}

#define SKIP_WITHOUT_RELEASE(program)                                          \
  if (release_program(program).empty())                                       \
  GTEST_SKIP() << "no release build of " program " in " KORVA_RELEASE_BIN_DIR \
               ": ctest builds it first (test release_programs, label long); run ctest -L long"

TEST(VariantLongRun, CaseB) {
  SKIP_WITHOUT_RELEASE("case_b");
  long_run("case_b");
}
TEST(VariantLongRun, CaseC) {
  SKIP_WITHOUT_RELEASE("case_c");
  long_run("case_c");
}
TEST(VariantLongRun, CaseD) {
  SKIP_WITHOUT_RELEASE("case_d");
  long_run("case_d");
}

// case_b to `finish` with a snapshot at `snap`, and the restart from that
// snapshot for `records` ms: the restart continues the run within 1e-10 of
// each channel's full scale from its first record on.
void restart_continues(const std::string& finish, const std::string& snap, std::size_t records) {
  testio::TempDir dir;
  variant_bundle::copy("case_b", dir.path());
  variant_bundle::run_for("case_b", dir.path(), finish);
  const std::string exe = release_program("case_b");
  auto run = [&](const std::string& answers) {
    const fs::path file = dir.path() / "answers.txt";
    testio::write_file(file.string(), answers);
    const auto r = testsupport::run_program(exe, "case_b", {"-startup:alone"}, file.string(),
                                            dir.path().string());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  };
  run("0\n1\n" + snap + "\nsnapF\ncase_b.map\n1\n1\ncase_b\n0\n");
  run("1\n0\n0\n1\n1\noutR\n0\nsnapF\n" + std::to_string(records * 1e-3) + "\n");
  records::Records f, r;
  ASSERT_TRUE(f.read(dir.path(), "case_b"));
  ASSERT_TRUE(r.read(dir.path(), "outR"));
  ASSERT_EQ(r.time.size(), records);
  const std::size_t first = f.at(std::stod(snap) + 1e-3);
  ASSERT_EQ(f.time.size(), first + r.time.size());
  for (int c = 1; c <= 54; ++c) {
    double scale = 0.0;
    for (double v : f.ch[c]) scale = std::max(scale, std::abs(v));
    for (std::size_t k = 0; k < r.time.size(); ++k) {
      ASSERT_EQ(r.time[k], f.time[first + k]);
      ASSERT_NEAR(r.ch[c][k], f.ch[c][first + k], 1e-10 * scale) << "channel " << c << " at " << r.time[k];
    }
  }
}

// Across the 15 s switching: the snapshot at 15.005 s has a half step pending.
TEST(VariantLongRun, CaseBRestartAcrossItsSwitching) {
  SKIP_WITHOUT_RELEASE("case_b");
  restart_continues("15.5", "15.005", 495);
}

// Inside the timing of L3's pre-insertion breaker: its order changed at
// step 29000 (1.4500000000000002 s, a time 16 digits do not carry) and its
// delayed contacts act at 1.491 s.
TEST(VariantLongRun, CaseBRestartInsideAPreInsertion) {
  SKIP_WITHOUT_RELEASE("case_b");
  restart_continues("1.6", "1.479", 121);
}

}  // namespace
