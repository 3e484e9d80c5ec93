// engine/runctl/runloop.cpp: the time-step loop of one run, one step, the
// print-step counter and the storage rule.
#include "runctl/runloop.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "base/text.h"
#include "caseinput/dimensions.h"
#include "hostlink/bridge.h"
#include "hostlink/clock.h"
#include "hostlink/output_files.h"
#include "hostlink/protocol.h"
#include "lines/lines.h"
#include "network/solution.h"
#include "runctl/buildgm.h"
#include "runctl/case_model.h"
#include "runctl/quit.h"
#include "runctl/state_check.h"
#include "runctl/storage_checks.h"
#include "snapshot/snapshot.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_s4.h"
#include "state/fnames.h"
#include "state/harmimp.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/korio.h"
#include "state/options.h"
#include "state/outppp.h"
#include "state/radiolinks.h"
#include "state/rt_config.h"
#include "state/run_loop.h"
#include "state/snpdat.h"
#include "state/storage.h"
#include "state/telmav3.h"

namespace {

// Steps per print interval. The interval may come from TELMA at any time: a
// zero, negative or unreadable one makes every step a print step.
int steps_per_interval(double print, double delt) {
  const double q = kv::nearest_steps(print / delt);
  if (!(q > 0.0)) return 0;
  return q < INT_MAX ? static_cast<int>(q) : INT_MAX;
}

// The run-start message to TELMA, the LNK line names and the plot step.
void announce_run(int steps_per_print) {
  const std::string host = kv::rtrim(kv::pad(getmyhostname(), 15));
  exputi(2);
  exputi(outppp::jplt);
  exputi(ctrl::ndelt / std::max(steps_per_print, 1));
  exputi(ctrl::nrun);
  exputi(ctrl::mmm);
  exputs(host);
  exsend();
  sendlnknames();
  if (ctrl::firstrun) init_monitorcode();
  exputi(20);
  exputr(e_s1::print * 1e6);  // plot step in microseconds
  exsend();
}

}  // namespace

void korva_resetdsd() {
  e_s2::nexc = 0;
  storage::nstorl = storage::nstori = storage::nstorf = storage::nstorc = 1;
  storage::this_ = 1;
  rt_config::nrtcl = rt_config::nrtci = rt_config::nrtcf = rt_config::nrtcc = 1;
  telmav3::nstol = telmav3::nstoi = telmav3::nstof = telmav3::nstoc = 0;
  telmav3::nvar = 0;
  telmav3::ncx = 0;
  korva_resetdso();  // the counters reset before both passes
  // The models add their injections afresh every step.
  for (int ss = 1; ss <= int2::nmat; ++ss)
    for (int k = 1; k <= int2::nmb(ss); ++k) {
      const int n = int2::ll(k, ss);
      e_s0::ccin(n, ss) = 0.0;
      e_s0::ggin(n, ss) = 0.0;
    }
}

void korva_resetdso() {
  storage::nstxfrl = storage::nstxfri = storage::nstxfrf = storage::nstxfrc = 1;
  telmav3::nnode = 0;
  telmav3::npgb = 0;
  telmav3::nsubs = 0;
  telmav3::ntxfr = 0;
  telmav3::nxfmr = 0;
  radiolinks::ntxrx = 0;
  telmav3::ncall_no = 1;
  telmav3::ncscs = telmav3::ncscr = 0;
  for (int ss = 1; ss <= int2::nmat; ++ss) telmav3::nbrch(ss) = 0;
}

void korva_chkstep(double print, double& print_seen, int& counter, int& steps_per_print,
                   bool& poll, bool& print_step) {
  if (print != print_seen) {
    steps_per_print = steps_per_interval(print, e_s1::delt);
    print_seen = print;
  }
  ++counter;
  if (counter < steps_per_print) {
    poll = false;
    print_step = false;
  } else {
    counter = 0;
    print_step = true;
    // A link that has failed is looked at too: the pump ends the run then,
    // instead of the run going on to spend its credit.
    poll = telmav3::guisoc && (exdataw() || exfailed());
  }
}

void korva_timestep() {
  korva_resetdsd();
  kv::walk::start_pass(true);
  e_s1::onstep = true;
  dsdyn();
  korva_chktxfrs();
  ctrl::lastrun = ctrl::mmm == ctrl::nrun;
  if (int2::nmat > 0) {
    if (e_s1::firststep) lnk_init();
    if (e_s1::timezero) korva_buildgm();
    intsolvi();
  }
  e_s1::onstep = true;
  if (outppp::outfil && (ctrl::lastrun || outppp::mplt > 0) && fnames::iunitout == 0)
    korva_outputfile(1);
  korva_resetdso();
  kv::walk::start_pass(false);
  dsout();
  kv::walk::end_step();
  if (e_s1::firststep) korva_chkstor();
  korva_chknexc();
  korva_chknrtc();
  korva_chktxfrs();
  // Results leave a run only on print steps (records, frames to TELMA):
  // the stores are checked there and at the end of the run.
  if (run_loop::print_step) korva_chkstate();
  if (telmav3::guisoc) calc_pf();
}

