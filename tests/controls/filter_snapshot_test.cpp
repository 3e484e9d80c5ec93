// A transfer function through a snapshot file: the small RC case with a
// transfer function of order 10 beside it (tfnn35, or tfdn10 called
// directly, which keeps no design of its own), stepped in the cascade
// form, its characteristic frequency moving at every step; snapshot at
// 15 ms of a 30 ms run. The restart continues the run to the bit; a file
// whose layout mark says 0, or whose mark is gone, holds a step in another
// form than the companion form that mark means, and is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "controls/filters.h"
#include "controls/stiff_design.h"
#include "snapshot/snapshot_run_fixture.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/snpdat.h"
#include "state/storage.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kSteps = 600, kSplit = 300;  // 50 us steps, split at 15 ms

const double kZero[10] = {};

class FilterSnapshot : public snaptest::SnapshotRun {
 protected:
  void SetUp() override {
    SnapshotRun::SetUp();
    extra_dyn = [this] {
      const double t = e_s1::time;
      double out = 0.0;
      const double wc = 10.0 + 20.0 * t, x = 1.0 + std::sin(kTwoPi * 50.0 * t);
      if (direct) {
        double num[11], den[11];
        std::copy(kNum10, kNum10 + 11, num);
        std::copy(kDen10, kDen10 + 11, den);
        cscaln(10, wc, 1, num, den);
        tfdn10(10, num, den, kZero, 1, 1, x, out);
      } else {
        tfnn35(10, kNum10, kDen10, kZero, 1, wc, x, out);
      }
      y[static_cast<std::size_t>(ctrl::iii)] = out;
      mark = storage::storf(10);  // phi(10, 1)
    };
  }
  void TearDown() override {
    snpdat::layout = snpdat::layout_now;
    SnapshotRun::TearDown();
  }

  // Room for the block's stores.
  void prepare() { walk_as_pages(" STOR = 56\n STORF = 122\n"); }

  std::string console_run(const std::string& dialog) {
    y.assign(kSteps + 1, 0.0);
    prepare();
    testio::Console console(dialog);
    korva(false, false);
    return console.out();
  }

  // The straight run, writing snapF.snp at 15 ms.
  std::vector<double> straight() {
    const std::string out = console_run("0\n1\n0.015\nsnapF\nsmall.map\n1\n0\n0\n");
    EXPECT_NE(out.find("Snapshot: Time:"), std::string::npos) << out;
    return y;
  }

  static constexpr const char* kRestart = "1\n0\n0\n1\n0\n0\nsnapF\n0.015\n";

  // snapF.snp with the layout record replaced by `record` (none: no lines).
  static void replace_mark(const std::vector<std::string>& record) {
    replace_layout_record("snapF.snp", record);
  }

  std::vector<double> y;
  double mark = 0.0;
  bool direct = false;  // tfdn10 called directly, else tfnn35
};

TEST_F(FilterSnapshot, RestartContinuesTheRunToTheBitAndAMismatchedMarkIsRefused) {
  for (const bool tfdn10_directly : {false, true}) {
    direct = tfdn10_directly;
    const std::string block = direct ? "TFDN10" : "TFNN35";
    SCOPED_TRACE(block);
    testio::TempDir dir;
    testsupport::reset_data_model();
    const std::vector<double> f = straight();
    ASSERT_TRUE(mark == 0.0 && std::signbit(mark)) << "not in the cascade form";

    testsupport::reset_data_model();
    const std::string out = console_run(kRestart);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    for (int k = kSplit + 1; k <= kSteps; ++k)
      ASSERT_EQ(y[static_cast<std::size_t>(k)], f[static_cast<std::size_t>(k)]) << "step " << k;

    // Of tfdn10 called directly only the negative zero that marks the
    // cascade form tells the stored step from a companion form's.
    const std::string snapshot = testsupport::read_file("snapF.snp");
    const struct {
      const char* what;
      std::vector<std::string> record;
    } damaged[] = {{"mark 0", {" !*** Layout of the stored values", "           0  / Layout"}},
                   {"no mark", {}}};
    for (const auto& d : damaged) {
      SCOPED_TRACE(d.what);
      testio::write_file("snapF.snp", snapshot);
      replace_mark(d.record);
      const std::string log = testsupport::make_temp_dir() + "log.txt";
      EXPECT_EXIT(
          {
            testsupport::reset_data_model();
            prepare();
            fixture_runs::run_logged(kRestart, log);
          },
          ::testing::ExitedWithCode(1), "");
      const std::string text = testsupport::read_file(log);
      EXPECT_NE(text.find(" ***ERROR** The stored step of the transfer function of order 10 is not in "
                          "the companion\n"
                          " ***ERROR** form that a snapshot of layout 0 holds: the snapshot's layout "
                          "mark does not\n"
                          " ***ERROR** match its stored values. Run the case again from time zero.\n"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("ERROR: Abnormal termination of KORVA by " + block), std::string::npos) << text;
    }
  }
}

}  // namespace
