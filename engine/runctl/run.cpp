// engine/runctl/run.cpp: the run routine, the multiple-run loop, banner and
// finish report.
#include "runctl/run.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <iostream>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "caseinput/case_reader.h"
#include "hostlink/catalog.h"
#include "hostlink/clock.h"
#include "hostlink/dialog.h"
#include "hostlink/messages.h"
#include "hostlink/output_files.h"
#include "runctl/allocation.h"
#include "runctl/ss_matrices.h"
#include "runctl/quit.h"
#include "runctl/runloop.h"
#include "runctl/ss_matrices.h"
#include "snapshot/snapshot.h"
#include "state/assorc.h"
#include "state/clvi.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s5.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_s8.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/korio.h"
#include "state/misses.h"
#include "state/outppp.h"
#include "state/push_button.h"
#include "state/run_loop.h"
#include "state/snpdat.h"
#include "state/telmav3.h"
#include "state/versin.h"

namespace {

constexpr int kLineWidth = 72;  // fnames::dumlin

bool starts_from_data() { return kv::rtrim(assorc::input) == "DATA"; }

// Number of numbered snapshot files the run will write; 0 when none.
int snapshot_files() {
  if (!snpdat::newsnp || !(snpdat::snpinc > 0.0)) return 0;
  const double n = std::trunc(ctrl::ndelt * e_s1::delt / snpdat::snpinc);
  if (!(n < INT_MAX)) return INT_MAX;
  return n > 0.0 ? static_cast<int>(n) : 0;  // a run that makes no step writes none
}

[[noreturn]] void run_too_long() {
  korva_message(0, 0, 2, 2, "Duration of run is too long for the selected time step.");
  korva_message(0, 0, 2, -1, "Increase the solution time step or reduce the duration of run.");
  korva_quit("INITCOM", 0);
}

void release_engine_arrays() {
  deallocate_nd();
  deallocate_pf();
  int status = 0;
  e_s0::deallocate_ss(status);
}

}  // namespace

namespace kv {

Elapsed elapsed_time(const DateTime& start, const DateTime& end) {
  auto seconds_of = [](const DateTime& d) {
    std::tm t{};
    t.tm_year = d.year - 1900;
    t.tm_mon = d.month - 1;
    t.tm_mday = d.day;
    t.tm_hour = d.hour;
    t.tm_min = d.minute;
    t.tm_sec = d.second;
    t.tm_isdst = -1;
    return std::mktime(&t);
  };
  const std::time_t a = seconds_of(start), b = seconds_of(end);
  double d = std::difftime(b, a);
  if (a == std::time_t(-1) || b == std::time_t(-1) || !(d > 0.0)) d = 0.0;  // clock set back
  const long long s = std::min(std::llround(d), static_cast<long long>(INT_MAX) * 3600);
  Elapsed e;
  e.hours = static_cast<int>(std::min(s / 3600, static_cast<long long>(INT_MAX)));
  e.minutes = static_cast<int>(s / 60 % 60);
  e.seconds = static_cast<int>(s % 60);
  return e;
}

}  // namespace kv

int aflush(int value) { return value; }

void hello(kv::DateTime& start, bool gui) {
  korio::iin = 5;
  korio::iout = 6;
  datetim(start.year, start.month, start.day, start.hour, start.minute, start.second);
  if (gui) {
    outxmsg(1, 2, "", {versin::version});
    outxmsg(5, 83, "", {start.month, start.day, start.year});
    outxmsg(5, 84, "", {start.hour, start.minute, start.second});
  } else {
    outmsg(231, 0, 0, 0, versin::version);
    outmsg(232, start.year, start.month, start.day);
    outmsg(233, start.hour, start.minute, start.second);
  }
}

void goodby(bool gui, const kv::DateTime& start) {
  fnames::dumlin = std::string(kLineWidth, ' ');
  int cpu_h = 0, cpu_m = 0, cpu_s = 0, cpu_ms = 0;
  cputime(cpu_h, cpu_m, cpu_s, cpu_ms);
  kv::DateTime end;
  datetim(end.year, end.month, end.day, end.hour, end.minute, end.second);
  const kv::Elapsed elapsed = kv::elapsed_time(start, end);

  fnames::dumlin = kv::pad(kv::pad(fnames::inam, 34), kLineWidth);
  outmsg(234, 0, 0, 0, 0.0, 0.0, fnames::dumlin);

  if (outppp::outfil) {
    // Report the output files of every run made; runs other than the last
    // wrote files only when channels were plotted on them.
    const int n = std::min(ctrl::mmm, ctrl::nrun);
    ctrl::lastrun = false;
    for (ctrl::mmm = 1; ctrl::mmm <= n; ++ctrl::mmm) {
      if (ctrl::mmm == ctrl::nrun) ctrl::lastrun = true;
      if (ctrl::lastrun || outppp::mplt > 0) korva_outputfile(0);
    }
  }
  korva_snapfile(0);
  if (ctrl::nrun > 1) {
    fnames::dumlin = kv::pad(fnames::mnam, kLineWidth);
    outmsg(237, 0, 0, 0, 0.0, 0.0, fnames::dumlin);
  }

  if (gui) {
    outxmsg(5, 85, "", {end.hour, end.minute, end.second});
    outxmsg(5, 87, "", {elapsed.hours, elapsed.minutes, elapsed.seconds});
    outxmsg(5, 86, "", {cpu_h, cpu_m, cpu_s, cpu_ms});
  } else {
    fnames::dumlin = std::string(kLineWidth, ' ');
    outmsg(238, start.year, start.month, start.day);
    outmsg(239, start.hour, start.minute, start.second);
    outmsg(240, end.hour, end.minute, end.second);
  }
}

