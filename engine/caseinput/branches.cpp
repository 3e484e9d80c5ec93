/*
 * Reads the data lines of the BRANCHES: section and turns them into branches of a subsystem: type
 * flags, companion-model constants and a share of the matrix gm. korva_rdbrs drives the loop:
 * korva_brgetn takes the node numbers, which lead to the matrix nodes and the subsystem, then the
 * next branch number is claimed, korva_brparm clears that slot and reads type and values, and the
 * loop derives the rest. Results go to shared arrays, mostly indexed (branch, subsystem). Input
 * that cannot be used ends the run through korva_quit.
 */
#include "caseinput/branches.h"

#include <array>
#include <cmath>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/listread.h"
#include "caseinput/data_lines.h"
#include "caseinput/node_maps.h"
#include "caseinput/units.h"
#include "components/access.h"
#include "runctl/quit.h"
#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/clvi.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/harmimp.h"
#include "state/ideal.h"
#include "state/int1.h"
#include "state/int2.h"

using kv::fmt::write_free;

namespace {

constexpr std::size_t kLineWidth = 255;
constexpr int kValues = 10;
// Must not exceed kValues: a letter takes at most one value, so this cap keeps value[next++]
// inside the array.
constexpr int kTypeLetters = 10;
// Parentheses matter: braces would make a two-character string instead of 47 dashes.
const std::string kDashes(47, '-');

// Callers rely on this not returning; the failing cases of the read switch, for one, have no
// break.
template <class... A>
[[noreturn]] void fail(const char* routine, const A&... items) {
  write_free(std::cout, items...);
  korva_quit(routine, 1);
}

[[noreturn]] void unreadable() { fail("RDBRS", "Error while reading branch data"); }

bool blank(char c) { return c == ' ' || c == '\t'; }

void print(std::initializer_list<const char*> lines) {
  for (const char* l : lines) write_free(std::cout, l);
}

}  // namespace

// Takes only the first two items of the line; the type word after them is never looked at, so the
// line can be read before its subsystem is known.
void korva_brgetn(const std::string& line, int& n1, int& n2) {
  if (kv::listread::read_values(line, &n1, &n2) != kv::listread::Status::ok) unreadable();
}

void korva_brparm(std::string& line, int ss, int br, int& n1, int& n2, double& r, double& l,
                  double& c, double& e, double& i0, double& v0) {
  using namespace branches;
  for (Array<double, 2>* a : {&cbr, &ccbr, &ccbrd, &ebr, &ebrd, &ebron, &ebrof, &swlevl, &geq, &geqd,
                              &geqon, &geqof, &rlg, &rcg, &rcl, &rsc, &rsl, &ccl, &ccld, &ccc, &cccd,
                              &g2l, &g2c, &v12l, &v20l})
    (*a)(br, ss) = 0.0;
  geqchange(br) = false;
  // brnsw is indexed by switch number, not branch number. Clearing entry br loses nothing while
  // there are fewer switches than br, as when both counts start at zero.
  for (Array<int, 2>* a : {&brnsw, &ief, &iet, &thisbr}) (*a)(br, ss) = 0;
  for (Array<bool, 2>* a : {&resistor, &inductor, &capacitr, &source, &switch_, &idealbr, &openbr,
                            &defrdbr, &flipidlbr})
    (*a)(br, ss) = false;
  int1::iorv(br, ss) = 0;
  clvi::icntbr(br, ss) = 0;
  int1::xstor(br, ss) = 1.5;
  clvi::brchat_rep(br, ss) = false;
  harmimp::branch_r(br, ss) = 0.0;
  harmimp::branch_l(br, ss) = 0.0;
  harmimp::branch_c(br, ss) = 0.0;
  r = l = c = e = i0 = v0 = 0.0;

  // The type word is the third word of the line; it is blanked out so that
  // the values can be read after the node numbers.
  std::string type;
  // Words are split at blanks and tabs only, so the node numbers need one between them; "1,2"
  // would count as a single word.
  int words = 0;
  for (std::size_t k = 0; k < line.size(); ++k) {
    if (blank(line[k]) || (k > 0 && !blank(line[k - 1]))) continue;
    if (++words < 3) continue;
    for (std::size_t j = k; j < line.size() && !blank(line[j]) && type.size() < kTypeLetters; ++j) {
      type += line[j];
      line[j] = ' ';
    }
    break;
  }

  std::array<double, kValues> value{};
  {
    // The list has twelve items, and running out of them counts as unreadable. A line with fewer
    // than ten values must therefore end with '/', which leaves the others at 0.
    std::array<kv::listread::Target, 2 + kValues> t{&n1, &n2};
    for (int k = 0; k < kValues; ++k) t[2 + k] = &value[k];
    if (kv::listread::read_list(line, std::span<const kv::listread::Target>(t)) !=
        kv::listread::Status::ok)
      unreadable();
  }

  // Values are handed out in letter order, and S, D and A take none. "1 2 RSL 5 0.01 /" gives r =
  // 5 and l = 0.01. Letters are case-sensitive: i and v are lower case, the others upper case.
  int next = 0;  // the value the next letter takes
  for (const char letter : type) {
    switch (letter) {
      case 'R':
        r = value[next++];
        resistor(br, ss) = true;
        harmimp::branch_r(br, ss) = r;
        continue;
      case 'L':
        l = value[next++];
        inductor(br, ss) = true;
        harmimp::branch_l(br, ss) = l;
        continue;
      case 'C':
        c = value[next++];
        capacitr(br, ss) = true;
        harmimp::branch_c(br, ss) = c * 1e-6;
        continue;
      case 'E':
        e = value[next++];
        source(br, ss) = true;
        continue;
      case 'i':
        i0 = value[next++];
        continue;
      case 'v':
        v0 = value[next++];
        continue;
      case 'S':
        switch_(br, ss) = true;
        continue;
      case 'D':
        defrdbr(br, ss) = true;
        switch_(br, ss) = true;
        continue;
      // An ideal branch overrides the element, source and switch letters before it, and letters
      // after it are not looked at.
      case 'A':
        idealbr(br, ss) = true;
        e_s0::idealss(ss) = true;
        resistor(br, ss) = inductor(br, ss) = capacitr(br, ss) = false;
        source(br, ss) = switch_(br, ss) = false;
        return;
      default:
        write_free(std::cout, std::string("Error: Unknown branch type: ") + letter);
        korva_quit("BRPARM", 1);
    }
  }
}

