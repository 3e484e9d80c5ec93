// engine/components/preinsert.cpp: pre-insertion breaker logic.
#include "components/preinsert.h"

#include <array>
#include <cstdlib>

#include "components/access.h"
#include "components/power_meters.h"
#include "controls/block_support.h"
#include "state/branches.h"
#include "state/e_s1.h"

namespace {

// Counters only tell "no crossing yet" from "crossed"; they stop growing
// long before an int could overflow.
constexpr int kCountCap = 1000000000;

void bump(int& n) {
  if (n < kCountCap) ++n;
}

struct Variant {
  bool timed_mode;       // the timed-opening flag is honoured
  bool new_order_time;   // a new open order sets the change time
};

// State at the cursors: stori(i) previous order, i+1.. sign-change counters;
// storf(f) time of the last order change, f+1.. crossing signals of the
// previous step.
template <int N>
void preinsert(const Variant& v, int order, bool timed, const std::array<double, N>& main_delay,
               const std::array<double, N>& res_delay, double open_delay,
               const std::array<double, N>& cross, std::array<int, N>& main,
               std::array<int, N>& res) {
  const kv::SlotView<int> si = kv::stori_slots(N + 1);
  const kv::Slots sf = kv::storf_slots(N + 1);
  const double t = e_s1::time;
  int& previous = si[1];
  double& changed = sf[1];
  timed = timed && v.timed_mode;

  if (e_s1::timezero) {
    previous = order;
    changed = -1e10;
  }
  if (order != 0) {
    main.fill(0);
    if (previous != 0) {
      if (timed) {
        if (t >= changed + open_delay)
          for (int k = 1; k <= N; ++k) bump(si[k + 1]);
      } else {
        // A value of exactly 0 is no crossing.
        for (int k = 1; k <= N; ++k)
          if (cross[k - 1] * sf[k + 1] < 0.0) bump(si[k + 1]);
      }
      if (e_s1::timezero)
        for (int k = 1; k <= N; ++k) si[k + 1] = 1;
    } else {
      for (int k = 1; k <= N; ++k) si[k + 1] = 0;
      if (v.new_order_time) changed = t;
      if (timed && t >= changed + open_delay)
        for (int k = 1; k <= N; ++k) bump(si[k + 1]);
    }
    for (int k = 1; k <= N; ++k) {
      sf[k + 1] = cross[k - 1];
      res[k - 1] = si[k + 1] == 0 ? 1 : 0;
    }
  } else {
    // Any non-zero previous order was an open one: the close order is new.
    if (previous != 0) changed = t;
    for (int k = 0; k < N; ++k) {
      main[k] = t >= changed + main_delay[k] ? 1 : 0;
      res[k] = t >= changed + res_delay[k] ? 1 : 0;
    }
  }
  previous = order;
}

constexpr Variant kWithTimedOpening{true, true};
constexpr Variant kCrossingsOnly{false, false};

}  // namespace

void preinsert33(int order, int timed, double main_delay_a, double main_delay_b,
                 double main_delay_c, double res_delay_a, double res_delay_b, double res_delay_c,
                 double open_delay, double cross_a, double cross_b, double cross_c, int& main_a,
                 int& main_b, int& main_c, int& res_a, int& res_b, int& res_c) {
  std::array<int, 3> m{}, r{};
  preinsert<3>(kWithTimedOpening, order, timed != 0, {main_delay_a, main_delay_b, main_delay_c},
               {res_delay_a, res_delay_b, res_delay_c}, open_delay, {cross_a, cross_b, cross_c},
               m, r);
  main_a = m[0], main_b = m[1], main_c = m[2];
  res_a = r[0], res_b = r[1], res_c = r[2];
}

void preinsert3(int order, double main_delay_a, double main_delay_b, double main_delay_c,
                double res_delay_a, double res_delay_b, double res_delay_c, double cross_a,
                double cross_b, double cross_c, int& main_a, int& main_b, int& main_c,
                int& res_a, int& res_b, int& res_c) {
  std::array<int, 3> m{}, r{};
  preinsert<3>(kCrossingsOnly, order, false, {main_delay_a, main_delay_b, main_delay_c},
               {res_delay_a, res_delay_b, res_delay_c}, 0.0, {cross_a, cross_b, cross_c}, m, r);
  main_a = m[0], main_b = m[1], main_c = m[2];
  res_a = r[0], res_b = r[1], res_c = r[2];
}

void preinsert11(int order, int timed, double main_delay, double res_delay, double open_delay,
                 double cross, int& main, int& res) {
  std::array<int, 1> m{}, r{};
  preinsert<1>(kWithTimedOpening, order, timed != 0, {main_delay}, {res_delay}, open_delay,
               {cross}, m, r);
  main = m[0];
  res = r[0];
}

void preinsert1(int order, double main_delay, double res_delay, double cross, int& main,
                int& res) {
  std::array<int, 1> m{}, r{};
  preinsert<1>(kCrossingsOnly, order, false, {main_delay}, {res_delay}, 0.0, {cross}, m, r);
  main = m[0];
  res = r[0];
}

void check_pir(double ron, double roff, double r, const std::string& name) {
  if (!(r > ron && r < roff))
    kv::component_error(name,
                        {"Pre-insertion resistance must be between ON and OFF resistances"});
}

void brk_power(int ss, int br_a, int br_b, int br_c, int br_a2, int br_b2, int br_c2, int& flag,
               double t, double& p, double& q) {
  flag = 1;
  const kv::SlotView<int> side = kv::stori_slots(1);  // 1: to-nodes, 0: from-nodes
  if (e_s1::timezero) {
    // The meters check their branches too, but only after the side is
    // chosen from the branches' nodes.
    for (int br : {br_a, br_b, br_c}) korva_testbrn("P3PH3", std::abs(br), ss);
    const int from = branches::ief(std::abs(br_a), ss) + branches::ief(std::abs(br_b), ss) +
                     branches::ief(std::abs(br_c), ss);
    side[1] = from == 0 ? 1 : 0;
  }
  p = p3ph3(ss, br_a, br_b, br_c, t, side[1]);
  q = q3ph3(ss, br_a, br_b, br_c, t, side[1]);
  if (br_a2 != 0 && br_b2 != 0 && br_c2 != 0) {
    p += p3ph3(ss, br_a2, br_b2, br_c2, t, side[1]);
    q += q3ph3(ss, br_a2, br_b2, br_c2, t, side[1]);
  } else {
    kv::model_slots(6);  // the slots of the two meters, so the layout never depends on them
  }
}
