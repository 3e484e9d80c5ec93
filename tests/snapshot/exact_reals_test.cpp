// Reals in a snapshot read back as the same double, in every record form,
// and timers that keep a time in a store continue exactly when the stores
// pass through the written text.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/listread.h"
#include "base/text.h"
#include "caseinput/units.h"
#include "components/breakers.h"
#include "components/preinsert.h"
#include "controls/interp_logic.h"
#include "controls/logic.h"
#include "runctl/allocation.h"
#include "snapshot/restart.h"
#include "snapshot/schema.h"
#include "snapshot/snapshot.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/korio.h"
#include "state/ndde.h"
#include "state/rt_config.h"
#include "state/storage.h"
#include "support/block_driver.h"
#include "support/console_io.h"
#include "support/engine_state.h"

namespace {

const kv::snap::ReadFailure kFailure{"READSNP", "KORVA: Error while reading snap file",
                                     "KORVA: Unexpected end of file while reading snapfile"};
constexpr int kUnit = 60;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Doubles that 16 significant digits do not carry (the first is the time of
// step 29000 of 50 us), the ends of the range, subnormals, a negative zero.
const double kHard[] = {
    29000 * 5e-5,
    0.1 + 0.2,
    1.0 / 3.0,
    -2.0 / 3.0 * 1e-100,
    std::numeric_limits<double>::denorm_min(),
    1.2345678901234567e-310,
    std::nextafter(DBL_MIN, 0.0),
    DBL_MIN,
    DBL_MAX,
    -DBL_MAX,
    1e16 + 2.0,
    std::nextafter(0.1, 0.0),
    -0.0,
    0.0,
};
constexpr int kCount = static_cast<int>(std::size(kHard));

// Writes section "t" of a layout of one statement to a file and reads it
// back with the restart's reader.
void through_text(const std::string& statement) {
  const auto schema = kv::snap::parse_schema("section t READSNP \"failed\"\n  " + statement + "\n");
  {
    std::ofstream f("t.txt");
    kv::snap::write_section(schema, "t", f);
  }
  storage::storf.fill(7.0);
  storage::storc.fill({7.0, 7.0});
  ASSERT_TRUE(kv::units().open(kUnit, "t.txt", kv::Units::Mode::old_file));
  kv::snap::read_section(schema, kUnit, "t", kFailure);
  kv::units().close(kUnit);
}

using ExactReals = testsupport::DataModelTest;

TEST_F(ExactReals, EveryRecordFormReadsBackTheSameDouble) {
  testio::TempDir dir;
  ndde::e_ndim[29] = kCount;  // STORF
  ndde::e_ndim[30] = kCount;  // STORC
  allocate_nd();
  const std::string range = "(1.." + std::to_string(kCount) + ")";
  for (const std::string form : {"real", "hreal", "mreal", "free", "cplx"}) {
    SCOPED_TRACE(form);
    for (int k = 1; k <= kCount; ++k) {
      storage::storf(k) = kHard[k - 1];
      storage::storc(k) = {kHard[k - 1], kHard[kCount - k]};
    }
    through_text(form + (form == "cplx" ? " storage::storc" : " storage::storf") + range);
    for (int k = 1; k <= kCount; ++k) {
      const double want = kHard[k - 1];
      if (form == "cplx") {
        EXPECT_TRUE(same_bits(storage::storc(k).real(), want)) << want << ": " << storage::storc(k);
        EXPECT_TRUE(same_bits(storage::storc(k).imag(), kHard[kCount - k]))
            << kHard[kCount - k] << ": " << storage::storc(k);
      } else {
        EXPECT_TRUE(same_bits(storage::storf(k), want)) << want << ": " << storage::storf(k);
      }
    }
  }
  // How they look: 17 digits in 25 columns, a negative zero with its sign.
  for (int k = 1; k <= kCount; ++k) {
    storage::storf(k) = kHard[k - 1];
    storage::storc(k) = {kHard[k - 1], kHard[kCount - k]};
  }
  const auto schema = kv::snap::parse_schema(
      "section t READSNP \"failed\"\n  real storage::storf(1..2)\n  real storage::storf(13..14)\n"
      "  hreal storage::storf(1..1)\n  mreal storage::storf(9..9)\n  cplx storage::storc(2..2)\n");
  std::ostringstream out;
  kv::snap::write_section(schema, "t", out);
  EXPECT_EQ(out.str(),
            "  1.4500000000000002       0.30000000000000004     \n"
            " -0.0000000000000000        0.0000000000000000     \n"
            "   1.4500000000000002    \n"
            " 0.17976931348623157E+309\n"
            " ( 0.30000000000000004     , -0.0000000000000000     )\n");
}

// Files written with 16 digits, before the reals carried 17, read as they did.
TEST_F(ExactReals, EarlierSixteenDigitRecordsStillRead) {
  testio::TempDir dir;
  ndde::e_ndim[29] = 3;
  ndde::e_ndim[30] = 1;
  allocate_nd();
  testio::write_file("t.txt",
                     "   1.450000000000000       0.5000000000000000E-004 -0.3333333333333333E-100\n"
                     " (  1.450000000000000     , -0.2500000000000000E+021)\n");
  const auto schema = kv::snap::parse_schema(
      "section t READSNP \"failed\"\n  real storage::storf(1..3)\n  cplx storage::storc(1..1)\n");
  ASSERT_TRUE(kv::units().open(kUnit, "t.txt", kv::Units::Mode::old_file));
  kv::snap::read_section(schema, kUnit, "t", kFailure);
  kv::units().close(kUnit);
  EXPECT_EQ(storage::storf(1), 1.45);
  EXPECT_EQ(storage::storf(2), 5e-5);
  EXPECT_EQ(storage::storf(3), -0.3333333333333333e-100);
  EXPECT_EQ(storage::storc(1), std::complex<double>(1.45, -0.25e21));
}

// The PARAMETERS block gives the restart its time step and time: the same
// doubles. The time of step 29580 of 50 us is 1.4790000000000001.
TEST_F(ExactReals, ParametersCarryTheRunClockExactly) {
  allocate_nd();
  e_s1::delt = 1e-4 / 3.0;
  e_s1::print = 0.1 + 0.2;
  e_s1::time = 29580 * 5e-5;
  std::string text;
  {
    testsupport::CaptureStdout out;
    korva_writeparm(korio::iout);
    text = out.text();
  }
  auto value = [&](const std::string& key) {
    const std::size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos) << key;
    const std::size_t eq = text.find('=', at), end = text.find('\n', at);
    double x = 0.0;
    EXPECT_EQ(kv::listread::read_values(std::string_view(text).substr(eq + 1, end - eq - 1), &x),
              kv::listread::Status::ok);
    return x;
  };
  EXPECT_TRUE(same_bits(value("TIME_STEP"), e_s1::delt)) << text;
  EXPECT_TRUE(same_bits(value("PRINT_STEP"), e_s1::print)) << text;
  EXPECT_TRUE(same_bits(value("SNAP_TIME"), e_s1::time)) << text;
  EXPECT_NE(text.find(" SNAP_TIME      =   1.4790000000000001     \n"), std::string::npos) << text;
}

// A timer keeps a time (or the time left) in a real store and compares it
// with the step's time. Split after any step, its stores written and read
// back as a snapshot carries them, it goes on as the run that never stopped.
// Every on and off time here is a whole number of 50 us steps, so every
// comparison is decided in the last bits of the stored time.
struct Timer {
  const char* name;
  std::function<int()> call;  // one call of the dynamics pass, its outputs as one integer
};

void PrintTo(const Timer& t, std::ostream* os) { *os << t.name; }

constexpr double kDt = 50e-6;
constexpr int kSteps = 400;

// A square wave of whole steps: on for `on` of every `period` steps.
double square(int on, int period) { return ctrl::iii % period < on ? 1.0 : 0.0; }

const Timer kTimers[] = {
    {"korva_tbreak", [] {
       int out = 0;
       korva_tbreak(0.0023, 0.0041, 1, out);
       return out;
     }},
    {"tbreak1", [] {
       int out = 0;
       tbreak1(0.0041, 0.0029, 1, out);
       return out;
     }},
    {"korva_tfault", [] {
       int out = 0;
       korva_tfault(0.0017, 0.0041, 1, out);
       return out;
     }},
    {"itimr1", [] { return itimr1(static_cast<int>(square(45, 61)), 0.0013); }},
    {"korva_xttrans", [] {
       kv::InterpSignal out;
       korva_xttrans(0, 0.0013, 0.0013, {square(31, 53), 0.0}, out);
       return static_cast<int>(out.value) + 2 * (out.time != 0.0);
     }},
    {"korva_xondlay", [] {
       kv::InterpSignal out;
       korva_xondlay(0, 0.0023, {square(47, 67), 0.0}, out);
       return static_cast<int>(out.value);
     }},
    {"preinsert33", [] {
       int m[3] = {}, r[3] = {};
       preinsert33(static_cast<int>(square(23, 67)), 1, 0.0013, 0.0017, 0.0021, 0.0003, 0.0009,
                   0.0011, 0.0007, 0.0, 0.0, 0.0, m[0], m[1], m[2], r[0], r[1], r[2]);
       return m[0] + 2 * m[1] + 4 * m[2] + 8 * r[0] + 16 * r[1] + 32 * r[2];
     }},
};

class TimerThroughTheText : public ::testing::TestWithParam<Timer> {};

// The stores written as a snapshot writes them, cleared, and read back.
void stores_through_text() {
  {
    std::ofstream f("stores.txt");
    kv::snap::write_section(kv::snap::snapshot_schema(), "stores", f);
  }
  e_s2::stor.clear();
  storage::storl.clear();
  storage::stori.clear();
  storage::storf.clear();
  storage::storc.clear();
  ASSERT_TRUE(kv::units().open(kUnit, "stores.txt", kv::Units::Mode::old_file));
  kv::snap::read_section(kUnit, "stores", kFailure);
  kv::units().close(kUnit);
}

TEST_P(TimerThroughTheText, ContinuesExactlyFromAnySplit) {
  testio::TempDir dir;
  const Timer& timer = GetParam();
  const testsupport::StoreSizes sizes{.stor = 8, .storl = 4, .stori = 8, .storf = 8, .storc = 1,
                                      .rtcl = 1, .rtci = 1, .rtcf = 1, .rtcc = 1};
  std::vector<int> straight(kSteps + 1, -1);
  {
    testsupport::BlockDriver drv(kDt, sizes);
    drv.dsdyn = [&] { straight[static_cast<std::size_t>(ctrl::iii)] = timer.call(); };
    drv.new_run(kSteps);
    drv.finish();
  }
  int changes = 0;
  for (std::size_t k = 1; k < straight.size(); ++k) changes += straight[k] != straight[k - 1];
  ASSERT_GE(changes, 4) << "the timer should act several times";

  int departed = 0;
  for (int split = 1; split < kSteps; ++split) {
    std::vector<int> restarted(kSteps + 1, -1);
    testsupport::BlockDriver drv(kDt, sizes);
    drv.dsdyn = [&] { restarted[static_cast<std::size_t>(ctrl::iii)] = timer.call(); };
    drv.new_run(kSteps);
    for (int k = 0; k <= split; ++k) drv.step();
    stores_through_text();
    drv.snapshot_run(kSteps - split);
    drv.finish();
    for (int k = split + 1; k <= kSteps; ++k)
      if (restarted[static_cast<std::size_t>(k)] != straight[static_cast<std::size_t>(k)]) {
        ADD_FAILURE() << "split after step " << split << ": step " << k << " gives "
                      << restarted[static_cast<std::size_t>(k)] << ", the straight run "
                      << straight[static_cast<std::size_t>(k)];
        ++departed;
        break;
      }
    if (departed >= 3) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Timers, TimerThroughTheText, ::testing::ValuesIn(kTimers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
