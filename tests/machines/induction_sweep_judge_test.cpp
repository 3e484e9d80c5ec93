// The machine sweep's judgement of an induction run that was run on past its
// study: a run that settles with its small-step run is inaccurate whatever
// its torque peak, one that keeps a swing, ends off speed or was ended keeps
// its verdict; one still going where its small-step run was ended misses
// that end. The outcomes are those measured for a light machine (M 0.09 s)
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
      {"small-step run ended, the run too", failed_ref, ended, Verdict::reference, Verdict::reference},
      {"small-step run ended, the run still going", failed_ref, settled(0.998, 1e-4, 2.8), Verdict::missed,
       Verdict::missed},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(verdict_name(judge_im(c.ref, c.on, 300e-6)), verdict_name(c.plain)) << c.what;
    EXPECT_STREQ(verdict_name(judge_im_run_on(c.ref, c.on, 300e-6)), verdict_name(c.run_on)) << c.what;
  }
}

// A run apart from its small-step run at the finish while that run was
// still coming up is run on: where that run is still on its way and the
// run is calm, they differ in when; where it has settled, the run's larger
// swing is a lasting one (a start through 8 % R at 500 us, 4 s on), and a
// run up and hunting beside a run still on its way keeps a swing, not a
// runaway (a start at 1 ms after a supply fault); one still reversing
// where the small-step run was ended beyond the speed bound misses that
// end (a start through 10 % X at 1 ms driven backwards by its load).
TEST(InductionSweepJudge, ARunApartWhileItsSmallStepRunCameUpIsJudgedWhereItIsRunOn) {
  Row row{};
  row.verdict = Verdict::inaccurate;
  row.run = settled(0.35, 0.0, 0.6);
  row.ref = settled(0.29, 0.05, 0.59);
  EXPECT_TRUE(apart_while_coming_up(row));
  row.verdict = Verdict::swing;
  EXPECT_TRUE(apart_while_coming_up(row));
  row.ref = settled(0.29, 0.004, 0.59);  // settled: a swing row is run on as any
  EXPECT_FALSE(apart_while_coming_up(row));
  row.ref = settled(0.29, 0.05, 0.59);
  row.run.end_w = 0.3;
  EXPECT_FALSE(apart_while_coming_up(row));

  Outcome held = settled(0.006, 0.044, 3.5);  // held near standstill, rocking
  held.end_te_lo = -2.41;
  held.end_te_hi = 2.5;
  Outcome swinging = settled(1.0, 0.0525, 0.6);
  swinging.end_te_lo = -0.3;
  swinging.end_te_hi = 0.9;
  Outcome ended_ref = settled(-3.0, 0.3, 2.6);
  ended_ref.status = 1;
  Outcome hunting = swinging;
  hunting.peak_te = 1.8;
  struct Case {
    const char* what;
    Outcome ref, on;
    Verdict v;
  };
  const Case cases[] = {
      {"up at 1 pu beside a run held at standstill", held, settled(1.0, 0.008, 3.4), Verdict::inaccurate},
      {"swinging three times the settled run's swing", settled(1.0, 0.017, 0.6), swinging, Verdict::swing},
      {"settled together", settled(1.0, 0.017, 0.6), settled(1.001, 0.018, 0.6), Verdict::inaccurate},
      {"up and hunting beside a run still coming up", settled(0.3, 0.1, 2.1), hunting, Verdict::swing},
      {"reversing at -1.6 pu where the small-step run is ended at -3", ended_ref, settled(-1.65, 0.18, 2.7),
       Verdict::missed},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(verdict_name(judge_im_apart_run_on(c.ref, c.on, 500e-6)), verdict_name(c.v)) << c.what;
}

// A study whose runs leave the small-step run's speed the further the
// larger the step, each in proportion to its step, on the side that run is
// moving to, moves with the step (a 20 MW machine held near standstill by
// its stator's DC flux, reversing; its speeds at 8 s at 25 to 300 us): its
// rows far apart are apart by the step, not runaways. Smaller steps that
// agree, departures out of order, on the other side, with a torque peak
// beyond the tolerance or past a run that was ended keep them runaways.
TEST(InductionSweepJudge, AStudyThatMovesWithTheStepIsApartByTheStepNotARunaway) {
  Study study;
  study.pm = false;
  study.reference_step = 10e-6;
  Outcome ref = settled(-0.2806, 0.0, 1.843);
  ref.end_w_lo = -0.2806;
  ref.end_w_hi = -0.1606;  // still reversing
  const double steps[] = {25e-6, 50e-6, 100e-6, 200e-6, 300e-6};
  struct Case {
    const char* what;
    double w[5];
    double peak_300;
    bool ended_200;
    const char* apart;  // by the step, for each step: '+' yes, '-' no
  };
  const Case cases[] = {
      {"measured", {-0.4684, -0.7469, -1.16, -1.634, -1.887}, 1.638, false, "--+++"},
      {"agrees to 200 us, then departs", {-0.281, -0.282, -0.283, -0.29, -1.9}, 1.8, false, "-----"},
      {"out of order", {-0.4684, -0.7469, -1.16, -0.6, -1.887}, 1.638, false, "--+--"},
      {"ahead of it at 25 us, then faster", {-0.29, -0.31, -0.9, -1.4, -1.9}, 1.638, false, "-----"},
      {"the other side", {-0.0928, 0.1857, 0.6, 1.07, 1.32}, 1.638, false, "-----"},
      {"torque peak 1.6 times at 300 us", {-0.4684, -0.7469, -1.16, -1.634, -1.887}, 2.95, false, "--++-"},
      {"ended at 200 us", {-0.4684, -0.7469, -1.16, -1.634, -1.887}, 1.638, true, "--+--"},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows;
    for (int k = 0; k < 5; ++k) {
      Outcome run = settled(c.w[k], 0.0, k == 4 ? c.peak_300 : 1.8);
      if (k == 3 && c.ended_200) run.status = 1;
      Row r{&study, steps[k], judge_im(ref, run, steps[k]), run, run, ref};
      r.whole = run;
      rows.push_back(r);
    }
    im_by_the_step(rows);
    std::string apart;
    for (const Row& r : rows) apart += r.by_the_step ? '+' : '-';
    EXPECT_EQ(apart, c.apart) << c.what;
    for (const Row& r : rows)
      EXPECT_TRUE(!r.by_the_step || r.verdict == Verdict::inaccurate) << c.what;
  }
}

// A runaway is ended late beyond 10 times the crest of the machine's rated
// voltage, or twice its small-step run's peak where a current cut at once
// drives that further: a 500 hp machine (2.3 kV, crest 1.878 kV) whose
// supply opens at 300 us, its open terminals running away.
TEST(InductionSweepJudge, ARunawayEndedBeyondTenTimesTheCrestIsLate) {
  ImStudy m;
  m.mc.v = 2.3;
  Outcome ref = settled(0.997, 0.0, 3.1);
  struct Case {
    const char* what;
    double ref_peak_v, peak_v;
    Verdict v;
  };
  const Case cases[] = {
      {"opened at current zero, ended at 1243 kV", 1.878, 1243.0, Verdict::late_end},
      {"ended at 9 times the crest", 1.878, 16.9, Verdict::ended},
      {"current cut at once, 70 times in both", 131.0, 140.0, Verdict::ended},
      {"current cut at once, beyond twice the small step's", 9.31, 3246.0, Verdict::late_end},
  };
  for (const Case& c : cases) {
    ref.peak_v = c.ref_peak_v;
    Outcome run = settled(1.88, 0.0, 1098.0);
    run.status = 1;
    run.t_end = run.t_begun = 3.8445;
    run.peak_v = c.peak_v;
    EXPECT_STREQ(verdict_name(judge_im_end(m, ref, run, 300e-6)), verdict_name(c.v)) << c.what;
  }
}

// The studies' supplies are balanced: a zero-sequence voltage left at the
// terminals, beyond 0.1 % of the crest and twice the small-step run's, is
// the interface's zero sequence grown from rounding and held by the
// leakage's saturation, a runaway that went on, however sound the speed
// and torque (C started through 8 % X at 300 us: 0.1 pu of current at the
// step's own frequency for good).
TEST(InductionSweepJudge, AZeroSequenceLeftAtTheTerminalsIsARunawayThatWentOn) {
  Outcome ref = settled(0.96, 0.0, 7.9);
  ref.end_v = 0.5634;
  ref.v0_end = 3e-16;
  struct Case {
    const char* what;
    double v0_end;
    Verdict v;
  };
  const Case cases[] = {
      {"none left", 4e-16, Verdict::sound},
      {"0.05 % of the crest", 0.00028, Verdict::sound},
      {"1.1 % of the crest", 0.0064, Verdict::missed},
  };
  for (const Case& c : cases) {
    Outcome run = settled(0.96, 0.0, 8.0);
    run.v0_end = c.v0_end;
    EXPECT_STREQ(verdict_name(judge_im(ref, run, 300e-6)), verdict_name(c.v)) << c.what;
  }
}

// A terminal voltage beyond twice the small-step run's peak grew through
// the interface while the supply was open, however sound the end and the
// torque (random 1 opened at current zero at 300 us: 1.633 kV against
// 0.5634 kV, the residual flux's decay ending the growth). A supply opened
// at once spikes the small-step run's terminals at the opening, so the
// open machine is judged from 20 ms on too, against that run's residual or
// the crest (random cage 1.5 at 300 us: 2.8 kV, below a 5.47 kV spike).
TEST(InductionSweepJudge, ATerminalVoltageGrownBeyondTwiceTheSmallStepRunsIsARunaway) {
  struct Case {
    const char* what;
    double ref_peak, ref_open, peak_v, peak_v_open;
    Verdict v;
  };
  const Case cases[] = {
      {"the crest", 0.5634, 0.5634, 0.5634, 0.5634, Verdict::sound},
      {"1.9 times", 0.5634, 0.5634, 1.07, 1.07, Verdict::sound},
      {"2.9 times", 0.5634, 0.5634, 1.633, 1.633, Verdict::missed},
      {"cut at once: 5 times the crest while open, below the spike", 5.472, 0.45, 2.797, 2.797, Verdict::missed},
      {"cut at once: the run's own spike, its residual 1.5 times", 5.472, 0.45, 3.0, 0.8, Verdict::sound},
      {"not opened", 0.5634, 0.0, 0.5634, 0.0, Verdict::sound},
  };
  for (const Case& c : cases) {
    Outcome ref = settled(0.9817, 0.0, 5.0);
    ref.peak_v = c.ref_peak;
    ref.peak_v_open = c.ref_open;
    ref.end_v = 0.5634;
    Outcome run = settled(0.9817, 0.0, 5.05);
    run.peak_v = c.peak_v;
    run.peak_v_open = c.peak_v_open;
    run.end_v = 0.5634;
    EXPECT_STREQ(verdict_name(judge_im(ref, run, 300e-6)), verdict_name(c.v)) << c.what;
  }
}

// An open machine's stator current that the supply's return meets beyond
// twice its peak once the opening's spike has died, and the small-step
// run's, past a tenth of the rated current, was growing through the
// interface: a runaway, and still one when it settles on (random 9.6
// opened at current zero at 300 us). One that grew for a while and died
// with the residual flux (random cage 4 at 500 us), one a chop left
// standing, or one that stays small, did not run away.
TEST(InductionSweepJudge, AnOpenMachinesCurrentGrowingThroughTheInterfaceIsARunaway) {
  struct Case {
    const char* what;
    double first, last;
    Verdict v;
  };
  const Case cases[] = {
      {"0.16 pu, then 0.75 pu at the return", 0.164, 0.749, Verdict::missed},
      {"grown to 0.72 pu and died: 0.11 pu at the return", 0.464, 0.108, Verdict::sound},
      {"standing where a chop left it", 0.849, 0.938, Verdict::sound},
      {"grown 1.5 times", 0.489, 0.741, Verdict::sound},
      {"grown, below a tenth of rated", 0.01, 0.09, Verdict::sound},
      {"not opened", -1.0, 0.0, Verdict::sound},
  };
  Outcome ref = settled(0.9931, 0.0, 4.64);
  ref.peak_v = ref.end_v = 0.5634;
  ref.peak_i_first = ref.peak_i_last = 0.0021;
  for (const Case& c : cases) {
    Outcome run = settled(0.9931, 0.0, 5.2);
    run.peak_v = run.end_v = 0.5634;
    run.peak_i_first = c.first;
    run.peak_i_last = c.last;
    EXPECT_STREQ(verdict_name(judge_im(ref, run, 500e-6)), verdict_name(c.v)) << c.what;
    EXPECT_STREQ(verdict_name(judge_im_run_on(ref, run, 500e-6)),
                 verdict_name(c.v == Verdict::sound ? Verdict::inaccurate : c.v))
        << c.what << ", run on";
  }
}

// A run ended by a watch, run again with its running watches cleared at
// every step: where that run goes to its end sound or inaccurate beside
// the small-step run, nothing grew and the end was false; ended too, a
// zero sequence left or a torque run away, it was a runaway.
TEST(InductionSweepJudge, AnEndWhoseClearedRunGoesToItsEndSoundIsFalse) {
  Outcome ref = settled(0.9966, 0.0, 2.88);
  ref.peak_v = ref.end_v = 0.5634;
  const auto cleared = [&](auto change) {
    Outcome o = settled(0.9966, 0.0, 2.9);
    o.peak_v = o.end_v = 0.5634;
    change(o);
    return o;
  };
  struct Case {
    const char* what;
    Outcome run;
    Verdict v;
  };
  const Case cases[] = {
      {"sound", cleared([](Outcome&) {}), Verdict::false_end},
      {"off the end speed by 0.1 pu, calm", cleared([](Outcome& o) { o.end_w = 0.8966; }), Verdict::ended},
      {"ended too", cleared([](Outcome& o) { o.status = 1; }), Verdict::ended},
      {"a zero sequence left", cleared([](Outcome& o) { o.v0_end = 0.01; }), Verdict::ended},
      {"its torque run away", cleared([](Outcome& o) { o.peak_te = 10.0; }), Verdict::ended},
      {"its terminals grown", cleared([](Outcome& o) { o.peak_v = 1.633; }), Verdict::ended},
      {"its open current growing to the return", cleared([](Outcome& o) {
         o.peak_i_first = 0.164;
         o.peak_i_last = 0.749;
       }),
       Verdict::ended},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(verdict_name(judge_im_cleared(ref, c.run, 300e-6)), verdict_name(c.v)) << c.what;
}

// A small-step run resting where its constant load equals the machine's
// torque on the side of the torque curve that rises with speed rests on an
// unstable balance: the least difference sends a run up or backwards (the
// 20 MW machine, its doubled load equal to its starting torque, 10 s on at
// 250 and 400 us). Such rows are inaccurate at most; a balance on the
// stable side, a load away from the torque, a weak supply, a run on that
// was ended or a torque run away keep their verdicts. So is a run that
// parts from its small-step run at a balance that run passes (driven
// backwards by its load past where its torque reversed meets it), where
// it ends on the other side.
TEST(InductionSweepJudge, ARunLeavingAnUnstableBalanceIsInaccurateAtMost) {
  const ImMachine mw20{"20 MW", 0.003, 0.004, 4.2, 0.13, 0.14, 0.1, 0, 20.0, 0.69};
  const double starting = im_torque(mw20, 1.0);
  Outcome rest = settled(0.0, 0.12, 1.812);  // still rocking on its DC flux
  rest.t_end = 2.7;
  Outcome running = settled(0.9995, 0.0, 1.812);
  running.t_end = 2.7;
  const auto on = [](double w, auto change) {
    Outcome o = settled(w, 0.01, 1.64);
    o.t_end = 12.7;
    change(o);
    return o;
  };
  const auto same = [](Outcome&) {};
  Outcome backwards = settled(-3.0, 0.0, 1.9);
  backwards.status = 1;
  backwards.t_end = 2.7;
  backwards.low_w = -3.0;
  backwards.peak_w = 0.0;
  const double reversed = im_torque_through(mw20, 2.0, 0.0, 0.0);
  struct Case {
    const char* what;
    Outcome ref, on;
    double load;
    double supply_r;
    Verdict v;
    Verdict from = Verdict::swing;
  };
  const Case cases[] = {
      {"backwards from standstill", rest, on(-0.04, same), starting, 0.0, Verdict::inaccurate},
      {"up from standstill", rest, on(0.15, same), starting, 0.0, Verdict::inaccurate},
      {"load at 0.8 of the starting torque", rest, on(-0.04, same), 0.8 * starting, 0.0, Verdict::swing},
      {"running, its load at its torque", running, on(0.96, same), im_torque(mw20, 5e-4), 0.0, Verdict::swing},
      {"through 8 % R", rest, on(-0.04, same), starting, 0.08, Verdict::swing},
      {"run on ended", rest, on(-0.04, [](Outcome& o) { o.status = 1; }), starting, 0.0, Verdict::swing},
      {"torque run away", rest, on(-0.04, [](Outcome& o) { o.peak_te = 6.0; }), starting, 0.0, Verdict::swing},
      // Driven backwards from rest to the speed bound, past where its
      // torque reversed meets its load (-1 pu), where the run turned and
      // came up.
      {"passed backwards", backwards, on(0.98, same), reversed, 0.0, Verdict::inaccurate, Verdict::missed},
      {"passed, its load 10 % above its starting torque", backwards, on(0.98, same), 1.1 * starting, 0.0,
       Verdict::missed, Verdict::missed},
      {"passed, the run backwards too", backwards, on(-2.0, same), reversed, 0.0, Verdict::missed, Verdict::missed},
  };
  for (const Case& c : cases) {
    Study study;
    study.pm = false;
    study.m.mc = mw20;
    study.m.tm = constant(c.load);
    study.m.supply_r = c.supply_r;
    Row r{&study, 250e-6, c.from, c.ref, c.ref, c.ref};
    r.whole = c.ref;
    r.on = c.on;
    std::vector<Row> rows{r};
    im_at_balance(rows);
    EXPECT_STREQ(verdict_name(rows[0].verdict), verdict_name(c.v)) << c.what;
    EXPECT_EQ(rows[0].at_balance, c.v == Verdict::inaccurate) << c.what;
  }
}

// A reclosing's torque peak goes with the angle it meets: the small-step
// run is reclosed where its residual voltage turns to the run's angle, by
// the least move either way at that run's rate (random 10 opened at
// current zero for 0.3 s: its residual turning at -41.6 rad/s). A residual
// of less than 5 % of the supply's says little, and is not so moved.
TEST(InductionSweepJudge, AReclosingPeakIsShownBesideTheSmallStepRunReclosedAtTheRunsAngle) {
  Study study;
  study.pm = false;
  study.reference_step = 10e-6;
  study.m.interruption = {2.0, 2.3};
  const auto open = [](double phi, double v) {
    Outcome o = settled(1.0, 0.0, 3.0);
    o.reclosed = 1;
    o.reclose_phi = phi;
    o.reclose_rate = -41.6;
    o.reclose_v = v;
    return o;
  };
  struct Case {
    const char* what;
    double phi, v;
    bool movable;
    double move_ms;
  };
  const Case cases[] = {
      {"half a radian behind", -0.485, 0.5, true, 11.7},
      {"2.2 rad ahead: back by 53 ms, not on by 98", 2.2, 0.5, true, -52.9},
      {"the same angle", 0.0, 0.5, true, 0.0},
      {"a residual of 3 %", 2.2, 0.03, false, 0.0},
  };
  for (const Case& c : cases) {
    Row r{&study, 300e-6, Verdict::inaccurate, open(c.phi, c.v), open(c.phi, c.v), open(0.0, 0.5)};
    r.whole = r.run;
    r.peak_apart = true;
    r.whole.reclose_rate = r.run.reclose_rate = -50.0;
    // Each angle as met a step after the last open one.
    r.whole.reclose_phi += 50.0 * 300e-6 - 41.6 * 10e-6;
    EXPECT_EQ(reclosing_movable(r), c.movable) << c.what;
    if (c.movable) {
      EXPECT_NEAR(reclosing_move(r) * 1e3, c.move_ms, 0.1) << c.what;
    }
  }
}

}  // namespace