void korva_runloop(bool gui, int& abort) {
  ++run_loop::run_serial;
  e_s1::firststep = true;
  e_s1::laststep = false;
  abort = 0;
  int pump = 0;

  int steps_per_print = steps_per_interval(e_s1::print, e_s1::delt);
  double print_seen = e_s1::print;
  const bool from_data = kv::rtrim(assorc::input) == "DATA";
  int counter = 0;
  if (from_data) {
    counter = steps_per_print - 1;  // the first step is a print step
    e_s1::timezero = true;
  } else {
    e_s1::timezero = false;
  }
  // A run from a snapshot goes on with the step after the snapshot's.
  ctrl::iii = from_data ? 0 : snpdat::iiisnp + 1;
  run_loop::lasttsn = ctrl::iii + ctrl::ndelt;
  run_loop::finish_step = run_loop::lasttsn;

  // Steps TELMA has granted; on the console the pump is never called.
  int credit = 0;
  if (gui) announce_run(steps_per_print);

  if (!from_data) {
    // The cursors restored from the snapshot become, or meet, the reference.
    korva_chknexc();
    korva_chknrtc();
  }

  while (ctrl::iii <= run_loop::lasttsn) {
    bool poll = false, print_step = false;
    korva_chkstep(e_s1::print, print_seen, counter, steps_per_print, poll, print_step);
    run_loop::print_step = print_step;
    e_s4::update_ag = false;

    if (gui) {
      reset_button();
      if (poll || e_s1::firststep || credit <= 0) {
        getmsgv3(credit, pump);  // without credit this waits for TELMA
        if (pump == 1) {
          abort = 1;
          korva_stoprun1(1);
        }
      }
      if (e_s1::firststep && !e_s1::timezero && outppp::jplt == outppp::jplt2 &&
          !ctrl::not2trace) {
        // One frame for the step the snapshot was taken at.
        --ctrl::iii;
        outpsv3();
        ++ctrl::iii;
      }
      if (e_s1::firststep || e_s1::laststep) e_s4::update_ag = true;
      if (ctrl::not2trace) e_s4::update_ag = false;
    }

    if (e_s1::timezero) {
      // Start-of-run passes: the configured components write their constants.
      korva_resetdsd();
      harmimp::harm_num = 0;
      dsdyn_begin();
      korva_resetdso();
      dsout_begin();
      korva_chknrtc();
    }

    e_s1::delt = ctrl::ddelt;
    e_s1::time = ctrl::iii * e_s1::delt;
    int1::solution_time = (ctrl::iii - 1.0) * e_s1::delt;

    korva_timestep();

    if (options::prndim && e_s1::firststep) korva_writedim(korio::iout);
    if (gui) {
      if (ctrl::not2trace) {
        psstep(e_s1::firststep ? 0 : 1);
      } else if (e_s1::firststep || print_step) {
        psstep(0);
        outpsv3();
      } else if (ctrl::iii == run_loop::finish_step) {
        psstep(1);
      }
    }
    // The progress ends at the finish, whether or not it is a print step.
    if (print_step || ctrl::iii == run_loop::finish_step) korva_percentcomplete(gui);
    if (ctrl::lastrun && outppp::snpfil &&
        std::fabs(snpdat::tsnap - e_s1::time) < 0.5001 * e_s1::delt)
      korva_writesnap();
    if (ctrl::lastrun && print_step && outppp::pplot && !gui) korva_screenplot();
    if (print_step && outppp::outfil && fnames::iunitout != 0) korva_outputfile(3);

    ++ctrl::iii;
    if (gui) credit = std::max(credit - 1, 0);
    e_s1::timezero = false;
    e_s1::firststep = false;
    if (ctrl::iii == run_loop::lasttsn) e_s1::laststep = true;
  }

  // No run ends with a NaN in its stores, whether or not its last step was
  // a print step.
  if (!run_loop::print_step) korva_chkstate();
  // The files are written out and closed before TELMA hears of the end: a
  // last write that fails ends the run as any failed write does, and no
  // normal end reaches TELMA for a cut result set.
  if (outppp::outfil && fnames::iunitout != 0) korva_outputfile(2);
  if (gui) {
    send_pfdata();
    outpsv3();
    send_endofrunmsgs();
    // Wait for TELMA's reply, handling whatever else it sends first.
    do {
      credit = 0;
      getmsgv3(credit, pump);
    } while (pump == 0);
    if (pump == 1) {
      abort = 1;
      korva_stoprun1(1);
    } else if (pump == 2) {
      int reply = 0;
      exgeti(reply);
      if (ctrl::mrunctrl && reply == 1) ++ctrl::nrun;
    }
  }
}
