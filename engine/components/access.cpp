/*
 * Gives component models their voltages, branch currents and record bases from global tables
 * indexed by node or branch and subsystem. The accessors do no range check, so a model calls the
 * korva_test* routines first; these return for valid numbers and otherwise print the reason and
 * quit. Record access is a paired walk: this_istorx yields the bases of the record at
 * storage::this_, and next_istorx claims its space and moves on to the next. cdc and g_updat keep
 * state between calls in this file's globals.
 */
#include "components/access.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iostream>
#include <array>

#include "base/format.h"
#include "base/text.h"
#include "network/solution.h"
#include "runctl/quit.h"
#include "runctl/stores.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/int2.h"
#include "state/snpdat.h"
#include "state/spcial.h"
#include "state/storage.h"

using kv::fmt::write_free;
using kv::fmt::write_record;

namespace {

// Node 0 is answered here without a lookup, because the tables count nodes from 1.
double node_voltage(int ss, int node) { return node == 0 ? 0.0 : e_s0::vdc(node, ss); }
double new_voltage(int node) { return node == 0 ? 0.0 : spcial::vdcnew(node); }

// Wall-clock reading of the display throttle's last refresh, in the units of
// the number hhmmss.sss.
double g_updat_saved = 0.0;

// 14:05:09.250 gives 140509.25. The number is not a count of seconds: from 14:05:59 to 14:06:00 it
// grows by 41, so a difference equals elapsed seconds only within one minute.
double clock_reading() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return local.tm_hour * 10000.0 + local.tm_min * 100.0 + local.tm_sec + ms / 1000.0;
}

}  // namespace

double korva_vvdc(int ss, int a, int b) { return node_voltage(ss, a) - node_voltage(ss, b); }
double korva_vnode(int ss, int node) { return node_voltage(ss, node); }
double korva_vvdcnew(int a, int b) { return new_voltage(a) - new_voltage(b); }
double korva_vnewnode(int node) { return new_voltage(node); }

double vbranch(int ss, int br) {
  return node_voltage(ss, branches::ief(br, ss)) - node_voltage(ss, branches::iet(br, ss));
}

double cbranch(int ss, int br) { return branches::cbr(br, ss); }

namespace {

// The branch cdc found for a node pair. Branch ends change only when a case
// is read, so the first step of every run scans and later steps reuse what it
// found; an entry is checked against the tables before use.
struct PairKey {
  int a, b, ss;
  bool operator==(const PairKey&) const = default;
};
// Direct-mapped by a multiplicative hash of the pair: a lookup is one probe.
// Two pairs on one slot take turns; a pair not found is looked for again.
struct CdcEntry {
  PairKey key{-1, -1, -1};
  // Branch 0 marks an unused slot, since a hit needs a branch of at least 1.
  int branch = 0;
};
std::array<CdcEntry, 1024> g_cdc_branch;

CdcEntry& cdc_slot(const PairKey& k) {
  const std::uint64_t h =
      ((std::uint64_t(std::uint32_t(k.a)) << 32) ^ std::uint32_t(k.b)) * 0x9e3779b97f4a7c15ull +
      std::uint32_t(k.ss) * 0xc2b2ae3d27d4eb4full;
  // Shifting by 54 leaves 0..1023, which matches the 1024 entries. Array size and shift must
  // change together: 2048 entries would need a shift of 53.
  return g_cdc_branch[static_cast<std::size_t>(h >> 54)];  // the top 10 bits
}

}  // namespace