void korva_rdbrs(int node_base) {
  using namespace branches;
  constexpr const char* kName = "RDBRS";
  rdcmnt();
  // Both paths through the body call rdcmnt before the section is tested again; without that the
  // loop could not move on.
  while (fnames::section == "BRANCHES:") {
    if (!rdcmnt_data_waiting()) {  // the section word again
      rdcmnt();
      continue;
    }
    std::string line;
    switch (kv::units().read(fnames::iunit, line)) {
      case kv::Units::Read::ok:
        break;
      case kv::Units::Read::end_of_file:
        fail(kName, "Unexpected End_Of_File");
      case kv::Units::Read::error:
        unreadable();
    }
    if (line.size() > kLineWidth) line.resize(kLineWidth);

    int n1 = 0, n2 = 0, a = 0, b = 0;
    korva_brgetn(line, n1, n2);
    korva_node(node_base, n1, a);
    korva_node(node_base, n2, b);
    if (kv::caseinput::branch_is_shorted(a, b)) fail(kName, "Branch is shorted.");

    const int ss1 = n1 != 0 ? korva_ssnum(node_base, n1) : 0;
    const int ss2 = n2 != 0 ? korva_ssnum(node_base, n2) : 0;
    if (ss1 != 0 && ss2 != 0 && ss1 != ss2) fail(kName, "Branch Nodes are in different SS:", ss1, ":", ss2);
    // A node number of 0 has no subsystem and counts as 0, so the larger value is the one that is
    // known: 0 and 3 give 3.
    const int ss = ss1 > ss2 ? ss1 : ss2;
    kv::caseinput::check_matrix_node(ss, a);
    kv::caseinput::check_matrix_node(ss, b);

    e_s0::RealView gm;
    e_s0::FlagView filled;
    e_s0::assign_gm_ptr(ss, gm);
    e_s0::assign_filled_ptr(ss, filled);
    const int br = int2::insb(ss) + 1;
    // Checked before insb is stored, so the count never passes the size of the arrays.
    if (br > ief.extent(1)) fail(kName, "Too many branches:", br, ">", ief.extent(1));
    int2::insb(ss) = br;

    double r = 0, l = 0, c = 0, e = 0, i0 = 0, v0 = 0;
    korva_brparm(line, ss, br, n1, n2, r, l, c, e, i0, v0);

    // The end nodes can only be stored now, because korva_brparm has just zeroed both entries.
    iet(br, ss) = b;
    ief(br, ss) = a;
    const bool both = a != 0 && b != 0;
    if (both) filled(b, a) = filled(a, b) = true;
    const int k = a + b;  // the non-ground end of a branch to ground

    const double dt = e_s1::delt;
    const double rl = inductor(br, ss) ? 2.0 * l / dt : 0.0;
    g2l(br, ss) = std::abs(rl) > 1e-20 ? 1.0 / rl : 0.0;
    // Written as a negated test so that a NaN would fail too; it must come before the division by
    // c.
    if (capacitr(br, ss) && !(c > 0.0))
      fail(kName, "Capacitance of branch", br, "in SS", ss, "is 0 or below:", c);
    // This is dt / (2C) with c in microfarads: dt = 5e-5 and c = 1 give 25 ohms. The inductor's 2L
    // / dt with l = 0.01 gives 400 ohms.
    const double rc = capacitr(br, ss) ? dt * 500000.0 / c : 0.0;
    g2c(br, ss) = std::abs(rc) > 1e-20 ? 1.0 / rc : 0.0;

    // With gonmax = 1000, a resistance of 0.001 or less is dropped. A branch that also has L or C
    // carries on without its resistor; otherwise the whole branch becomes ideal.
    if (resistor(br, ss) && std::abs(r) <= 1.0 / ideal::gonmax(ss)) {
      r = 0.0;
      write_free(std::cout, kDashes);
      write_free(std::cout, "Branch ", br, " in SS ", ss);
      if (inductor(br, ss) || capacitr(br, ss)) {
        resistor(br, ss) = false;
        write_free(std::cout, "Resistive portion");
      } else {
        idealbr(br, ss) = true;
        e_s0::idealss(ss) = true;
      }
      print({"has been converted to an ideal branch because",
             "R value is less than the user defined limit!"});
      write_free(std::cout, kDashes);
    }

    const double z = r + rl + rc;
    const double y = std::abs(z) > 1e-20 ? 1.0 / z : 0.0;
    // A source with exactly no impedance is a legitimate ideal source, so it is made ideal below
    // without a warning.
    const bool ideal_source = z == 0.0 && source(br, ss);

    // This only warns. A z of 1e-12 keeps its conductance of 1e12, while one of 1e-25 is warned
    // about here and then made ideal by the next test.
    if (std::abs(z) <= 1e-10 && !switch_(br, ss) && !ideal_source && !idealbr(br, ss)) {
      write_free(std::cout, kDashes);
      if (resistor(br, ss)) {
        write_free(std::cout, "Resistor in Branch ", br, " in SS ", ss);
        write_free(std::cout, "is extremely small: ", r);
      }
      if (inductor(br, ss)) {
        write_free(std::cout, "Inductance in Branch ", br, " in SS ", ss);
        write_free(std::cout, "is extremely small: ", l);
      }
      if (capacitr(br, ss)) {
        write_free(std::cout, "Capacitor in Branch ", br, " in SS ", ss);
        write_free(std::cout, "is extremely large: ", c);
      }
      print({"Very small R or L or very large C values", "can result in numerical instability due to",
             "computer precision.", "We suggest converting this to an ideal branch!"});
      write_free(std::cout, kDashes);
    }

    if (std::abs(z) <= 1e-20 && !switch_(br, ss) && !idealbr(br, ss)) {
      idealbr(br, ss) = true;
      e_s0::idealss(ss) = true;
      if (!ideal_source) {
        write_free(std::cout, kDashes);
        write_free(std::cout, "Branch ", br, " in SS ", ss);
        print({"has been converted to an ideal branch", "because RLC values are out of range!"});
        write_free(std::cout, kDashes);
      }
    }

    // Switches are numbered per subsystem in reading order, and brnsw leads from that number back
    // to the branch.
    if (switch_(br, ss)) {
      const int n = ++nsw(ss);
      brnsw(n, ss) = br;
    }
    int1::xstor(br, ss) = 1.5;
    thisbr(br, ss) = 0;
    int1::iorv(br, ss) = 0;
    flipidlbr(br, ss) = false;
    geqchange(br) = false;
    ccl(br, ss) = ccld(br, ss) = ccc(br, ss) = cccd(br, ss) = 0.0;
    cbr(br, ss) = i0;
    ccbr(br, ss) = 0.0;
    ebr(br, ss) = ebron(br, ss) = ebrof(br, ss) = ebrd(br, ss) = e;

    // An ideal branch has no finite conductance, so its constants are zero and it adds nothing to
    // gm.
    if (idealbr(br, ss)) {
      geq(br, ss) = geqon(br, ss) = geqof(br, ss) = geqd(br, ss) = 0.0;
      rlg(br, ss) = rcg(br, ss) = rcl(br, ss) = rsc(br, ss) = rsl(br, ss) = 0.0;
      v12l(br, ss) = v20l(br, ss) = 0.0;
    } else {
      // Trapezoidal companion model of the series R-L-C branch.
      geq(br, ss) = geqd(br, ss) = geqon(br, ss) = geqof(br, ss) = y;
      // With r = 5, rl = 400 and rc = 25, z is 430: rlg is 0.930, rcg 0.058, rcl 23.3, rsc 27.9
      // and rsl 23.5.
      rlg(br, ss) = y * rl;
      rcg(br, ss) = y * rc;
      rcl(br, ss) = y * rl * rc;
      rsc(br, ss) = y * rl * (r + rc);
      rsl(br, ss) = y * rc * (r + rl);
      // vbranch takes the subsystem first, unlike the arrays. As ccl and ccc were just zeroed,
      // only the vb terms count here.
      const double vb = vbranch(ss, br);
      v12l(br, ss) = rlg(br, ss) * vb - rsc(br, ss) * ccl(br, ss) + rcl(br, ss) * ccc(br, ss);
      v20l(br, ss) = rcg(br, ss) * vb + rcl(br, ss) * ccl(br, ss) - rsl(br, ss) * ccc(br, ss);
      // A switch keeps its conductance in geq but is left out of gm.
      if (!switch_(br, ss)) {
        if (both) {
          // Parallel branches add up. The mirror entry is copied rather than added to, which keeps
          // the pair equal; the diagonal gets a share here only from branches to ground.
          gm(b, a) += y;
          gm(a, b) = gm(b, a);
        } else {
          gm(k, k) += y;
        }
      }
    }
    rdcmnt();
  }
}
