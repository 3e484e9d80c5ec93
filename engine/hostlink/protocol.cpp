// engine/hostlink/protocol.cpp: the run-time protocol with TELMA.
//
// Every number TELMA sends is checked before it addresses an array: a
// monitor code or a peek that names no element is answered with zeros (and
// warned about once), a control index outside the case ends the run.
#include "hostlink/protocol.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <iostream>
#include <thread>

#include "base/format.h"
#include "hostlink/bridge.h"
#include "hostlink/messages.h"
#include "lines/lines.h"
#include "runctl/quit.h"
#include "runctl/runloop.h"
#include "snapshot/snapshot.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/monitorcode.h"
#include "state/ndde.h"
#include "state/pf_display.h"
#include "state/push_button.h"
#include "state/radiolinks.h"
#include "state/run_loop.h"
#include "state/snpdat.h"
#include "state/sock2.h"
#include "state/telmav3.h"

namespace {

// Values one peek returns at most (the size of the monitor list).
constexpr int kMaxPeek = monitorcode::kMax;
// The longest pause TELMA can ask for.
constexpr int kMaxPauseMs = 1000;

// Next step at which the progress is reported; kept from call to call.
int progress_mark = 0;

std::string pending_warning;  // given once the message being composed is sent

int clamp_int(double v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

int nint(double v) { return clamp_int(kv::nearest_steps(v)); }

void give_pending_warning() {
  if (pending_warning.empty()) return;
  const std::string text = std::move(pending_warning);
  pending_warning.clear();
  korva_warn(0, 0, 1, text);
}

template <class A>
bool in1(const A& a, long i) {
  return a.allocated() && i >= 1 && i <= a.extent(1);
}
template <class A>
bool in2(const A& a, long i, long j) {
  return a.allocated() && i >= 1 && i <= a.extent(1) && j >= 1 && j <= a.extent(2);
}

double run_time() {
  const double steps = ctrl::zerot ? static_cast<double>(ctrl::iii) - snpdat::iiisnp : ctrl::iii;
  return steps * e_s1::delt;
}

// Appends one element's value; false when the code names no element (then
// a zero of the element's kind goes in its place).
bool append_value(int type, long index, long ss) {
  bool ok = true;
  auto real = [&](bool valid, auto get) {
    ok = valid;
    exputr(valid ? static_cast<double>(get()) : 0.0);
  };
  auto integer = [&](bool valid, auto get) {
    ok = valid;
    exputi(valid ? get() : 0);
  };
  switch (type) {
    case 0: exputr(run_time()); break;
    case 1: integer(in1(telmav3::stol, index), [&] { return telmav3::stol(index) ? 1 : 0; }); break;
    case 2: integer(in1(telmav3::stoi, index), [&] { return telmav3::stoi(index); }); break;
    case 3:
    case 5: real(in1(telmav3::stof, index), [&] { return telmav3::stof(index); }); break;
    case 4: break;  // complex page store: nothing is sent
    case 6: real(in1(e_s4::pgb, index), [&] { return e_s4::pgb(index); }); break;
    case 7: real(in1(e_s4::var, index), [&] { return e_s4::var(index); }); break;
    case 8: real(in1(e_s4::con, index), [&] { return e_s4::con(index); }); break;
    case 9:
      if (index == 0) {
        exputr(0.0);  // ground
        break;
      }
      real(in2(e_s0::vdc, index, ss), [&] { return e_s0::vdc(index, ss); });
      break;
    case 10: real(in2(branches::cbr, index, ss), [&] { return branches::cbr(index, ss); }); break;
    case 11: real(in2(branches::cbr, index, ss), [&] { return -branches::cbr(index, ss); }); break;
    default: exputr(0.0); break;  // types 12 to 127
  }
  return ok;
}

// One millisecond per unit asked for, at most one second: a sleep, never a
// busy loop, and never long enough to stall the run.
void pause_for(int n) {
  const int ms = std::clamp(n, 0, kMaxPauseMs);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void send_step_report() {
  exputi(4);
  exputi(ctrl::iii);
  exputr(e_s1::time);
  exsend();
}

bool valid_control(int index) {
  return index >= 1 && index <= ndde::nd[16] && index <= telmav3::cx.extent(1) &&
         telmav3::cx.allocated();
}

[[noreturn]] void invalid(const char* text, const char* routine) {
  korva_message(0, 0, 2, 1, text);
  korva_quit(routine, 0);
}

// A value TELMA sets into the case must be a number: a NaN or an infinity
// would only show up later as a failed solution far from its cause.
double finite_value(const char* text, const char* routine) {
  double value = 0.0;
  exgetr(value);
  if (!std::isfinite(value)) invalid(text, routine);
  return value;
}

}  // namespace

void init_monitorcode() {
  monitorcode::n = 0;
  monitorcode::x.fill(0);
  monitorcode::warned_code = monitorcode::warned_peek = false;
}

void outcode(int code, int count) {
  const int type = extract(code, 24, 7);
  long index = 0, ss = 0;
  if (type >= 1 && type <= 8) {
    index = extract(code, 0, 24);
  } else if (type >= 9 && type <= 11) {
    index = extract(code, 0, 16);
    ss = extract(code, 16, 8);
  }
  bool ok = true;
  for (int k = 0; k < count; ++k) {
    ok = append_value(type, index, ss) && ok;
    ++index;
    ++ss;
  }
  if (!ok && !monitorcode::warned_code) {
    monitorcode::warned_code = true;
    pending_warning = "Monitor code " + std::to_string(code) +
                      " names no value of this case; 0 is sent in its place.";
  }
}

void monitor(int mode, int code) {
  switch (mode) {
    case 0:
      exputi(1);
      for (int k = 0; k < monitorcode::n; ++k) outcode(monitorcode::x[static_cast<std::size_t>(k)], 1);
      exsend();
      give_pending_warning();
      break;
    case 2:
      if (monitorcode::n >= monitorcode::kMax) return;  // full: ignored without a reply
      monitorcode::x[static_cast<std::size_t>(monitorcode::n++)] = code;
      exputi(7);
      exputi(code);
      exsend();
      break;
    case 3: {
      if (monitorcode::n == 0) return;
      auto* first = monitorcode::x.data();
      auto* last = first + monitorcode::n;
      auto* at = std::find(first, last, code);
      if (at != last) {
        std::copy(at + 1, last, at);
        *(last - 1) = 0;
        --monitorcode::n;
      }
      exputi(8);
      exputi(code);
      exsend();
      break;
    }
    default: break;
  }
}

void outpsv3() { monitor(0, 0); }

void pspeek() {
  int code = 0, count = 0;
  exgeti(code);
  exgeti(count);
  const int n = std::clamp(count, 0, kMaxPeek);
  std::string cut;
  if (count > kMaxPeek && !monitorcode::warned_peek) {
    monitorcode::warned_peek = true;
    cut = "Peek of " + std::to_string(count) + " values cut to " + std::to_string(kMaxPeek) + ".";
  }
  exputi(6);
  exputi(code);
  exputi(n);
  outcode(code, n);
  exsend();
  if (!cut.empty()) korva_warn(0, 0, 1, cut);
  give_pending_warning();
}

void set_var(int index) {
  if (!valid_control(index)) invalid("Invalid address of Slider/Switch/Dial", "SET_VAR");
  telmav3::cx(index) = finite_value("Invalid value of Slider/Switch/Dial", "SET_VAR");
  exputi(9);
  exputi(index);
  exsend();
}

void set_button(int index) {
  if (!valid_control(index)) invalid("Invalid address of Push Button", "SET_BUTTON");
  const double value = finite_value("Invalid value of Push Button", "SET_BUTTON");
  if (push_button::count >= push_button::kMax) return;  // more presses in one step are ignored
  const auto k = static_cast<std::size_t>(push_button::count++);
  push_button::index[k] = index;
  push_button::saved[k] = telmav3::cx(index);
  telmav3::cx(index) = value;
}

void reset_button() {
  // First to last: a control pressed twice ends at the value before its first press.
  for (int k = 0; k < push_button::count && k < push_button::kMax; ++k) {
    const int index = push_button::index[static_cast<std::size_t>(k)];
    if (telmav3::cx.allocated() && index >= 1 && index <= telmav3::cx.extent(1))
      telmav3::cx(index) = push_button::saved[static_cast<std::size_t>(k)];
  }
  push_button::count = 0;
}

void get_txarray() {
  for (;;) {
    int index = 0;
    exgeti(index);  // a message that ends early gives 0 and ends the list
    if (index <= 0) return;
    if (index > ndde::nd[37] || !in1(radiolinks::tx, index))
      invalid("Invalid element of TX array", "GET_TXARRAY");
    radiolinks::tx(index) = finite_value("Invalid value of TX array", "GET_TXARRAY");
  }
}

void notnow(int n) {
  pause_for(n);
  send_step_report();
}

void set_new_plotstep(double step) {
  const double q = step / e_s1::delt;
  if (!(e_s1::delt > 0.0) || !(std::fabs(q) < static_cast<double>(INT_MAX))) {
    korva_warn(0, 0, 1,
               "Plot step of " + kv::fmt::real_free(step) +
                   " s is too large for the step counter; the plot step is not changed.");
    return;
  }
  const int k = std::max(nint(q), 1);
  if (k == nint(e_s1::print / e_s1::delt)) return;
  e_s1::print = k * e_s1::delt;
  if (!telmav3::guisoc) return;
  exputi(20);
  exputr(e_s1::print * 1e6);  // microseconds
  exsend();
}

void psstep(int mode) {
  if (mode == 0) send_step_report();
  // The steps from the start (time zero, or the snapshot's step) to the
  // finish: a restart makes one more than ctrl::ndelt.
  const double span = static_cast<double>(run_loop::finish_step) - snpdat::iiisnp;
  const int interval = nint(span * 0.01);
  if (e_s1::firststep) progress_mark = clamp_int(static_cast<double>(interval) + snpdat::iiisnp);
  if (ctrl::iii < progress_mark && !e_s1::firststep) return;
  const double done = static_cast<double>(ctrl::iii) - snpdat::iiisnp;
  const int percent = span > 0.0 ? nint(done * 100.0 / span) : 100;
  exputi(3);
  exputi(percent);
  exsend();
  // The last mark is the finish itself, which the run loop reports whether
  // or not it is a print step; once 100 % is out, nothing follows.
  progress_mark = percent >= 100 ? INT_MAX
                                 : std::min(clamp_int(static_cast<double>(progress_mark) + interval),
                                            run_loop::finish_step);
}

void send_pfdata() {
  if (pf_display::nbus > 0 && pf_display::pfdata.allocated()) {
    exputi(15);
    const int n = std::min(pf_display::nbus, pf_display::pfdata.extent(1));
    for (int g = 1; g <= n; ++g) exputr(pf_display::pfdata(g));
    exsend();
  }
  if (pf_display::nwb > 0 && pf_display::pfpqdata.allocated()) {
    exputi(16);
    const int n = std::min(pf_display::nwb, pf_display::pfpqdata.extent(1));
    for (int j = 1; j <= n; ++j)
      for (int v = 1; v <= 3; ++v) exputr(pf_display::pfpqdata(j, v));
    exsend();
  }
}

void send_endofrunmsgs() {
  const int n = std::clamp(ndde::e_ndim[37], 0, radiolinks::tx.allocated() ? radiolinks::tx.extent(1) : 0);
  exputi(0);
  exputi(ctrl::lastrun ? 0 : 1);
  exputi(n);
  for (int k = 1; k <= n; ++k) exputr(radiolinks::tx(k));
  exsend();
}

namespace kv {

void pump_messages(int& credit, int& status, int stop_credit) {
  snpdat::rtsnap = false;
  status = 0;
  for (;;) {
    const bool wait = credit <= 0;
    if (!exrecv(wait)) {
      // A link that failed or closed delivers nothing more: waiting on it
      // would never end.
      if (exfailed()) korva_quit("GETMSGV3", 0);
      if (!wait) return;
      continue;
    }
    int code = 0;
    exgeti(code);
    switch (code) {
      case 0:
        status = 1;
        credit = std::max(credit, stop_credit);
        return;
      case 22:
        status = 2;  // the reply value stays for the caller
        return;
      case 1: {
        int n = 0;
        exgeti(n);
        if (n > 0)
          credit = credit > INT_MAX - n ? INT_MAX : credit + n;
        else
          notnow(n == INT_MIN ? INT_MAX : -n);
        break;
      }
      case 2:
      case 3: {
        int monitored = 0;
        exgeti(monitored);
        monitor(code, monitored);
        break;
      }
      case 4:
      case 7: {
        int index = 0;
        exgeti(index);
        if (code == 4)
          set_var(index);
        else
          set_button(index);
        break;
      }
      case 5: {
        double step = 0.0;
        exgetr(step);
        sock2::rtpr = step;
        set_new_plotstep(step);
        break;
      }
      case 6: pspeek(); break;
      case 8: send_pfdata(); break;
      case 15:
        if (ctrl::rank == 1) {
          snpdat::rtsnap = true;
          korva_writesnap();
          snpdat::rtsnap = false;
        }
        break;
      case 21: get_txarray(); break;
      case 23:
        ctrl::nrun = ctrl::mmm;
        ctrl::lastrun = true;
        break;
      case 25: recvlnkports(); break;
      case 28:
        notnow(0);
        credit = 0;
        break;
      case 29:
        if (ctrl::mruntype != 1) korva_stoprun1(0);
        break;
      case 31: e_s4::update_ag = true; break;
      default: kv::fmt::write_free(std::cout, "Unimplemented message #", code); break;
    }
  }
}

}  // namespace kv

namespace {

bool graphics_wanted() { return telmav3::guisoc && !ctrl::not2trace; }

void send_graphics_head(int kind, int id1, int id2) {
  exputi(kind);
  exputi(id1);
  exputi(id2);
}

}  // namespace

void telma_agr2(int id1, int id2, double value, const std::string& name) {
  if (!graphics_wanted()) return;
  send_graphics_head(11, id1, id2);
  exputr(value);
  exputs(name);
  exsend();
}

void telma_agi2(int id1, int id2, int value, const std::string& name) {
  if (!graphics_wanted()) return;
  send_graphics_head(12, id1, id2);
  exputi(value);
  exputs(name);
  exsend();
}

void telma_agrg2(int id1, int id2, double value, const std::string& name) {
  if (!graphics_wanted()) return;
  send_graphics_head(13, id1, id2);
  exputg(value);
  exputs(name);
  exsend();
}

void telma_agr(int id2, double value, const std::string& name) { telma_agr2(-1, id2, value, name); }
void telma_agi(int id2, int value, const std::string& name) { telma_agi2(-1, id2, value, name); }
void telma_agrg(int id2, double value, const std::string& name) {
  telma_agrg2(-1, id2, value, name);
}
