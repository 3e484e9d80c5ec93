// The run-time protocol against a peer in this process: the message pump,
// the step credit, monitor codes and frames, peeks, controls, plot steps,
// reports, and what ends a run.
#include "hostlink/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/capture.h"
#include "hostlink/link_fixture.h"
#include "runctl/allocation.h"
#include "runctl/guard.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/ndde.h"
#include "state/pf_display.h"
#include "state/push_button.h"
#include "state/radiolinks.h"
#include "state/run_loop.h"
#include "state/snpdat.h"
#include "state/sock2.h"
#include "state/telmav3.h"

namespace {

using peer::Message;

int code(int type, int index) { return type << 24 | index; }
int code(int type, int node, int ss) { return type << 24 | ss << 16 | node; }

// The warning of a component message from no component, line code 1.
Message warning(const std::string& text) { return Message().i(14).i(0).i(0).i(1).i(1).s(text); }

class Pump : public linktest::Linked {
 protected:
  void SetUp() override {
    linktest::Linked::SetUp();
    ndde::e_ndim[1] = 4;   // nodes
    ndde::e_ndim[2] = 3;   // subsystems
    ndde::e_ndim[11] = 2;  // VAR
    ndde::e_ndim[12] = 2;  // CON
    ndde::e_ndim[15] = 3;  // branches
    ndde::e_ndim[16] = 3;  // run-time controls
    for (int k = 23; k <= 26; ++k) ndde::e_ndim[k] = 3;  // page stores
    ndde::e_ndim[37] = 3;  // wireless values
    allocate_nd();
    e_s1::delt = 50e-6;
    e_s1::print = 250e-6;
    e_s1::time = 0.0;
    ctrl::iii = 0;
    ctrl::zerot = false;
    ctrl::not2trace = false;
    ctrl::lastrun = false;
    e_s1::firststep = false;
  }

