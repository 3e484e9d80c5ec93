// A snapshot carries the meaning of its stored values, its layout mark. A
// restart from a snapshot of an earlier layout brings the harmonic
// analysers' anti-aliasing filters to this build's meaning on its first
// step (the input vector with its design's h / A6), keeping the cut-off of
// the component slot at which that build read the harmonics, and continues
// the run as it went on; a filter whose design the stored values do not
// tell is refused, and so is a mark this build does not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "controls/harmonics.h"
#include "machines/dense_matrix.h"
#include "runctl/run.h"
#include "snapshot/schema.h"
#include "snapshot_run_fixture.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/snpdat.h"
#include "state/storage.h"
#include "state/telmav3.h"
#include "support/block_driver.h"
#include "support/console_io.h"
#include "support/engine_state.h"

namespace {

constexpr double kDt = 50e-6;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kSteps = 600, kSplit = 300;  // 30 ms, split at 15 ms

// One call of the analyser: cut-off 6.75 times the frequency it is given,
// which creeps from 50 Hz by `creep` Hz per second.
struct Seen {
  double mag1 = 0.0, phase1 = 0.0, mag5 = 0.0, dc = 0.0;
  int pos = -1;
  bool operator==(const Seen&) const = default;
};

Seen analyse(double creep) {
  double mag[7] = {}, phase[7] = {}, dc = 0.0;
  int pos = 0;
  const double t = e_s1::time;
  const double x = std::cos(kTwoPi * 50.0 * t + 0.3) + 0.1 * std::cos(kTwoPi * 250.0 * t);
  ftn180(1, 0, 7, 1, 50.0, 50.0 + creep * t, x, pos, mag, phase, dc);
  return {mag[0], phase[0], mag[4], dc, pos};
}

// The input vector as the builds before it carried h / A6: the sixth column
// of (I - hC)^-1 alone, for the Butterworth design at half step h.
void earlier_vector(double h, double* column) {
  const double c[6] = {1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641,
                       7.464101615137755, 3.863703305156273};
  double p[36] = {}, pinv[36], work[36];
  int lp[6], mp[6];
  for (int k = 0; k < 6; ++k) p[k * 6 + k] = 1.0;
  for (int k = 0; k < 5; ++k) p[(k + 1) * 6 + k] -= h;
  for (int k = 0; k < 6; ++k) p[k * 6 + 5] += h * c[k];
  matinv(p, pinv, 6, 36, work, lp, mp);
  for (int i = 0; i < 6; ++i) column[i] = pinv[5 * 6 + i];
}

// The design the analyser made at time zero, at 50 Hz.
const double kDesignH = kDt * kTwoPi * 337.5 * 0.5;

// A real as a file of an earlier build holds it: 16 significant digits.
double sixteen_digits(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15E", x);
  return std::strtod(text, nullptr);
}

struct Earlier {
  const char* name;
  double creep;       // Hz per second; 0: the stored cut-off is the design's
  bool without_step;  // the input vector without h / A6
  bool sixteen;       // with 16 digits, as every earlier build wrote reals
};

void PrintTo(const Earlier& e, std::ostream* os) { *os << e.name; }

class EarlierLayout : public ::testing::TestWithParam<Earlier> {
 protected:
  void TearDown() override { snpdat::layout = snpdat::layout_now; }
};

// The stores at the split as the earlier build's snapshot gives them back;
// on the first step after the restart the filter is brought to this build's
// meaning: its design (the straight run's, unchanged since time zero). The
// component slot keeps the last call's cut-off, at which the earlier build
// read the harmonics. The run goes on as one that never stopped with that
// slot: the same results and stores where the file held every real
// exactly, the same to round-off where it held 16 digits of them.
TEST_P(EarlierLayout, IsConvertedAndContinuesTheRun) {
  const Earlier& e = GetParam();
  std::vector<Seen> straight(kSteps + 1), restarted(kSteps + 1);
  std::vector<double> stor, storf;
  {
    testsupport::BlockDriver drv(kDt);
    drv.dsdyn = [&] {
      straight[static_cast<std::size_t>(ctrl::iii)] = analyse(e.creep);
      if (ctrl::iii == kSplit) storage::storf(1) = 6.75 * (50.0 + e.creep * e_s1::time);
    };
    drv.new_run(kSteps);
    drv.finish();
    stor.assign(&e_s2::stor(1), &e_s2::stor(1) + 83);
    storf.assign(&storage::storf(1), &storage::storf(1) + 1);
  }
  testsupport::BlockDriver drv(kDt);
  drv.dsdyn = [&] { restarted[static_cast<std::size_t>(ctrl::iii)] = analyse(e.creep); };
  drv.new_run(kSteps);
  for (int k = 0; k <= kSplit; ++k) drv.step();
  // This build keeps the design's cut-off, time zero's; an earlier build
  // kept the last call's there.
  EXPECT_EQ(storage::storf(1), 337.5);
  storage::storf(1) = 6.75 * (50.0 + e.creep * e_s1::time);
  if (e.without_step) earlier_vector(kDesignH, &e_s2::stor(37));
  if (e.sixteen) {  // the filter's slots and its cut-off (the sampling clock keeps its digits)
    for (int j = 1; j <= 49; ++j) e_s2::stor(j) = sixteen_digits(e_s2::stor(j));
    storage::storf(1) = sixteen_digits(storage::storf(1));
  }
  snpdat::layout = 0;

  const std::vector<double> before(&e_s2::stor(1), &e_s2::stor(1) + 49);
  e_s2::nexc = 0;
  e_s1::timezero = false;
  e_s1::firststep = true;
  pfft49_restored(storage::storf(1));
  if (e.sixteen && e.creep != 0.0) {
    // Designs a few ulps apart fit 16 digits alike: one of them.
    for (int j = 1; j <= 42; ++j)
      EXPECT_NEAR(e_s2::stor(j), stor[static_cast<std::size_t>(j - 1)], 1e-14) << j;
  } else {
    for (int j = 1; j <= 42; ++j) EXPECT_EQ(e_s2::stor(j), stor[static_cast<std::size_t>(j - 1)]) << j;
  }
  std::copy(before.begin(), before.end(), &e_s2::stor(1));

  drv.snapshot_run(kSteps - kSplit);
  drv.finish();
  for (int k = kSplit + 1; k <= kSteps; ++k) {
    const Seen& r = restarted[static_cast<std::size_t>(k)];
    const Seen& f = straight[static_cast<std::size_t>(k)];
    if (!e.sixteen) {
      ASSERT_EQ(r, f) << k;
      continue;
    }
    ASSERT_EQ(r.pos, f.pos) << k;
    ASSERT_NEAR(r.mag1, f.mag1, 1e-12) << k;
    ASSERT_NEAR(r.phase1, f.phase1, 1e-12) << k;
    ASSERT_NEAR(r.mag5, f.mag5, 1e-12) << k;
    ASSERT_NEAR(r.dc, f.dc, 1e-12) << k;
  }
  if (e.sixteen) return;
  for (int j = 1; j <= 83; ++j) EXPECT_EQ(e_s2::stor(j), stor[static_cast<std::size_t>(j - 1)]) << j;
  EXPECT_EQ(storage::storf(1), storf[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, EarlierLayout,
    ::testing::Values(
        Earlier{"vector_with_its_step_and_a_cut_off_moved_since", 2.0, false, true},
        Earlier{"vector_without_its_step_and_the_designs_cut_off", 0.0, true, true},
        Earlier{"vector_without_its_step_and_a_cut_off_moved_since", 2.0, true, true},
        Earlier{"every_real_exact_vector_without_its_step_and_a_cut_off_moved_since", 2.0, true,
                false}),
    [](const auto& info) { return std::string(info.param.name); });

// A filter whose stored design no cut-off gives (its input vector is a
// hundredth off either meaning): the restart ends before the step, with
// what to do.
TEST(EarlierLayoutRefused, AFilterWhoseDesignTheValuesDoNotTell) {
  const std::string log = testsupport::make_temp_dir() + "log.txt";
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(log);
        std::vector<Seen> seen(kSteps + 1);
        testsupport::BlockDriver drv(kDt);
        drv.dsdyn = [&seen] { seen[static_cast<std::size_t>(ctrl::iii)] = analyse(2.0); };
        drv.new_run(kSteps);
        for (int k = 0; k <= kSplit; ++k) drv.step();
        snpdat::layout = 0;
        e_s2::stor(39) *= 1.01;
        drv.snapshot_run(1);
        drv.finish();
      },
      ::testing::ExitedWithCode(1), "");
  const std::string out = testsupport::read_file(log);
  EXPECT_NE(out.find(" ***ERROR** Snapshot written by an earlier build: an on-line frequency scanner's\n"
                     " ***ERROR** anti-aliasing filter (e_s2::stor(1..49)) cannot be restored.\n"
                     " ***ERROR** Run the case again from time zero with this build and take a new snapshot.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by READSNP"), std::string::npos) << out;
}

// Through the files: the small RC case with an analyser beside it, its
// frequency creeping by 2 Hz/s, snapshot at 15 ms of a 30 ms run.
class LayoutMark : public snaptest::SnapshotRun {
 protected:
  void SetUp() override {
    SnapshotRun::SetUp();
    extra_dyn = [this] { seen[static_cast<std::size_t>(ctrl::iii)] = analyse(2.0); };
  }
  void TearDown() override {
    snpdat::layout = snpdat::layout_now;
    SnapshotRun::TearDown();
  }

