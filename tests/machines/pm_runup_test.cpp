// Permanent-magnet machines run up by their shaft: the speed ramped from
// rest (or from 0.01 pu) to 1 pu over 0.6 s into star loads, at steps of
// 1 to 20 us. Their currents rise from nothing as a power of the time and
// their zero sequence with the speed; neither is a runaway of the
// interface, so every run goes to its end, each step as the earlier build
// computed it (checksums of the terminal voltages at every output step;
// where that build's watch ended the run, as it computes it without it),
// their watches' counts two rises or more short of a chain.
#include <cstdint>
#include <cstdio>

#include "machine_cases.h"
#include "machines/interface_watch.h"
#include "machines/pm_machine.h"
#include "state/storage.h"
#include "support/checksum.h"

namespace {

using namespace machine_cases;

enum class Form { data_file, pmmac1, pmmac2 };

class PmRunUps : public MachineCases {
 protected:
  PmRunUps() { fixture = "pm"; }

  // Runs the form up at `step` (s) to `finish` from the speed `from`, into
  // 12.1 ohm a phase (balanced) or 12.1, 24.2 and 48.4 ohm; the checksum.
  std::uint64_t run_up(Form form, double step, double finish, bool balanced, double from) {
    testsupport::reset_data_model();
    testsupport::Checksum sum;
    const auto speed = [from] { return std::min(from + e_s1::time / 0.6, 1.0); };
    probe::hooks.dsdyn_begin = [form] {
      const double m[] = {11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0};
      if (form == Form::pmmac1)
        pmmac1_cfg(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], 12.1, 1000.0, 1.0);
      if (form == Form::pmmac2)
        pmmac2_cfg(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], 1.0, 1000.0, 1.0,
                   0.0, 1.0);
    };
    kv::machines::InterfaceChains most;
    probe::hooks.dsdyn = [form, speed, &most] {
      static const int nodes[3] = {1, 2, 3};
      double te = 0.0;
      const int slot = storage::nstorf + (form == Form::data_file ? 27 : 9);
      if (form == Form::pmmac1) pmmac1_exe(1, 7, 8, 9, 4, 5, 6, speed(), te);
      if (form == Form::pmmac2) pmmac2_exe(1, 7, 8, 9, 4, 5, 6, 1, speed(), 0.0);
      if (form == Form::data_file) {
        if (e_s1::timezero) open_page_data("pm.dta");
        pmmachine(1, nodes, 4, 5, 6, speed(), te);
        if (e_s1::timezero) korva_closefile();
      }
      const kv::machines::InterfaceChains held = kv::machines::held_chains(storage::storf(slot));
      most.zero = std::max(most.zero, held.zero);
      most.dq = std::max(most.dq, held.dq);
    };
    probe::hooks.dsout = [&sum] {
      for (int i = 1; i <= 3; ++i) sum.num(e_s0::vdc(i, 1));
    };
    char step_text[32], finish_text[32];
    std::snprintf(step_text, sizeof step_text, "TIME_STEP = %g", step);
    std::snprintf(finish_text, sizeof finish_text, "FINISH_TIME = %g", finish);
    expect_runs_to_end("pm.map", [&] {
      fixture_runs::replace_in("pm.map", "TIME_STEP = 50E-6", step_text);
      fixture_runs::replace_in("pm.map", "FINISH_TIME = 0.6", finish_text);
      fixture_runs::replace_in("pm.map", "PRINT_STEP = 0.01", "PRINT_STEP = 1E-4");
      fixture_runs::replace_in("pm.dta", " 1 0 R  121 ", " 1 0 R  12.1 ");
      fixture_runs::replace_in("pm.dta", " 2 0 R  121 ", balanced ? " 2 0 R  12.1 " : " 2 0 R  24.2 ");
      fixture_runs::replace_in("pm.dta", " 3 0 R  121 ", balanced ? " 3 0 R  12.1 " : " 3 0 R  48.4 ");
    });
    EXPECT_NEAR(e_s1::time, finish, 0.5 * step);
    // Two rises or more short of either chain (4 and 5) all the way.
    EXPECT_LE(most.zero, 2);
    EXPECT_LE(most.dq, 3);
    return sum.h;
  }
};

class PmRunUp : public PmRunUps, public ::testing::WithParamInterface<Form> {};

