// The top page Main with both generator pages and the three load buses, read
// from a fixture and stepped by the run loop: its channels from the link
// values, its walk, and its breakers as TELMA sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/variants.h"
#include "hostlink/bridge.h"
#include "hostlink/exchange.h"
#include "hostlink/test_peer.h"
#include "page_case.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/radiolinks.h"
#include "state/telmav3.h"

namespace {

void replace_in_file(const std::string& file, const std::string& from, const std::string& to) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  in.close();
  std::string text = s.str();
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  std::ofstream(file) << text;
}

// Element e of Main's link slot k: the fixture gives every slot three
// elements of its own, and Main's slots come first.
double& link(int k, int e = 1) { return radiolinks::tx(radiolinks::txrx(k) + e - 1); }

// A link value that tells its slot and element apart from every other.
double value_of(int k, int e = 1) { return 1000.0 * k + 100.0 * e + 7.0; }

void set_all_links() {
  for (int k = 1; k <= 41; ++k)
    for (int e = 1; e <= ((k == 2 || k == 3 || k == 14) ? 3 : 1); ++e) link(k, e) = value_of(k, e);
}

// What channel c shows: link (element) over a divisor, or 100 x the
// percentage of two links.
struct Channel {
  int link, element;
  double divisor;
  int percent_of = 0;  // the divisor's link
};

// Channels 1 to 54 of case_a's Main.
const Channel kChannels[54] = {
    {2, 1, 1},       {2, 2, 1},       {2, 3, 1},       {5, 1, 1},       {2, 1, 1},
    {3, 1, 1},       {3, 2, 1},       {3, 3, 1},       {14, 1, 1},      {14, 2, 1},
    {14, 3, 1},      {40, 1, 1},      {41, 1, 1},      {38, 1, 1},      {39, 1, 1},
    {36, 1, 375},    {37, 1, 375},    {34, 1, 375},    {35, 1, 375},    {32, 1, 1},
    {33, 1, 1},      {32, 1, 150000}, {33, 1, 150000}, {29, 1, 1},      {31, 1, 1},
    {29, 1, 150000}, {31, 1, 150000}, {27, 1, 375},    {28, 1, 375},    {30, 1, 375},
    {24, 1, 375},    {25, 1, 375},    {26, 1, 375},    {20, 1, 375},    {22, 1, 375},
    {23, 1, 375},    {17, 1, 150000}, {19, 1, 150000}, {21, 1, 150000}, {15, 1, 150000},
    {16, 1, 150000}, {18, 1, 150000}, {11, 1, 1, 13},  {9, 1, 1, 12},   {10, 1, 1, 13},
    {8, 1, 1, 12},   {6, 1, 1},       {7, 1, 1},       {9, 1, 1},       {11, 1, 1},
    {8, 1, 1},       {10, 1, 1},      {1, 1, 1},       {4, 1, 1},
};

double expected(const Channel& c) {
  const double x = value_of(c.link, c.element);
  return c.percent_of ? 100.0 * (x / value_of(c.percent_of)) : x / c.divisor;
}

class MainCase : public pagetest::PageCase {
 protected:
  void SetUp() override {
    pagetest::PageCase::SetUp();
    pagetest::top = pages::main_page;
  }
  // The 54 channels and Main's 157 real slots (Main comes first: base 0)
  // after each dynamics pass.
  std::vector<std::vector<double>> channels, slots;
  void record_channels() {
    pagetest::after_dyn = [this] {
      std::vector<double> c(55), f(158);
      for (int j = 1; j <= 54; ++j) c[j] = e_s4::pgb(j);
      for (int j = 1; j <= 157; ++j) f[j] = telmav3::stof(j);
      channels.push_back(c);
      slots.push_back(f);
    };
  }
};

