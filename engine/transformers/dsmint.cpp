// The TRANSFORMERS: section reader.
#include <array>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/node_maps.h"
#include "caseinput/units.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/e_s0.h"
#include "state/e_s5.h"
#include "state/e_s5tap.h"
#include "state/fnames.h"
#include "state/ndde.h"
#include "state/temp2.h"
#include "state/umec.h"
#include "transformers/former.h"
#include "transformers/transformers.h"
#include "transformers/umec_core.h"

namespace {

using kv::fmt::write_free;
namespace tf = kv::transformers;
namespace lr = kv::listread;

constexpr int kCopy = 888;

enum class Form { rl, inverse, inverse_r };

// What the reader knows while a call runs: the subsystem of the last
// winding line (0 before the first), for the messages that name one.
struct Reader {
  int base = 0;
  int ss = 0;
};

// The message shows the line; the page may be any of the case's files.
[[noreturn]] void invalid_line(int ss) {
  write_free(std::cout, "Data file name: ", kv::rtrim(fnames::filename));
  outmsg(24, ss, 0, 0, 0.0, 0.0, getdum(0));
  korva_quit("DSMINT", 1);  // outmsg 24 ends the run; never reached
}

// One free-format read from the current unit, continuing onto the next
// records when the line holds too few values.
void read_list(const Reader& r, std::span<const lr::Target> targets) {
  switch (lr::read_list(kv::units(), targets)) {
    case lr::Status::ok:
      return;
    case lr::Status::end_of_file:
      outmsg(4);
      korva_quit("DSMINT", 1);  // outmsg 4 ends the run; never reached
    case lr::Status::error:
      invalid_line(r.ss);
  }
}

// The next line of the record is due: a section word here ends the data.
void next_line() {
  for (;;) {
    const std::string section = fnames::section;
    rdcmnt();
    if (fnames::section != section) {
      write_free(std::cout, " Abrupt end of data in trafo section ");
      korva_quit("DSMINT", 1);
    }
    if (rdcmnt_data_waiting()) return;
  }
}

[[noreturn]] void different_ss(int a, int b) {
  write_free(std::cout, "Xfmr Nodes are in different SS:", a, ":", b);
  korva_quit("DSMINT", 1);
}

// Translates the two page-local nodes of winding line i and checks them;
// record_ss is the transformer's subsystem once known (0 before its first
// winding). Returns the winding's subsystem.
int winding_nodes(Reader& r, int a, int b, int record_ss, int& ga, int& gb) {
  korva_node(r.base, a, ga);
  korva_node(r.base, b, gb);
  const int ssa = a != 0 ? korva_ssnum(r.base, a) : 0;
  const int ssb = b != 0 ? korva_ssnum(r.base, b) : 0;
  if (ssa != ssb && ssa != 0 && ssb != 0) different_ss(ssa, ssb);
  if (ssa == 0 && ssb == 0) {
    write_free(std::cout, "SS for the Xfmr Nodes are not defined.");
    korva_quit("DSMINT", 1);
  }
  const int ss = ssa > ssb ? ssa : ssb;
  // Every winding of a transformer is stamped into, and stepped in, one
  // subsystem: a winding elsewhere cannot belong to it.
  if (record_ss != 0 && ss != record_ss) different_ss(record_ss, ss);
  r.ss = ss;
  return ss;
}

// The range checks of a translated winding, then its nodes are stored.
void store_nodes(int k, int i, int ss, int ga, int gb) {
  const int mb = e_s0::mbus(ss);
  if (ga > mb || gb > mb) outmsg(28, ss, 0, 0, 0.0, 0.0, getdum(0));
  if (ga < 0 || gb < 0 || ga == gb || ga + gb == 0) outmsg(29, ss, 0, 0, 0.0, 0.0, getdum(0));
  kv::caseinput::check_matrix_node(ss, ga);
  kv::caseinput::check_matrix_node(ss, gb);
  e_s5::mcb(i, k) = ga;
  e_s5::ncb(i, k) = gb;
}

// The next transformer number; stops when the tables are full.
int next_transformer() {
  ++e_s5::jset;
  if (e_s5::jset > ndde::nd[4]) outmsg(27, ndde::nd[4], 0, 0, 0.0, 0.0, getdum(0));
  return e_s5::jset;
}

void finish(const Reader& r, int k, int n, bool invert) {
  if (!tf::complete(k, n, invert)) invalid_line(r.ss);
  tf::stamp_read(k, n, r.ss);
}

// A copy of a magnetic-circuit transformer steps its own core, so it takes
// the core data of the transformer it repeats.
void copy_core(int from, int to) {
  umec::awlm(to) = umec::awlm(from);
  umec::lwlm(to) = umec::lwlm(from);
  umec::ayok(to) = umec::ayok(from);
  umec::lyok(to) = umec::lyok(from);
  umec::aol(to) = umec::aol(from);
  umec::lol(to) = umec::lol(from);
  umec::zes(to) = umec::zes(from);
  umec::msl1(to) = umec::msl1(from);
  umec::satenab(to) = umec::satenab(from);
  umec::wn(to) = umec::wn(from);
  umec::bn(to) = umec::bn(from);
  umec::cor(to) = umec::cor(from);
  for (int p = 1; p <= 10; ++p) {
    umec::xt(p, to) = umec::xt(p, from);
    umec::yt(p, to) = umec::yt(p, from);
  }
  for (int i = 1; i <= e_s5::msiz(from); ++i) {
    umec::nturn(i, to) = umec::nturn(i, from);
    umec::ai(i, to) = umec::ai(i, from);
  }
}

// A record that repeats the previous transformer of the case at new nodes.
void copy_record(Reader& r) {
  if (e_s5::jset == 0) invalid_line(r.ss);
  const int prev = e_s5::jset;
  const int n = e_s5::msiz(prev);
  const int type = e_s5::nummag(prev);
  const int tss = e_s5tap::tss(prev);
  const int ss = std::abs(tss);
  const int k = next_transformer();
  ++e_s5::numt(ss);
  e_s5::msiz(k) = n;
  e_s5::nummag(k) = type;
  e_s5tap::tss(k) = tss;
  for (int i = 1; i <= n; ++i) {
    next_line();
    int a = 0, b = 0;
    const std::array<lr::Target, 2> t{&a, &b};
    read_list(r, t);
    int ga = 0, gb = 0;
    winding_nodes(r, a, b, ss, ga, gb);
    store_nodes(k, i, ss, ga, gb);
    tf::copy_row(k, i);
  }
  if (type == 1) copy_core(prev, k);
  tf::copy_work(k, n);
  finish(r, k, n, false);
}

// The four core lines of a magnetic-circuit record of transformer k.
void core_lines(Reader& r, int k) {
  next_line();
  std::array<double, 7> g{};
  read_list(r, std::array<lr::Target, 7>{&g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6]});
  umec::awlm(k) = g[0];
  umec::lwlm(k) = g[1];
  umec::ayok(k) = g[2];
  umec::lyok(k) = g[3];
  umec::aol(k) = g[4];
  umec::lol(k) = g[5];
  umec::zes(k) = g[6];