  // Sends the messages in one piece and waits until the engine can read
  // them, so that a pump that only polls finds them.
  void arrive(const std::vector<Message>& messages) {
    peer::Bytes all;
    for (const Message& m : messages) {
      const peer::Bytes b = m.encode(telma.order());
      all.insert(all.end(), b.begin(), b.end());
    }
    ASSERT_TRUE(telma.send_bytes(all));
    for (int k = 0; k < 3000 && !exdataw(); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(exdataw());
  }

  // The pump with a credit; returns the status.
  int pump(int& credit) {
    int status = -1;
    getmsgv3(credit, status);
    return status;
  }

  // Runs `engine` and returns the status it reached the run guard with
  // (-1 when it returned).
  static int guarded(const std::function<void()>& engine) {
    try {
      engine();
    } catch (const kv::RunGuardExit& e) {
      return e.status;
    }
    return -1;
  }
};

TEST_F(Pump, CreditFromGrantsAndTheStopAndReplyCodes) {
  int credit = 0;
  arrive({Message().i(1).i(5), Message().i(22).i(7)});
  EXPECT_EQ(pump(credit), 2);
  EXPECT_EQ(credit, 5);
  int reply = 0;
  exgeti(reply);  // the reply stays for the run loop
  EXPECT_EQ(reply, 7);

  // With credit the pump only polls: nothing waiting, it returns at once.
  EXPECT_EQ(pump(credit), 0);
  EXPECT_EQ(credit, 5);

  // Stop: status 1 and at least two steps of credit to finish with.
  credit = 0;
  arrive({Message().i(0)});
  EXPECT_EQ(pump(credit), 1);
  EXPECT_EQ(credit, 2);
  credit = 10;
  arrive({Message().i(0)});
  EXPECT_EQ(pump(credit), 1);
  EXPECT_EQ(credit, 10);

  // Grants saturate instead of overflowing.
  credit = INT_MAX - 1;
  arrive({Message().i(1).i(5), Message().i(1).i(INT_MAX)});
  EXPECT_EQ(pump(credit), 0);
  EXPECT_EQ(credit, INT_MAX);
  expect_nothing_more();
}

TEST_F(Pump, PauseAndEmptyGrantsReportTheStep) {
  ctrl::iii = 12;
  e_s1::time = 12 * 50e-6;
  const Message step = Message().i(4).i(12).d(12 * 50e-6);
  int credit = 0;
  // A grant of 0 or less grants nothing and reports the step (after a short
  // pause); message 28 takes the credit away, so the pump waits for a grant.
  arrive({Message().i(1).i(0), Message().i(1).i(-2), Message().i(1).i(INT_MIN),
          Message().i(28), Message().i(1).i(3)});
  EXPECT_EQ(pump(credit), 0);
  EXPECT_EQ(credit, 3);
  for (int k = 0; k < 4; ++k) expect_next(step);
  expect_nothing_more();

  credit = 4;
  arrive({Message().i(28)});
  arrive({Message().i(1).i(2)});
  EXPECT_EQ(pump(credit), 0);
  EXPECT_EQ(credit, 2);
  expect_next(step);
}

TEST_F(Pump, MonitorListAddsRemovesAndSendsOneFrame) {
  telmav3::stol(2) = true;
  telmav3::stoi(3) = -7;
  telmav3::stof(1) = 1.25;
  e_s4::pgb(4) = 6.5;
  e_s4::var(2) = -1.5;
  e_s4::con(1) = 9.0;
  e_s0::vdc(2, 1) = 230.0;
  branches::cbr(1, 2) = 2.5;
  ctrl::iii = 10;
  snpdat::iiisnp = 4;

  const std::vector<int> codes = {code(0, 0), code(1, 2),     code(2, 3),     code(3, 1),
                                  code(4, 1), code(5, 1),     code(6, 4),     code(7, 2),
                                  code(8, 1), code(9, 2, 1),  code(10, 1, 2), code(11, 1, 2),
                                  code(12, 5), code(127, 1)};
  std::vector<Message> adds;
  for (int c : codes) adds.push_back(Message().i(2).i(c));
  adds.push_back(Message().i(22).i(0));
  int credit = 0;
  arrive(adds);
  EXPECT_EQ(pump(credit), 2);
  for (int c : codes) expect_next(Message().i(7).i(c));
  EXPECT_EQ(monitorcode::n, static_cast<int>(codes.size()));

  outpsv3();
  // Type 4 (complex page store) contributes nothing; types 12 and up 0.0.
  const Message frame = Message().i(1).d(10 * 50e-6).i(1).i(-7).d(1.25).d(1.25).d(6.5).d(-1.5)
                            .d(9.0).d(230.0).d(2.5).d(-2.5).d(0.0).d(0.0);
  expect_next(frame);
  ctrl::zerot = true;  // time counted from the snapshot
  outpsv3();
  expect_next(Message().i(1).d(6 * 50e-6).i(1).i(-7).d(1.25).d(1.25).d(6.5).d(-1.5).d(9.0)
                  .d(230.0).d(2.5).d(-2.5).d(0.0).d(0.0));

  // Removing: the first equal entry goes, the later ones move up; a code
  // that is not there is answered and changes nothing.
  arrive({Message().i(3).i(code(1, 2)), Message().i(3).i(code(6, 9)), Message().i(22).i(0)});
  EXPECT_EQ(pump(credit), 2);
  expect_next(Message().i(8).i(code(1, 2)));
  expect_next(Message().i(8).i(code(6, 9)));
  ASSERT_EQ(monitorcode::n, static_cast<int>(codes.size()) - 1);
  EXPECT_EQ(monitorcode::x[1], code(2, 3));
  EXPECT_EQ(monitorcode::x[static_cast<std::size_t>(monitorcode::n)], 0);

  // An empty list answers no removal; a full one ignores additions.
  init_monitorcode();
  monitor(3, code(0, 0));
  monitorcode::n = monitorcode::kMax;
  monitor(2, code(0, 0));
  EXPECT_EQ(monitorcode::n, monitorcode::kMax);
  monitor(1, 0);  // not a mode
  expect_nothing_more();
}

TEST_F(Pump, CodesNamingNoValueSendZerosAndWarnOnce) {
  for (int c : {code(6, 99), code(9, 0, 1), code(10, 4, 1), code(2, 0), code(9, 1, 200),
                code(1, 0xFFFFFF)})
    monitor(2, c);
  for (int k = 0; k < 6; ++k) next();  // the replies
  outpsv3();
  expect_next(Message().i(1).d(0.0).d(0.0).d(0.0).i(0).d(0.0).i(0));
  expect_next(warning("Monitor code " + std::to_string(code(6, 99)) +
                      " names no value of this case; 0 is sent in its place."));
  outpsv3();
  expect_next(Message().i(1).d(0.0).d(0.0).d(0.0).i(0).d(0.0).i(0));
  expect_nothing_more();
}

TEST_F(Pump, PeekAdvancesIndexAndSubsystemTogether) {
  e_s0::vdc(1, 1) = 1.0;
  e_s0::vdc(2, 2) = 2.0;
  e_s0::vdc(3, 3) = 3.0;
  e_s0::vdc(2, 1) = -9.0;
  e_s4::pgb(2) = 0.5;
  e_s4::pgb(3) = 0.75;
  int credit = 0;
  arrive({Message().i(6).i(code(9, 1, 1)).i(3), Message().i(6).i(code(6, 2)).i(2),
          Message().i(6).i(code(4, 1)).i(2), Message().i(6).i(code(0, 0)).i(-3),
          Message().i(22).i(0)});
  EXPECT_EQ(pump(credit), 2);
  expect_next(Message().i(6).i(code(9, 1, 1)).i(3).d(1.0).d(2.0).d(3.0));
  expect_next(Message().i(6).i(code(6, 2)).i(2).d(0.5).d(0.75));
  expect_next(Message().i(6).i(code(4, 1)).i(2));
  expect_next(Message().i(6).i(code(0, 0)).i(0));
  expect_nothing_more();

  // A peek is cut to 2048 values, with one warning.
  arrive({Message().i(6).i(code(12, 0)).i(5000), Message().i(22).i(0)});
  EXPECT_EQ(pump(credit), 2);
  Message cut = Message().i(6).i(code(12, 0)).i(2048);
  for (int k = 0; k < 2048; ++k) cut.d(0.0);
  expect_next(cut);
  expect_next(warning("Peek of 5000 values cut to 2048."));
  expect_nothing_more();
}

TEST_F(Pump, SlidersAndPushButtons) {
  for (int k = 1; k <= 3; ++k) telmav3::cx(k) = 0.5 * k;
  int credit = 0;
  arrive({Message().i(4).i(2).d(7.5), Message().i(7).i(1).d(5.0), Message().i(7).i(1).d(6.0),
          Message().i(7).i(3).d(-1.0), Message().i(22).i(0)});
  EXPECT_EQ(pump(credit), 2);
  expect_next(Message().i(9).i(2));  // buttons are not answered
  expect_nothing_more();
  EXPECT_EQ(telmav3::cx(1), 6.0);
  EXPECT_EQ(telmav3::cx(2), 7.5);
  EXPECT_EQ(telmav3::cx(3), -1.0);
  EXPECT_EQ(push_button::count, 3);

  // The next step restores the pressed controls, first press first: a
  // button pressed twice ends at the value its first press gave it.
  reset_button();
  EXPECT_EQ(telmav3::cx(1), 5.0);
  EXPECT_EQ(telmav3::cx(2), 7.5);
  EXPECT_EQ(telmav3::cx(3), 1.5);
  EXPECT_EQ(push_button::count, 0);

  // The 101st press within one step is ignored.
  push_button::count = push_button::kMax;
  arrive({Message().i(7).i(1).d(9.0), Message().i(22).i(0)});
  EXPECT_EQ(pump(credit), 2);
  EXPECT_EQ(telmav3::cx(1), 5.0);
  push_button::count = 0;
}

TEST_F(Pump, ControlOrWirelessIndexOrValueThatCannotBeUsedEndsTheRun) {
  struct Case {
    Message message;
    const char* text;
    const char* routine;
  };
  const Case cases[] = {
      {Message().i(4).i(4).d(1.0), "Invalid address of Slider/Switch/Dial", "SET_VAR     "},
      {Message().i(4).i(0).d(1.0), "Invalid address of Slider/Switch/Dial", "SET_VAR     "},
      {Message().i(4), "Invalid address of Slider/Switch/Dial", "SET_VAR     "},
      {Message().i(7).i(-1).d(1.0), "Invalid address of Push Button", "SET_BUTTON  "},
      {Message().i(21).i(1).d(1.0).i(4).d(2.0).i(0), "Invalid element of TX array",
       "GET_TXARRAY "},
      // A value that is not a number is refused like an address outside the case.
      {Message().i(4).i(1).d(std::nan("")), "Invalid value of Slider/Switch/Dial", "SET_VAR     "},
      {Message().i(7).i(2).d(-std::numeric_limits<double>::infinity()),
       "Invalid value of Push Button", "SET_BUTTON  "},
      {Message().i(21).i(1).d(1.0).i(2).d(std::numeric_limits<double>::infinity()).i(0),
       "Invalid value of TX array", "GET_TXARRAY "},
  };
  for (const Case& c : cases) {
    Capture out(std::cout);
    Capture err(std::cerr);
    arrive({c.message});
    int credit = 0;
    EXPECT_EQ(guarded([&] { pump(credit); }), 2000) << c.routine;
    expect_next(Message().i(14).i(0).i(0).i(2).i(1).s(c.text));
    expect_next(Message().i(10));
    expect_next(Message().i(0).i(0).i(0));
    EXPECT_NE(out.take().find("ERROR: Abnormal termination of KORVA by " + std::string(c.routine)),
              std::string::npos);
  }
  expect_nothing_more();
}

TEST_F(Pump, WirelessValuesInAndAtTheEndOfTheRun) {
  int credit = 0;
  Capture err(std::cerr);
  arrive({Message().i(21).i(1).d(1.5).i(3).d(3.5).i(-1),
          Message().i(21).i(2).d(2.5),  // ends without its 0: the end of the message ends it
          Message().i(22).i(0)});
  EXPECT_EQ(pump(credit), 2);
  EXPECT_EQ(radiolinks::tx(1), 1.5);
  EXPECT_EQ(radiolinks::tx(2), 2.5);
  EXPECT_EQ(radiolinks::tx(3), 3.5);

  send_endofrunmsgs();
  expect_next(Message().i(0).i(1).i(3).d(1.5).d(2.5).d(3.5));
  ctrl::lastrun = true;
  send_endofrunmsgs();
  expect_next(Message().i(0).i(0).i(3).d(1.5).d(2.5).d(3.5));
  expect_nothing_more();
}

TEST_F(Pump, PlotStepChanges) {
  int credit = 0;
  arrive({Message().i(5).d(260e-6),  // still five steps: nothing
          Message().i(5).d(1e-3), Message().i(5).d(1e-6), Message().i(5).d(1e300),
          Message().i(22).i(0)});
  EXPECT_EQ(pump(credit), 2);
  expect_next(Message().i(20).d(20 * 50e-6 * 1e6));
  expect_next(Message().i(20).d(1 * 50e-6 * 1e6));  // less than half a step: one step
  expect_next(warning("Plot step of 1.0E+300 s is too large for the step counter; the plot step "
                      "is not changed."));
  expect_nothing_more();
  EXPECT_EQ(e_s1::print, 50e-6);
  EXPECT_EQ(sock2::rtpr, 1e300);
}

TEST_F(Pump, OtherRunTimeCodes) {
  Capture out(std::cout);
  Capture err(std::cerr);
  ctrl::mmm = 2;
  ctrl::nrun = 5;
  ctrl::iii = 10;
  run_loop::lasttsn = 100;
  ctrl::mruntype = 1;  // message 29 does not stop a run of this type
  int credit = 0;
  arrive({Message().i(23), Message().i(31), Message().i(99).i(1).i(2), Message().i(29),
          Message().i(22).i(0)});
  e_s4::update_ag = false;
  EXPECT_EQ(pump(credit), 2);
  EXPECT_EQ(ctrl::nrun, 2);
  EXPECT_TRUE(ctrl::lastrun);
  EXPECT_TRUE(e_s4::update_ag);
  EXPECT_EQ(run_loop::lasttsn, 100);
  EXPECT_EQ(out.take(), " Unimplemented message #          99\n");

  ctrl::mruntype = 0;
  arrive({Message().i(29), Message().i(22).i(0)});
  EXPECT_EQ(pump(credit), 2);
  EXPECT_EQ(run_loop::lasttsn, 11);  // this step and one more
  expect_next(warning("Run ending on user request."));
  expect_nothing_more();
}

TEST_F(Pump, PowerFlowValuesOnRequest) {
  allocate_pf(2, 1, 1, 1, 1);
  pf_display::pfdata(1) = 230.0;
  pf_display::pfdata(2) = 11.0;
  pf_display::pfpqdata(1, 1) = 1.0;
  pf_display::pfpqdata(1, 2) = 2.0;
  pf_display::pfpqdata(1, 3) = 3.0;
  int credit = 0;
  arrive({Message().i(8), Message().i(22).i(0)});
  EXPECT_EQ(pump(credit), 2);
  expect_next(Message().i(15).d(230.0).d(11.0));
  expect_next(Message().i(16).d(1.0).d(2.0).d(3.0));
  expect_nothing_more();
}

// psstep at every step, as with graphics traffic off.
TEST_F(Pump, StepAndProgressReports) {
  struct Case {
    int iiisnp, ndelt, to;  // psstep at every step from the first to step `to`
    std::vector<int> reported_at;  // the steps with a progress report, up to `to`
  };
  const Case cases[] = {
      {0, 200, 8, {0, 4, 6, 8}},
      {0, 40, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {10, 2, 13, {11, 12, 13}},  // a restart of three steps: 33, 67 and 100 %
      // Marks every 2 steps: the last before the finish is step 150 (99 %).
      {0, 151, 151, {}},
      // Marks every 51 steps: 51 x 100 is short of the 5128 steps.
      {0, 5128, 5128, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ndelt);
    snpdat::iiisnp = c.iiisnp;
    const int first = c.iiisnp > 0 ? c.iiisnp + 1 : 0;
    run_loop::finish_step = first + c.ndelt;
    const double span = run_loop::finish_step - c.iiisnp;
    std::vector<int> reported, percents;
    for (ctrl::iii = first; ctrl::iii <= c.to; ++ctrl::iii) {
      e_s1::firststep = ctrl::iii == first;
      psstep(1);
      exputi(-1);  // a separator
      exsend();
      for (;;) {
        const auto m = next();
        peer::Reader r = reader(m);
        const int what = r.i();
        if (what == -1) break;
        EXPECT_EQ(what, 3);
        percents.push_back(r.i());
        EXPECT_EQ(percents.back(), std::lround((ctrl::iii - c.iiisnp) * 100 / span)) << ctrl::iii;
        reported.push_back(ctrl::iii);
      }
    }
    if (!c.reported_at.empty()) {
      EXPECT_EQ(reported, c.reported_at);
    }
    if (c.to == run_loop::finish_step) {
      // 100 % once, at the finish, and nothing above it.
      ASSERT_FALSE(reported.empty());
      EXPECT_EQ(reported.back(), c.to);
      EXPECT_EQ(percents.back(), 100);
      EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);
      EXPECT_LE(*std::max_element(percents.begin(), percents.end()), 100);
    }
  }
  // Mode 0 reports the step first; a run without steps is complete at once.
  snpdat::iiisnp = 0;
  run_loop::finish_step = 0;
  ctrl::iii = 0;
  e_s1::firststep = true;
  e_s1::time = 0.0;
  psstep(0);
  expect_next(Message().i(4).i(0).d(0.0));
  expect_next(Message().i(3).i(100));
  expect_nothing_more();
}

TEST_F(Pump, AnimatedValues) {
  telma_agr2(3, 4, 1.5, "V   ");
  telma_agi2(3, 4, -2, "N");
  telma_agrg2(3, 4, 1234.5678, "T ");
  telma_agr(4, 0.25, "A");
  telma_agi(5, 1, "B");
  telma_agrg(6, 0.5, "C");
  expect_next(Message().i(11).i(3).i(4).d(1.5).s("V   "));
  expect_next(Message().i(12).i(3).i(4).i(-2).s("N"));
  expect_next(Message().i(13).i(3).i(4).s("1235").s("T "));
  expect_next(Message().i(11).i(-1).i(4).d(0.25).s("A"));
  expect_next(Message().i(12).i(-1).i(5).i(1).s("B"));
  expect_next(Message().i(13).i(-1).i(6).s("0.5").s("C"));
  ctrl::not2trace = true;  // TELMA wants no graphics traffic
  telma_agr2(3, 4, 1.5, "V");
  ctrl::not2trace = false;
  telmav3::guisoc = false;
  telma_agi2(3, 4, 1, "V");
  telmav3::guisoc = true;
  expect_nothing_more();
}

TEST_F(Pump, LinkThatFailsOrSendsGarbageEndsTheRun) {
  struct Case {
    const char* what;
    int credit;
    std::function<void(peer::TestPeer&)> peer_does;
    const char* error;
  };
  const Case cases[] = {
      {"closed while waiting", 0, [](peer::TestPeer& t) { t.close_connection(); },
       "Exchange Error: Unexpected closure of transport mechanism.\n"},
      {"closed while polling", 5, [](peer::TestPeer& t) { t.close_connection(); },
       "Exchange Error: Unexpected closure of transport mechanism.\n"},
      {"garbage", 0,
       [](peer::TestPeer& t) { t.send_bytes({0xFF, 0xFF, 0xFF, 0xFF, 'j', 'u', 'n', 'k'}); },
       "Exchange Error: Bad message length -1 received.\n"},
  };
  for (const Case& c : cases) {
    SetUp();  // a fresh link for each case
    Capture out(std::cout);
    Capture err(std::cerr);
    c.peer_does(telma);
    for (int k = 0; k < 3000 && !exdataw(); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int credit = c.credit;
    EXPECT_EQ(guarded([&] { pump(credit); }), 2000) << c.what;
    EXPECT_EQ(err.take(), c.error) << c.what;
    EXPECT_NE(out.take().find("ERROR: Abnormal termination of KORVA by GETMSGV3"),
              std::string::npos);
    TearDown();
  }
}

}  // namespace