TEST_F(MainCase, ChannelsFromTheLinksByTheirTable) {
  // Steps 1 and 2 with every link 0; then each link its own value; then
  // R8 = 1 over R12 = 0.
  record_channels();
  int step = 0;
  pagetest::after_out = [&step] {
    ++step;
    if (step == 2) set_all_links();
    if (step == 3) {
      link(8) = 1.0;
      link(12) = 0.0;
    }
  };
  struct Form { const char* name; const char* map; pages::MainForm form; int nnode; };
  for (const Form& f :
       {Form{"case_a", "main.map", pages::kCaseA.main, 123},
        Form{"links 26, 27 swapped, load_1 first", "main.map",
             {.links_26_27_swapped = true, .load_1 = pages::Load1Place::before_first_ratio}, 123},
        Form{"load_1 after the first ratio", "main.map",
             {.load_1 = pages::Load1Place::after_first_ratio}, 123},
        Form{"no breakers", "main_plain.map", pages::kMainPlain, 117}}) {
    SCOPED_TRACE(f.name);
    testsupport::reset_data_model();  // each form is a case of its own
    channels.clear();
    slots.clear();
    step = 0;
    pages::CaseVariant v = pages::kCaseA;
    v.main = f.form;
    int walk[6] = {};
    auto record = pagetest::after_dyn;
    pagetest::after_dyn = [&, record] {
      if (e_s1::timezero)
        for (int* w = walk; const int c : {telmav3::ncall_no, telmav3::nnode, radiolinks::ntxrx,
                                           telmav3::ntxfr, telmav3::npgb, telmav3::nstoi})
          *w++ = c;
      record();
    };
    const std::string log = run("main", f.map, v);
    pagetest::after_dyn = record;
    ASSERT_EQ(channels.size(), 21u) << log;
    // Station, Main and its sub-pages: 18 instances, Main's 54 channels.
    EXPECT_EQ(std::vector<int>(walk, walk + 6),
              (std::vector<int>{19, f.nnode, 90, 18, 54, 22}));
    for (int n = 0; n < 2; ++n)
      for (int j = 1; j <= 54; ++j) ASSERT_EQ(channels[n][j], 0.0) << "step " << n << " channel " << j;
    for (int j = 1; j <= 54; ++j) {
      Channel c = kChannels[j - 1];
      if (f.form.links_26_27_swapped && (c.link == 26 || c.link == 27)) c.link = 53 - c.link;
      EXPECT_DOUBLE_EQ(channels[2][j], expected(c)) << "channel " << j;
    }
    // Slots that no channel shows: the divisors R12 and R13, the link values
    // kept beside their quotients, and constant divisors.
    auto r = [&f](int k, int e = 1) {
      if (f.form.links_26_27_swapped && (k == 26 || k == 27)) k = 53 - k;
      return value_of(k, e);
    };
    for (const auto& [slot, want] : std::vector<std::pair<int, double>>{
             {28, r(12)}, {31, r(13)}, {18, r(8) / r(12)}, {3, r(5)}, {36, r(15)},
             {50, r(26)}, {51, r(27)}, {98, r(26) / 375}, {102, r(27) / 375},
             {81, 150000.0}, {143, 1.0}, {157, r(2, 3)}})
      EXPECT_DOUBLE_EQ(slots[2][slot], want) << "slot " << slot;
    EXPECT_DOUBLE_EQ(slots[3][18], 1e100);
    EXPECT_DOUBLE_EQ(channels[3][46], 1e102);
    EXPECT_DOUBLE_EQ(channels[3][44], value_of(9) * 1e102);  // R9 / R12 as well
    EXPECT_EQ(channels[3][51], 1.0);
    EXPECT_EQ(channels[3][1], channels[3][5]);
  }
}

// Main's reports over the link to a scripted TELMA. case_a's breakers open
// at 10.15 s and 10.6 s; for a short run the test variant opens them at
// 0.15 s and 0.3 s, when the generators feed the buses already.
class MainOverLink : public MainCase {
 protected:
  static constexpr int kMarker = -77, kEnd = -12345;
  static constexpr double kOpen1 = 0.15, kOpen2 = 0.3;

