// The machine sweep's judgement of an induction run that was run on past its
// study: a run that settles with its small-step run is inaccurate whatever
// its torque peak, one that keeps a swing, ends off speed or was ended keeps
// its verdict. The outcomes are those measured for a light machine (M 0.09 s)
// reclosed after 0.3 s of open terminals at 300 us against its 10 us run.
#include <gtest/gtest.h>

#include "support/machine_sweep.h"

namespace {

using namespace machine_sweep;

Outcome settled(double end_w, double swing, double peak_te) {
  Outcome o;
  o.status = 0;
  o.end_w = end_w;
  o.end_w_lo = end_w - swing / 2;
  o.end_w_hi = end_w + swing / 2;
  o.peak_te = peak_te;
  o.end_te_lo = 0.1327;
  o.end_te_hi = 0.1333;
  return o;
}

TEST(InductionSweepJudge, ARunOnThatSettlesWithItsSmallStepRunIsInaccurateWhateverItsPeak) {
  const Outcome ref = settled(0.99799, 4e-5, 2.808);
  Outcome ended = settled(0.9, 0.0, 40.0);
  ended.status = 1;
  ended.t_end = 1.9;
  Outcome failed_ref = ref;
  failed_ref.status = 1;
  struct Case {
    const char* what;
    const Outcome& ref;
    Outcome on;
    Verdict plain, run_on;
  };
  const Case cases[] = {
      {"reclosing peak 1.54 times, flat", ref, settled(0.997995, 9e-4, 4.32), Verdict::swing, Verdict::inaccurate},
      {"reclosing peak 3.6 times, flat", ref, settled(0.99799, 2e-4, 10.1), Verdict::missed, Verdict::inaccurate},
      {"same peak, still swinging 0.05 pu", ref, settled(0.998, 0.05, 2.9), Verdict::swing, Verdict::swing},
      {"flat but 0.03 pu off speed", ref, settled(0.968, 1e-4, 2.9), Verdict::swing, Verdict::swing},
      {"peak 5 times and 0.6 pu off speed", ref, settled(0.39, 1e-4, 14.0), Verdict::missed, Verdict::missed},
      {"ended with a message", ref, ended, Verdict::ended, Verdict::ended},
      {"small-step run failed", failed_ref, settled(0.998, 1e-4, 2.8), Verdict::reference, Verdict::reference},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(verdict_name(judge_im(c.ref, c.on, 300e-6)), verdict_name(c.plain)) << c.what;
    EXPECT_STREQ(verdict_name(judge_im_run_on(c.ref, c.on, 300e-6)), verdict_name(c.run_on)) << c.what;
  }
}

}  // namespace