void korva_initcom() {
  ++run_loop::run_serial;
  fnames::iunitout = 0;
  push_button::count = 0;
  ctrl::firstrun = ctrl::mmm == 1;
  ctrl::lastrun = ctrl::mmm == ctrl::nrun;
  snpdat::icntsp = 0;
  snpdat::icntsprt = 0;
  snpdat::rtsnap = false;

  ctrl::ddelt = e_s1::delt;
  if (e_s1::delt > e_s1::print) e_s1::print = e_s1::delt;

  const bool from_snapshot = !starts_from_data();
  // The finish time given for a restart counts from the snapshot.
  if (from_snapshot && ctrl::firstrun) e_s1::fintim += snpdat::iiisnp * e_s1::delt;
  // A timed snapshot asked for at the end of the run waits for the finish time.
  if (snpdat::snapatend) snpdat::tsnap = e_s1::fintim;

  // Step numbers run from the first step to one past the last and must stay
  // 32-bit integers, also on a restart from a snapshot.
  const double last = kv::nearest_steps(e_s1::fintim / e_s1::delt);
  const double first = from_snapshot ? snpdat::iiisnp + 1.0 : 0.0;
  if (!(e_s1::delt > 0.0) || !(std::fabs(last) < INT_MAX) || std::max(last, first) + 1.0 > INT_MAX)
    run_too_long();
  // A finish time before the start makes no step.
  ctrl::ndelt = static_cast<int>(std::max(last - first, -1.0));

  for (int ss = 1; ss <= int2::nmat; ++ss) {
    int2::ntriang(ss) = 0;
    // The whole matrix is to be factorised. A run from a snapshot keeps the
    // snapshot's start row, so that its first step treats the matrix as
    // changed only when the run that wrote it would have; the factors, which
    // the snapshot does not hold, are then formed in full all the same.
    if (!from_snapshot) e_s8::mxinv(ss) = 1;
    // The chatter counters of a snapshot carry on, as in the run that wrote it.
    if (from_snapshot) continue;
    for (int j = 1; j <= e_s0::mbus(ss); ++j) {
      clvi::icntv(j, ss) = 0;
      clvi::nchat_rep(j, ss) = true;
    }
    for (int j = 1; j <= int2::insb(ss); ++j) {
      clvi::icntbr(j, ss) = 0;
      clvi::brchat_rep(j, ss) = true;
    }
  }

  if (ctrl::firstrun) {
    if (outppp::outfil && outppp::jplt <= 0) outppp::outfil = false;
    if (snapshot_files() > 10) kv::fmt::write_free(std::cout, "Warning: Too many snapshots");
  }
}

void korva(bool, bool gui) {
  versin::vername = getbuildverstr(32);
  versin::version = 4.6;

  fnames::dumlin = std::string(kLineWidth, ' ');
  misses::imis = 0;
  e_s7::line = 0;
  e_s7ph::lineph = 0;
  e_s7mfd::linemfd = 0;
  e_s7lnk::lnk_server = 0;
  e_s7lnk::lnk_client = 0;
  e_s7::tstepmin = 1e99;
  ctrl::firstrun = true;
  fnames::iunit = 49;

  kv::DateTime start;
  telmav3::guisoc = gui;
  if (gui) {
    dialogv3();
    hello(start, gui);
  } else {
    hello(start, gui);
    dialog();
  }

  using kv::fmt::write_free;
  using kv::fmt::write_record;
  write_free(std::cout, "****");
  write_free(std::cout, "* KORVA for TELMA 4.6: ", kv::pad(versin::vername, 32));
  write_free(std::cout, "****");

  int abort = 0;
  // ctrl::nrun is read anew for every run: TELMA may add one at a run's end.
  for (ctrl::mmm = 1; ctrl::mmm <= ctrl::nrun; ++ctrl::mmm) {
    snpdat::iiisnp = 0;
    misses::imis = 0;
    e_s5::jset = 0;
    fnames::iunit = 49;
    if (ctrl::multirun)
      write_record(std::cout, "('=> KORVA Run # ',I5,' of ',I5,' Started...')", ctrl::mmm,
                   ctrl::nrun);

    if (starts_from_data())
      korva_readdata();
    else
      korva_readsnap();
    korva_initcom();

    if (ctrl::mmm == 1) {
      if (outppp::outfil && outppp::jplt <= 0) outppp::outfil = false;
      const int n = snapshot_files();
      if (n > 10) outmsg(ctrl::nrun > 1 ? 229 : 230, n);
    }

    korva_runloop(gui, abort);

    if (ctrl::multirun && !gui)
      write_record(std::cout, "('=> Completed run # ',I5,' of ',I5 )", ctrl::mmm, ctrl::nrun);
    if (ctrl::lastrun)
      for (int i = 1; i <= int2::nmat; ++i) outmsg(203, i, int2::ntriang(i));
    if (abort) break;
  }

  if (abort && ctrl::multirun) {
    const std::string stars(51, '*');
    write_free(std::cout);
    write_free(std::cout, stars);
    write_free(std::cout, "WARNING: TELMA aborted KORVA on run", ctrl::mmm, " of", ctrl::nrun);
    write_free(std::cout, "KORVA did not close Multiple-run output file(s).");
    write_free(std::cout, "This may cause file system error on next run.");
    write_free(std::cout, stars);
    write_free(std::cout);
  }

  goodby(gui, start);
  release_engine_arrays();
}