  next_line();
  double msl1 = 0.0;
  int satenab = 0;
  read_list(r, std::array<lr::Target, 2>{&msl1, &satenab});
  umec::msl1(k) = msl1;
  umec::satenab(k) = satenab;

  next_line();
  std::array<lr::Target, 20> curve;
  for (int p = 1; p <= 10; ++p) {
    umec::xt(p, k) = umec::yt(p, k) = 0.0;
    curve[2 * p - 2] = &umec::xt(p, k);
    curve[2 * p - 1] = &umec::yt(p, k);
  }
  read_list(r, curve);

  next_line();
  int wn = 0, bn = 0, cor = 0;
  read_list(r, std::array<lr::Target, 3>{&wn, &bn, &cor});
  umec::wn(k) = wn;
  umec::bn(k) = bn;
  umec::cor(k) = cor;
}

// Nodes of winding i (of n) of record k between a and b; the first winding
// sets the record's subsystem, size, kind and signed subsystem.
void winding(Reader& r, int k, int i, int n, int a, int b, int& ss, int nummag, int tss_sign) {
  int ga = 0, gb = 0;
  winding_nodes(r, a, b, ss, ga, gb);
  if (i == 1) {
    ss = r.ss;
    // Checked before any row beyond the first is addressed.
    if (n > ndde::nd[3]) outmsg(25, ndde::nd[3], ss, 0, 0.0, 0.0, getdum(0));
    ++e_s5::numt(ss);
    e_s5::msiz(k) = n;
    e_s5::nummag(k) = nummag;
    e_s5tap::tss(k) = tss_sign * ss;
  }
  store_nodes(k, i, ss, ga, gb);
}