// Each form at 1, 2, 5, 10 and 20 us, unbalanced and balanced, from rest
// and from 0.01 pu, for 5 ms: the watches' floor and slowing rule are
// what the first milliseconds of a start test.
struct Sums {
  std::uint64_t unbalanced[2], balanced[2];  // from rest, from 0.01 pu
};
constexpr double kSteps[] = {1e-6, 2e-6, 5e-6, 10e-6, 20e-6};

TEST_P(PmRunUp, FromRestAndFromAHundredthRunToTheirEnd) {
  // clang-format off
  static const Sums data_file[] = {
      {{0xa4196dca8764c447ull, 0xb3db4cf57430d404ull}, {0x31e749aab76432d1ull, 0x86fe792994d7d7c0ull}},
      {{0xa5a9cd155c79eab9ull, 0x30ca171ed596b89cull}, {0xdc6f74386faaca62ull, 0x729329d119327e4aull}},
      {{0xd1f0d6b366cc7ac8ull, 0xe85bccc32f7859d8ull}, {0xe1fe977805e605fbull, 0x6dda34dbd1dbf360ull}},
      {{0xd69b4c0b678a68bdull, 0x41f4b1be9f62b066ull}, {0x40bf3b96baebd777ull, 0x7ca50a518f9d34e0ull}},
      {{0x785323320a62d22aull, 0x40a4346118b306b2ull}, {0xb20d1f37dcfbf161ull, 0x3345e43252a377c1ull}}};
  // The two configured forms, given the same interface (12.1 ohm, 1 pu),
  // step alike.
  static const Sums configured[] = {
      {{0xcd56fcdfffa33a3dull, 0xdbd6b1be0ab8c66aull}, {0xf2bcb0db9d4d15ecull, 0xc3bc3bc5b3541633ull}},
      {{0xf998690f02f4d91aull, 0x3abe7927a71cc9c3ull}, {0x05c4867d9c454993ull, 0x528e64f69f1cd105ull}},
      {{0xfd8e2fbac5e6493full, 0x3bc7ca0fee3bf697ull}, {0x93b1f4cf3c2bb8f6ull, 0x892961b98b2d0c95ull}},
      {{0x8be88c2a22c182c0ull, 0x036b40639f1b1fc6ull}, {0x5d6b67d1a8ab9323ull, 0x585501d4a8d70b0aull}},
      {{0x90a38fe30ae3154dull, 0x01b20a7a7a5314d2ull}, {0x510f12693a04d420ull, 0xc3421ec23f761980ull}}};
  // clang-format on
  const Form form = GetParam();
  const Sums* sums = form == Form::data_file ? data_file : configured;
  for (int k = 0; k < 5; ++k)
    for (const bool balanced : {false, true})
      for (const int from : {0, 1}) {
        SCOPED_TRACE(std::to_string(kSteps[k] * 1e6) + " us, " + (balanced ? "balanced" : "unbalanced") +
                     (from ? ", from 0.01 pu" : ", from rest"));
        const std::uint64_t sum = run_up(form, kSteps[k], 0.005, balanced, 0.01 * from);
        EXPECT_EQ(sum, (balanced ? sums[k].balanced : sums[k].unbalanced)[from]) << std::hex << " 0x" << sum;
      }
}

INSTANTIATE_TEST_SUITE_P(Forms, PmRunUp, ::testing::Values(Form::data_file, Form::pmmac1, Form::pmmac2),
                         [](const ::testing::TestParamInfo<Form>& f) {
                           return f.param == Form::data_file ? std::string("pmmachine")
                                  : f.param == Form::pmmac1  ? std::string("pmmac1")
                                                             : std::string("pmmac2");
                         });

// The unbalanced run-up of the first configured form at 20 us to 0.1 s:
// its zero sequence grows with the speed (the same at 10, 30 and 40 us),
// about a level in 1000 steps from 20 ms on.
TEST_F(PmRunUps, TheFirstConfiguredFormsZeroSequenceGrowsWithTheSpeed) {
  const std::uint64_t sum = run_up(Form::pmmac1, 20e-6, 0.1, false, 0.0);
  EXPECT_EQ(sum, 0xb276a5afb1ab0e71ull) << std::hex << " 0x" << sum;
}

}  // namespace