double cdc(int a, int b, int ss) {
  if (a == b) a = 0;
  const int n = int2::insb(ss);
  auto joins = [&](int k) {
    const int f = branches::ief(k, ss), t = branches::iet(k, ss);
    return (f == a && t == b) || (f == b && t == a);
  };
  auto current = [&](int k) {
    // cbr counts from-node to to-node, and the result counts b to a. For a branch from 3 to 7
    // carrying 2 A, cdc(7, 3, ss) gives 2 and cdc(3, 7, ss) gives -2.
    return branches::ief(k, ss) == b ? branches::cbr(k, ss) : -branches::cbr(k, ss);
  };
  const PairKey key{a, b, ss};
  if (!e_s1::timezero && !e_s1::firststep) {
    const CdcEntry& hit = cdc_slot(key);
    // The range test has to precede `joins`, which indexes the branch tables. `joins` then
    // confirms that the remembered branch still connects the pair.
    if (hit.key == key && hit.branch >= 1 && hit.branch <= n && joins(hit.branch))
      return current(hit.branch);
  }
  // Parallel branches are only reported, and only at time zero; the run continues with the
  // lowest-numbered match.
  if (e_s1::timezero) {
    int matches = 0;
    for (int k = 1; k <= n; ++k) matches += joins(k);
    if (matches > 1) {
      write_free(std::cout, "Inappropriate use of obsolete function CDC");
      write_free(std::cout, "to measure current across parallel branches");
      write_free(std::cout, "between nodes: ", a, b);
      write_free(std::cout, "Use CBR array to measure current through a branch");
      write_free(std::cout, "See the on-line help on writing your own models");
    }
  }
  for (int k = 1; k <= n; ++k) {
    if (!joins(k)) continue;
    cdc_slot(key) = {key, k};
    return current(k);
  }
  write_free(std::cout, "No branch between nodes", a, b);
  korva_quit("CDC", 0);
}

double korva_ivdcnew(int ss, int br, double reached, bool atstart, bool aftersw) {
  // This changes the global storage::this_ and does not restore it, so a caller in the middle of
  // its own record must save it first.
  storage::this_ = branches::thisbr(br, ss);
  // The `> 0` test comes first so that stori is not indexed for a branch without a record.
  const bool ac = storage::this_ > 0 && storage::stori(storage::this_) == 101;
  const double e = branches::source(br, ss)
                       ? korva_gete(br, ss, aftersw, ac, true, false, atstart, reached)
                       : 0.0;
  const double v = korva_vvdcnew(branches::ief(br, ss), branches::iet(br, ss));
  const double ih = korva_geti(br, ss, aftersw, true, atstart, reached);
  // The source voltage adds to the branch voltage before the conductance applies. With geq = 0.5,
  // v = 10, e = 2 and ih = 1 the current is 0.5 * 12 + 1 = 7.
  return branches::geq(br, ss) * (v + e) + ih;
}

void korva_testssn(const std::string& name, int ss) {
  if (ss < 0) {
    write_record(std::cout, "('Negative Subsystem Number:',I3)", ss);
  } else if (ss == 0) {
    write_record(std::cout, "('Zero Subsystem Number')");
  } else if (ss > int2::nmat) {
    write_record(std::cout, "('Current SS# (',I3,' ) is greater than max SS# ',I3)", ss, int2::nmat);
  } else {
    return;
  }
  korva_quit(name, 0);
}

void korva_testnn(const std::string& name, int node, int ss) {
  // The subsystem is checked first because mbus is indexed by it below.
  korva_testssn(name, ss);
  if (node < 0) {
    write_record(std::cout, "('Negative Node Number:',I5)", node);
  } else if (node == 0) {
    write_record(std::cout, "('Zero Node Number')");
  } else if (node > e_s0::mbus(ss)) {
    write_record(std::cout, "('Current Node# (',I5,' ) > max Node#',I5,' in SS',I3)", node,
                 e_s0::mbus(ss), ss);
  } else {
    return;
  }
  korva_quit(name, 0);
}

void korva_testbrn(const std::string& name, int br, int ss) {
  korva_testssn(name, ss);
  if (br == 0) {
    write_record(std::cout, "('Zero Branch Number')");
  } else if (br > int2::insb(ss)) {
    write_record(std::cout, "('Current Branch# (',I5,' ) > max Br#',I5,' in SS',I3)", br,
                 int2::insb(ss), ss);
  } else if (br < 0) {
    write_record(std::cout, "('Negative Branch #',I5,' in SS',I3)", br, ss);
  } else {
    return;
  }
  korva_quit(name, 0);
}

