// engine/hostlink/link_dialog.cpp: the start-up dialog over the link. TELMA
// sends the run settings and the power-flow display configuration, ended by
// message 19; the engine then checks the chosen input.
#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <string>

#include "base/text.h"
#include "hostlink/bridge.h"
#include "hostlink/catalog.h"
#include "hostlink/dialog.h"
#include "hostlink/messages.h"
#include "hostlink/output_files.h"
#include "runctl/allocation.h"
#include "runctl/quit.h"
#include "snapshot/snapshot.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/ndde.h"
#include "state/outppp.h"
#include "state/pf_display.h"
#include "state/snpdat.h"
#include "state/telmav3.h"

namespace {

constexpr std::size_t kName = 34;  // file name fields

std::string read_name() {
  std::string s;
  exgets(static_cast<int>(kName), s);
  return s;
}

int read_int() {
  int v = 0;
  exgeti(v);
  return v;
}

double read_real() {
  double v = 0.0;
  exgetr(v);
  return v;
}

// A time from TELMA that is not a number would leave the run without an end
// or the snapshot without an instant.
double read_time(const char* what) {
  const double t = read_real();
  if (!std::isfinite(t)) {
    korva_message(0, 0, 2, 1, std::string(what) + " from TELMA is not a finite number");
    korva_quit("DIALOGV3", 0);
  }
  return t;
}

// True when the files of a name would be hidden: the base name `base`
// forms from it has nothing after its folder.
bool no_base_name(const std::string& name, std::string (*base)(const std::string&)) {
  const std::string b = base(name);
  return b.size() == b.rfind('/') + 1;  // also when there is no '/'
}

// A file name from TELMA, refused when the files it names would have no base
// name and be hidden, such as ".inf" or "dir/.snp": an empty name (a
// message cut short), one that begins with a blank, or one such as "..",
// ".hid" or "dir/.x" with nothing before the point. `base` forms the base
// name as the files will.
std::string read_file_name(const char* what, std::string (*base)(const std::string&)) {
  const std::string name = read_name();
  const bool empty = kv::trim(name).empty();
  const char* fault = empty                      ? "is empty"
                      : name[0] == ' '           ? "begins with a blank"
                      : no_base_name(name, base) ? "has no base name"
                                                 : nullptr;
  if (fault != nullptr) {
    std::string text = std::string(what) + " from TELMA " + fault;
    if (!empty) text += ": \"" + kv::rtrim(name) + "\"";
    korva_message(0, 0, 2, 1, text);
    korva_quit("DIALOGV3", 0);
  }
  return name;
}

// Message 9: the data array kept for snapshots. A repeated message replaces it.
void pfinitdata() {
  const int n = exheld(read_int(), 8);
  ndde::e_ndim[18] = n;
  telmav3::dx_array.release();
  if (n <= 0) return;
  telmav3::dx_array.allocate(n);
  for (int k = 1; k <= n; ++k) telmav3::dx_array(k) = read_real();
}

// Message 17: the display sizes. A repeated message replaces the arrays and
// starts the configuration again.
void pfstationdata() {
  int count[5];
  for (int& c : count) c = std::max(read_int(), 0);
  deallocate_pf();
  allocate_pf(count[0], count[1], count[2], count[3], count[4]);
  pf_display::pfdata.clear();
  pf_display::pfsubs.clear();
  pf_display::pfnodes.clear();
  pf_display::pfbus.clear();
  pf_display::pfbranch.clear();
  pf_display::pftwindings.clear();
  pf_display::pfconductors.clear();
  pf_display::pfpqdata.clear();
  pf_display::ibus = 0;
  pf_display::ielem = 1;
  pf_display::checked = false;
}

bool display_configured(int code) {
  if (pf_display::pfdata.allocated()) return true;
  korva_warn(0, 0, 1,
             "Power-flow message " + std::to_string(code) +
                 " before the display sizes (message 17) is dropped.");
  return false;
}

// Message 18: one bus, in bus order.
void pfbusdata() {
  if (!display_configured(18)) return;
  const int ss = read_int();
  const int n = read_int();
  int slot[3] = {0, 0, 0};
  const int listed = exheld(n, 4);
  for (int k = 1; k <= listed; ++k) slot[(k - 1) % 3] = read_int();  // a fourth node overwrites the first
  if (pf_display::ibus < INT_MAX) ++pf_display::ibus;
  const int bus = pf_display::ibus;
  if (bus > ndde::nd[50]) return;
  pf_display::pfsubs(bus, 1) = ss;
  pf_display::pfsubs(bus, 2) = n;
  for (int k = 1; k <= 3; ++k) pf_display::pfnodes(bus, k) = k <= std::min(n, 3) ? slot[k - 1] : 0;
}

// Message 20: one element, in element order. Entries beyond the sizes of
// message 17 are read and dropped.
void pfbranchdata() {
  if (!display_configured(20)) return;
  const int e = pf_display::ielem;
  const bool kept = e >= 1 && e <= ndde::nd[65];
  const int b = read_int();
  if (kept) pf_display::pfbus(e) = b;
  const int groups = b >= 1 && b <= ndde::nd[50] ? pf_display::pfsubs(b, 2) : 3;
  for (int p = 1; p <= groups && exleft() > 0; ++p) {
    const bool phase = kept && p <= 3;
    const int nbr = exheld(read_int(), 4);
    for (int j = 1; j <= nbr; ++j) {
      const int k = read_int();
      if (phase && j <= ndde::nd[66]) pf_display::pfbranch(e, p, j) = k;
    }
    const int nw = exheld(read_int(), 8);
    for (int k = 1; k <= nw; ++k) {
      const int x = read_int(), w = read_int();
      if (phase && k <= ndde::nd[67]) {
        pf_display::pftwindings(e, p, k, 1) = x;
        pf_display::pftwindings(e, p, k, 2) = w;
      }
    }
    const int ncd = exheld(read_int(), 8);
    for (int l = 1; l <= ncd; ++l) {
      const int a = read_int(), j = read_int();
      if (phase && l <= ndde::nd[68]) {
        pf_display::pfconductors(e, p, l, 1) = a;
        pf_display::pfconductors(e, p, l, 2) = j;
      }
    }
  }
  if (pf_display::ielem < INT_MAX) ++pf_display::ielem;
}

// Message 15: a timed snapshot.
void timed_snapshot() {
  const std::string name = read_file_name("Snapshot file name", snapshot_base_name);
  const double t = read_time("Snapshot time");
  const int kind = read_int();
  const double at = t < 0.0 ? e_s1::fintim + 1e12 : t == 0.0 ? e_s1::delt : t;
  snpdat::tsnap = at;
  fnames::snam = name;
  outppp::snpfil = true;
  if (kind > 0) {
    snpdat::snpinc = at;
    snpdat::newsnp = kind == 2;
  } else {
    snpdat::snpinc = e_s1::fintim + 1e12;
    snpdat::newsnp = false;
  }
}

void multiple_runs() {
  const int n = read_int();
  fnames::mnam = read_name();
  if (n > 1) {
    ctrl::multirun = true;
    ctrl::nrun = n;
  } else if (n <= 0) {
    ctrl::multirun = true;
    ctrl::mrunctrl = true;
    ctrl::nrun = 2;
  }
}

// Handles one start-up message; true at its end (message 19).
bool startup_message(int code) {
  switch (code) {
    case 9: pfinitdata(); break;
    case 10:
      fnames::inam = read_name();
      assorc::input = "DATA";
      ctrl::zerot = false;
      fnames::mapname = fnames::inam;
      break;
    case 11: {
      fnames::inam = read_name();
      const int flag = read_int();
      e_s1::fintim = read_time("Finish time");
      assorc::input = "SNAP";
      ctrl::zerot = flag == 1;
      break;
    }
    case 12: outppp::outfil = false; break;
    case 13:
      fnames::onam = read_file_name("Output file name", output_base_name);
      outppp::outfil = true;
      break;
    case 14:
      outppp::snpfil = false;
      snpdat::tsnap = 1.0e6;
      snpdat::snpinc = 1.0e6;
      snpdat::newsnp = false;
      break;
    case 15: timed_snapshot(); break;
    case 16: multiple_runs(); break;
    case 17: pfstationdata(); break;
    case 18: pfbusdata(); break;
    case 19: return true;
    case 20: pfbranchdata(); break;
    case 24: ctrl::mruntype = read_int(); break;
    case 26:
      ctrl::not2trace = read_int() != 0;
      ctrl::rank = read_int();
      break;
    default: break;  // not a start-up code: the rest of it is not read
  }
  return false;
}

}  // namespace

void dialogv3() {
  dialog_defaults(DialogSide::link);
  for (;;) {
    if (!exrecv(true)) {
      // A failed or closed link delivers nothing more.
      if (exfailed()) korva_quit("DIALOGV3", 0);
      continue;
    }
    int code = 0;
    exgeti(code);
    if (startup_message(code)) break;
  }

  if (kv::rtrim(assorc::input) != "DATA") {
    int ok = 0;
    double time = 0.0;
    check_snap(ok, time);
    exputi(17);
    exputr(time);
    exsend();
    return;
  }
  // A missing case map file is only noted here; the case reader stops the
  // run when it cannot open it.
  std::ifstream map(kv::rtrim(fnames::inam));
  if (!map.is_open()) outxmsg(3, 3, "", {fnames::inam});
}