  // Room for the analyser's stores.
  void prepare() { walk_as_pages(" STOR = 83\n STORF = 1\n"); }

  std::string console_run(const std::string& dialog) {
    prepare();
    testio::Console console(dialog);
    korva(false, false);
    return console.out();
  }

  // The restart in a death test's child: its console goes to file `log`.
  void restart_logged(const std::string& log) {
    testsupport::reset_data_model();
    prepare();
    fixture_runs::run_logged("1\n0\n0\n1\n0\n0\nsnapA\n0.015\n", log);
  }

  // The straight run, writing snapA.snp at 15 ms.
  std::vector<Seen> straight() {
    seen.assign(kSteps + 1, Seen{});
    const std::string out = console_run("0\n1\n0.015\nsnapA\nsmall.map\n1\n0\n0\n");
    EXPECT_NE(out.find("Snapshot: Time:"), std::string::npos) << out;
    return seen;
  }

  // A restart from snapA.snp for 15 ms in this process.
  std::string restart() {
    seen.assign(kSteps + 1, Seen{});
    testsupport::reset_data_model();
    return console_run("1\n0\n0\n1\n0\n0\nsnapA\n0.015\n");
  }

  // snapA.snp with the layout record replaced by `record` (no lines: none).
  static void replace_mark(const std::vector<std::string>& record) {
    replace_layout_record("snapA.snp", record);
  }