void korva_testswa(const std::string& name, int br, int ss) {
  korva_testssn(name, ss);
  // A branch that does not exist has no switch flag to look at.
  if (br < 1 || br > int2::insb(ss)) korva_testbrn(name, br, ss);
  if (branches::switch_(br, ss)) return;
  write_record(std::cout, "('Branch#',I5,' does not have a switch attribute.')", br);
  write_record(std::cout, "('FROM and TO Nodes: ',I5,1X,I5)", branches::ief(br, ss),
               branches::iet(br, ss));
  korva_quit(name, 0);
}

void korva_migrate(const std::string& name) {
  write_free(std::cout, kv::pad(name, 12), " has been discontinued and cannot be supported");
  write_free(std::cout, "See Migrating to KORVA 3.1 section in on-line help");
  korva_quit(name, 0);
}

void swint5() { korva_migrate("SWINT5"); }

double e_btor(bool b) { return b ? 1.0 : 0.0; }

bool e_rtob(double x) {
  // Adding or subtracting a half before truncating rounds to nearest: 0.49 gives 0 and false,
  // while 0.5 and -0.5 give 1 and -1 and true. Staying in double avoids integer overflow for large
  // x; a NaN yields true.
  const double n = std::trunc(x > 0.0 ? x + 0.5 : x - 0.5);
  return n != 0.0;
}

int e_btoi(bool b) { return b ? 1 : 0; }
bool e_itob(int i) { return i != 0; }

std::int16_t e_itoi2(int i, bool clear_sign) {
  // Values outside 16 bits wrap: 70000 becomes 4464 and 40000 becomes -25536. With clear_sign the
  // latter becomes 7232, which is the low 15 bits and not the absolute value.
  auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned>(i) & 0xFFFFu));
  if (clear_sign && v < 0) v = static_cast<std::int16_t>(v & 0x7FFF);
  return v;
}


double p2rx(double m, double a) { return m * std::cos(a * 0.017453292519943); }
double p2ry(double m, double a) { return m * std::sin(a * 0.017453292519943); }
double r2pm(double x, double y) { return std::sqrt(x * x + y * y); }
double r2pa(double x, double y) {
  // When both parts are within 1e-20 of zero the angle is taken as 0, so numerical noise gives no
  // arbitrary direction. Otherwise the result lies between -180 and 180; r2pa(0, -1) is -90.
  if (std::abs(x) > 1e-20 || std::abs(y) > 1e-20) return std::atan2(y, x) * 57.29577951308232;
  return 0.0;
}

void this_istorx(int& storc_base, int& storl_base, int& own_ints, int& storf_base) {
  const int t = storage::this_;
  // Skips the four header entries: with this_ = 10, the bases come from entries 11 to 13, and
  // nstori and own_ints become 14. The output arguments are not in record order and are all int&,
  // so swapped ones would compile unnoticed.
  storage::nstori = t + 4;
  storc_base = storage::stori(t + 3);
  storl_base = storage::stori(t + 1);
  own_ints = t + 4;
  storf_base = storage::stori(t + 2);
}

void next_istorx(int n_storc, int n_storf, int n_stori, int n_storl) {
  // Taken in the order the store report lists the stores.
  storage::take_storl(n_storl);
  storage::take_stori(n_stori);
  storage::take_storf(n_storf);
  storage::take_storc(n_storc);
  // Must stay after the takes, because nstori then marks where the next component's record starts.
  storage::this_ = storage::nstori;
}

int g_updat(double interval) {
  const int n = ctrl::iii - snpdat::iiisnp;
  // Refreshes about five times per ndelt steps: ndelt = 1000 gives k = 200. Up to 10 steps k is 1,
  // which also keeps ndelt / 5 from becoming a zero divisor below.
  const int k = ctrl::ndelt <= 10 ? 1 : ctrl::ndelt / 5;
  const double c = clock_reading();
  if (e_s1::firststep) g_updat_saved = c;
  // A reading below the saved one means the clock passed midnight or was set back; without this
  // test the time criterion could stay unmet for hours.
  if (c - g_updat_saved > interval || c < g_updat_saved || n % k == 0) {
    g_updat_saved = c;
    return 1;
  }
  return e_s1::laststep ? 1 : 0;
}