  void TearDown() override {
    delete exTELMA;
    exTELMA = nullptr;
    telmav3::guisoc = false;
    MainCase::TearDown();
  }

  // One message from Main: what, for which breaker, and the time of the step
  // that sent it (0 for the first steps).
  struct Report {
    int code, id;
    std::string name;
    int value;
    double time;
  };

  std::vector<Report> run_over_link() {
    peer::TestPeer telma;
    telma.run({peer::accept(), peer::expect_until(kEnd)});
    EXPECT_TRUE(host_link_connect("127.0.0.1", static_cast<unsigned short>(telma.port())));
    // Main talks to TELMA as under the link (display values on the first and
    // the last step); after each late dynamics pass a marker gives the time.
    pagetest::top = [](const pages::CaseVariant& v, pages::Pass pass) {
      telmav3::guisoc = true;
      e_s4::update_ag = e_s1::firststep || e_s1::laststep;
      pages::main_page(v, pass);
      telmav3::guisoc = false;
      if (pass == pages::Pass::dyn && e_s1::time > 0.1) {
        exputi(kMarker);
        exputr(e_s1::time);
        exsend();
      }
    };
    pages::CaseVariant v = pages::kCaseA;
    v.main.signal_1 = kOpen1;
    v.main.signal_2 = kOpen2;
    const std::string log = run("main", "main.map", v, [] {
      replace_in_file("main.map", "FINISH_TIME = 1E-3", "FINISH_TIME = 0.36");
    });
    exputi(kEnd);
    exsend();
    EXPECT_EQ(telma.join(), std::vector<std::string>{}) << log;

    // Each report takes the time of the marker after it.
    std::vector<Report> reports;
    std::size_t timed = 0;
    bool late = false;
    for (const peer::Bytes& m : telma.received()) {
      peer::Reader r(m, telma.order());
      const int code = r.i();
      if (code == kMarker) {
        const double t = r.d();
        late = true;
        for (; timed < reports.size(); ++timed) reports[timed].time = t;
      } else if (code == 12 || code == 13) {
        Report rep{code, 0, "", 0, 0.0};
        r.i();  // the call number
        rep.id = r.i();
        if (code == 12) rep.value = r.i();
        else r.s();  // the value as text
        rep.name = r.s();
        EXPECT_TRUE(r.ok() && r.at_end()) << rep.name;
        reports.push_back(rep);
        if (!late) timed = reports.size();  // the first step's: time 0
      }
    }
    return reports;
  }
};

TEST_F(MainOverLink, BreakerStatesOnceAtTheStartThenAsTheyOpen) {
  const std::vector<Report> reports = run_over_link();
  // The first step: both breakers' three phases, closed; P and Q of the
  // first breaker only.
  struct Opening { int id; double from, to; };
  for (const Opening& b :
       {Opening{1682074782, kOpen1, kOpen1 + 0.05}, Opening{500633348, kOpen2, kOpen2 + 0.05}}) {
    for (const char* phase : {"BOpen1", "BOpen2", "BOpen3"}) {
      SCOPED_TRACE(std::to_string(b.id) + " " + phase);
      std::vector<Report> seen;
      for (const Report& r : reports)
        if (r.code == 12 && r.id == b.id && r.name == phase) seen.push_back(r);
      ASSERT_EQ(seen.size(), 3u);
      EXPECT_EQ(seen[0].value, 0);
      EXPECT_EQ(seen[0].time, 0.0);
      EXPECT_EQ(seen[1].value, 1);
      EXPECT_EQ(seen[2].value, 2);
      EXPECT_GE(seen[1].time, b.from);
      EXPECT_LT(seen[1].time, seen[2].time);
      EXPECT_LE(seen[2].time, b.to);
    }
  }
  std::vector<std::string> powers;
  for (const Report& r : reports)
    if (r.code == 13) {
      EXPECT_EQ(r.id, 1682074782);
      powers.push_back(r.name);
    }
  EXPECT_EQ(powers, (std::vector<std::string>{"P", "Q", "P", "Q"}));
}

}  // namespace