  // snapA.snp as a build before the mark would have written it: its
  // analyser's input vector (model-store slots 37..42) without h / A6, and
  // every real with 16 significant digits.
  static void as_an_earlier_build_wrote_it() {
    std::vector<std::string> lines = testio::read_lines("snapA.snp");
    std::size_t k = 0;
    while (k < lines.size() && kv::trim(lines[k]).rfind("!STOR:", 0) != 0) ++k;
    ASSERT_LT(k + 11, lines.size());
    std::vector<double> v;
    for (std::size_t j = k + 1; j <= k + 11; ++j) {
      std::istringstream in(lines[j]);
      for (std::string w; in >> w;) v.push_back(std::strtod(w.c_str(), nullptr));
    }
    ASSERT_EQ(v.size(), 83u);
    earlier_vector(kDesignH, &v[36]);
    const kv::fmt::Items items(v.begin(), v.end());
    std::istringstream records(kv::fmt::format_items(kv::snap::form_format(kv::snap::Form::real), items));
    for (std::size_t j = k + 1; j <= k + 11; ++j) std::getline(records, lines[j]);
    const std::regex real("[-+]?[0-9]+\\.[0-9]*([EeDd][-+]?[0-9]+)?");
    std::string text;
    for (const std::string& l : lines) {
      std::string out;
      auto at = l.cbegin();
      for (std::sregex_iterator m(l.begin(), l.end(), real), none; m != none; ++m) {
        out.append(at, l.cbegin() + m->position());
        char field[40];
        std::snprintf(field, sizeof field, "%.15E", sixteen_digits(std::strtod(m->str().c_str(), nullptr)));
        out += field;
        at = l.cbegin() + m->position() + m->length();
      }
      text += out.append(at, l.cend()) + "\n";
    }
    testio::write_file("snapA.snp", text);
  }