// A magnetic-circuit (TYPE 1) record of n windings: turns and leakage
// permeance on the winding lines, then the core lines.
void umec_record(Reader& r, int n) {
  const int k = next_transformer();
  tf::clear_record_work();
  int ss = 0;
  for (int i = 1; i <= n; ++i) {
    next_line();
    int a = 0, b = 0;
    double turns = 0.0, leakage = 0.0;
    read_list(r, std::array<lr::Target, 4>{&a, &b, &turns, &leakage});
    winding(r, k, i, n, a, b, ss, 1, -1);
    umec::nturn(i, k) = turns;
    umec::ai(i, k) = leakage;
  }
  core_lines(r, k);
  // The core routines work on fixed arrays of 23: a record is taken only
  // with the winding and branch counts of its layout.
  if (!kv::umec_core::layout_matches(umec::cor(k), n, umec::bn(k))) {
    write_free(std::cout, "UMEC core layout does not match the record:", umec::cor(k), n,
               umec::bn(k));
    korva_quit("DSMINT", 1);
  }
  const std::string refused = kv::umec_core::bh_cleanup(k, false);
  if (!refused.empty()) {
    write_free(std::cout, refused);
    korva_quit("DSMINT", 1);
  }
  // Every permeance of the core divides by these: none may be 0.
  if (!kv::umec_core::core_data_positive(k)) {
    write_free(std::cout, kv::umec_core::kCoreDataText);
    korva_quit("DSMINT", 1);
  }
  kv::umec_core::saturation_limit(k, false);
  tf::umec_rows(k, n);
  finish(r, k, n, false);
}

// A record with its own winding data (or placeholders when configured).
void transformer_record(Reader& r, int count, int type, int cfg) {
  if (count == 0) outmsg(26, r.ss, 0, 0, 0.0, 0.0, getdum(0));
  if (type == 1) {
    umec_record(r, count < 0 ? -count : count);
    return;
  }
  Form form = Form::rl;
  int n = count;
  if (count < 0) {
    if (type != 0 && type != -1) invalid_line(r.ss);
    form = type == 0 ? Form::inverse : Form::inverse_r;
    n = -count;
  }
  const bool configured = cfg != 0;

  const int k = next_transformer();
  tf::clear_record_work();
  int ss = 0;
  for (int i = 1; i <= n; ++i) {
    next_line();
    int a = 0, b = 0;
    std::vector<lr::Target> t{&a, &b};
    if (!configured) {
      if (form == Form::inverse) {
        for (int j = 1; j <= i; ++j) t.emplace_back(&temp2::hs(j, i));
      } else {
        for (int v = 1; v <= 2 * i; ++v) t.emplace_back(&e_s5::tdatatmp(v));
      }
    }
    read_list(r, t);
    if (configured) {
      // Invertible stand-ins until korva_settfparm forms the real values.
      for (int j = 1; j <= i; ++j) {
        if (form == Form::inverse) {
          temp2::hs(j, i) = j < i ? -1.0 : n;
        } else {
          e_s5::tdatatmp(2 * j - 1) = 0.0;
          e_s5::tdatatmp(2 * j) = form == Form::rl ? (j < i ? 350.8 : 350.7) : (j < i ? -1.0 : n);
        }
      }
    }

    winding(r, k, i, n, a, b, ss, type, form == Form::rl ? 1 : -1);
    switch (form) {
      case Form::rl:
        tf::row_rl(k, i);
        break;
      case Form::inverse:
        tf::row_inverse(k, i);
        break;
      case Form::inverse_r:
        tf::row_inverse_r(k, i);
        if (i == n && !tf::gamma_step_reader(k, n)) invalid_line(ss);
        break;
    }
  }
  finish(r, k, n, form == Form::rl);
}

}  // namespace

void dsmint(int node_base) {
  Reader r;
  r.base = node_base;
  for (;;) {
    rdcmnt();
    if (fnames::section != "TRANSFORMERS:") return;
    if (!rdcmnt_data_waiting()) continue;  // the section word again
    int count = 0, type = 0, cfg = 0;
    const std::array<lr::Target, 3> t{&count, &type, &cfg};
    read_list(r, t);
    if (count == kCopy)
      copy_record(r);
    else
      transformer_record(r, count, type, cfg);
  }
}