  // R continues F after the split: exactly, or within `tol`.
  void expect_continues(const std::vector<Seen>& f, const std::vector<Seen>& r, double tol = 0.0) {
    for (int k = kSplit + 1; k <= kSteps; ++k) {
      const Seen& a = r[static_cast<std::size_t>(k)];
      const Seen& b = f[static_cast<std::size_t>(k)];
      if (tol == 0.0) {
        ASSERT_EQ(a, b) << k;
        continue;
      }
      ASSERT_EQ(a.pos, b.pos) << k;
      ASSERT_NEAR(a.mag1, b.mag1, tol) << k;
      ASSERT_NEAR(a.phase1, b.phase1, tol) << k;
      ASSERT_NEAR(a.mag5, b.mag5, tol) << k;
      ASSERT_NEAR(a.dc, b.dc, tol) << k;
    }
  }

  std::vector<Seen> seen;
};

TEST_F(LayoutMark, ThisBuildsSnapshotSaysItsLayoutAndRestartsExactly) {
  testio::TempDir dir;
  const std::vector<Seen> f = straight();
  const std::vector<std::string> lines = testio::read_lines("snapA.snp");
  std::size_t k = 0;
  while (k < lines.size() && lines[k] != " MAP_UPDATE:") ++k;
  ASSERT_LT(k + 3, lines.size());
  EXPECT_EQ(lines[k + 2], " !*** Layout of the stored values");
  EXPECT_EQ(lines[k + 3], "           2  / Layout");
  const std::string out = restart();
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_EQ(snpdat::layout, 2);
  expect_continues(f, seen);
}

// A snapshot of layout 1, before the lines' balances: nothing of this case
// changed meaning since, and it restarts exactly.
TEST_F(LayoutMark, ASnapshotOfLayoutOneRestartsExactly) {
  testio::TempDir dir;
  const std::vector<Seen> f = straight();
  replace_mark({" !*** Layout of the stored values", "           1  / Layout"});
  const std::string out = restart();
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_EQ(snpdat::layout, 1);
  expect_continues(f, seen);
}

// A snapshot of a build before the mark: 16 digits and its analyser's
// input vector without h / A6 (the component slot holds the design's
// cut-off, as this build wrote it). The vector is found from the stored
// design, and the run goes on as it did, to round-off.
TEST_F(LayoutMark, ASnapshotOfAnEarlierBuildIsConverted) {
  testio::TempDir dir;
  const std::vector<Seen> f = straight();
  replace_mark({});
  as_an_earlier_build_wrote_it();
  const std::string out = restart();
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_EQ(snpdat::layout, 0);
  expect_continues(f, seen, 1e-12);
}

// Marks next to the three this build reads, on either side.
TEST_F(LayoutMark, AMarkOutsideThoseThisBuildReadsIsRefused) {
  testio::TempDir dir;
  straight();
  for (const char* mark : {"3", "-1"}) {
    SCOPED_TRACE(mark);
    const std::string field = std::string(12 - std::strlen(mark), ' ') + mark;
    replace_mark({" !*** Layout of the stored values", field + "  / Layout"});
    const std::string log = testsupport::make_temp_dir() + "log.txt";
    EXPECT_EXIT(restart_logged(log), ::testing::ExitedWithCode(1), "");
    const std::string out = testsupport::read_file(log);
    EXPECT_NE(out.find(std::string(" ***ERROR** KORVA: Error while reading snap file\n"
                                   " Snapshot layout ") +
                       mark +
                       " is not one this build reads (0 to 2): restart it with the build that "
                       "wrote it\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by READSNP"), std::string::npos) << out;
  }
}

}  // namespace
