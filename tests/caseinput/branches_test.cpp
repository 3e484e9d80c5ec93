// The branch section: type letters, trapezoidal companion coefficients,
// ideal-branch conversions with their messages, switch lists and stamps.
#include "caseinput/branches.h"

#include <gtest/gtest.h>

#include <string>

#include "caseinput/case_reader_fixture.h"
#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/harmimp.h"
#include "state/int1.h"
#include "state/int2.h"

namespace {

using caseinput_test::CaseReader;
using caseinput_test::ended;
using caseinput_test::literal;

const std::string kDashes = " " + std::string(47, '-') + "\n";
// The parentheses matter: with braces this would be a string of two characters, not twelve blanks.
const std::string kTwelve(12, ' ');

// " Branch            1  in SS            1": free-format texts and integers.
std::string branch_line(const std::string& lead, int br, int ss) {
  // The padding is fixed, so the line suits one-digit numbers; a branch 10 would make it one
  // column wider.
  return " " + lead + kTwelve + std::to_string(br) + "  in SS" + kTwelve + std::to_string(ss) + "\n";
}

// The helpers write a page file and a map that names it, then run the whole case reader. Results
// stay in the engine's global state, where the tests look them up after the read.
class Branches : public CaseReader {
 protected:
  // One page with local nodes 1 and 2 on global nodes 1 and 2 of subsystem
  // 1, node 1 at 3 V and node 2 at 1 V; returns what the read printed.
  std::string read_branches(const std::string& lines, const std::string& dims = "NODES = 2\nSUBSYS = 1\n") {
    // The voltages stand ahead of the branches; the series RLC test expects v12l and v20l to be
    // shares of their 2 V difference.
    const std::string p = page("p.dta", "VOLTAGES:\n 1 3.0\n 2 1.0\nBRANCHES:\n" + lines + "ENDPAGE\n");
    return read(map(dims, "MAP: " + p + "\n 1 2 1 2\n 0 0\n"));
  }
  // For death tests, which match standard error only. It returns nothing, because the read is
  // expected to end the process.
  void read_branches_to_stderr(const std::string& lines, const std::string& dims = "NODES = 2\nSUBSYS = 1\n") {
    const std::string p = page("p.dta", "BRANCHES:\n" + lines + "ENDPAGE\n");
    read_to_stderr(map(dims, "MAP: " + p + "\n 1 2 1 2\n 0 0\n"));
  }
  // The view is fetched anew on each call, because reset_reader releases the matrices between
  // cases and a kept view would belong to the old ones.
  static double gm(int i, int j) {
    e_s0::RealView v;
    e_s0::assign_gm_ptr(1, v);
    return v(i, j);
  }
  // Tells a marked place from an empty one where gm is zero in both, as with an unstamped switch.
  static bool filled(int i, int j) {
    e_s0::FlagView v;
    e_s0::assign_filled_ptr(1, v);
    return v(i, j);
  }
};

TEST_F(Branches, SeriesRlcCompanionCoefficients) {
  // The values follow the order of the letters: 1 ohm, 0.01 H, 100 uF and 0.5 A for the i. The
  // line is filled up with zeros to ten values, and a shorter one is refused.
  EXPECT_EQ(read_branches(" 1 2 RLCi 1 0.01 100 0.5 0 0 0 0 0 0\n"), "");
  // Trapezoidal rule at 50 us: RL = 2L/dt, RC = dt/(2C).
  const double dt = 50e-6, r = 1.0, rl = 2 * 0.01 / dt, rc = dt / (2 * 100e-6);
  const double y = 1.0 / (r + rl + rc), vb = 3.0 - 1.0;
  // Pins the hand calculation before it is used: 2 * 0.01 / 50e-6 = 400 and 50e-6 / 200e-6 = 0.25,
  // so the series sum is 401.25.
  ASSERT_DOUBLE_EQ(rl, 400.0);
  ASSERT_DOUBLE_EQ(rc, 0.25);
  using namespace branches;
  EXPECT_DOUBLE_EQ(geq(1, 1), 1.0 / 401.25);
  // Without a switch letter the on and off conductances equal the plain one.
  for (double g : {geqd(1, 1), geqon(1, 1), geqof(1, 1)}) EXPECT_DOUBLE_EQ(g, y);
  EXPECT_DOUBLE_EQ(g2l(1, 1), 1.0 / rl);
  EXPECT_DOUBLE_EQ(g2c(1, 1), 1.0 / rc);
  EXPECT_DOUBLE_EQ(rlg(1, 1), y * rl);
  EXPECT_DOUBLE_EQ(rcg(1, 1), y * rc);
  EXPECT_DOUBLE_EQ(rcl(1, 1), y * rl * rc);
  // This is RL in parallel with the rest of the branch: 400 * 1.25 / 401.25, about 1.246. The next
  // line does the same for RC.
  EXPECT_DOUBLE_EQ(rsc(1, 1), y * rl * (r + rc));
  EXPECT_DOUBLE_EQ(rsl(1, 1), y * rc * (r + rl));
  // The 2 V across the branch divide by resistance: 800 / 401.25, about 1.994 V, for the inductor
  // and about 0.00125 V for the capacitor.
  EXPECT_DOUBLE_EQ(v12l(1, 1), y * rl * vb);
  EXPECT_DOUBLE_EQ(v20l(1, 1), y * rc * vb);
  EXPECT_DOUBLE_EQ(cbr(1, 1), 0.5);
  EXPECT_DOUBLE_EQ(harmimp::branch_r(1, 1), 1.0);
  EXPECT_DOUBLE_EQ(harmimp::branch_l(1, 1), 0.01);
  EXPECT_DOUBLE_EQ(harmimp::branch_c(1, 1), 100e-6);
  EXPECT_TRUE(resistor(1, 1) && inductor(1, 1) && capacitr(1, 1));
  EXPECT_FALSE(source(1, 1) || switch_(1, 1) || idealbr(1, 1));
  EXPECT_EQ(ief(1, 1), 1);
  EXPECT_EQ(iet(1, 1), 2);
  EXPECT_DOUBLE_EQ(int1::xstor(1, 1), 1.5);
  // Stamped in branch form, symmetrically; nothing on the diagonal.
  EXPECT_DOUBLE_EQ(gm(1, 2), y);
  EXPECT_DOUBLE_EQ(gm(2, 1), y);
  EXPECT_DOUBLE_EQ(gm(1, 1), 0.0);
  EXPECT_TRUE(filled(1, 2) && filled(2, 1));
}

TEST_F(Branches, StampsAndSwitchList) {
  EXPECT_EQ(read_branches(" 1 2 RS 2 0 0 0 0 0 0 0 0 0\n"
                          " 2 0 R 4 0 0 0 0 0 0 0 0 0\n"
                          " 0 1 RD 5 0 0 0 0 0 0 0 0 0\n"
                          " 1 0 R 10 0 0 0 0 0 0 0 0 0\n"),
            "");
  using namespace branches;
  EXPECT_EQ(int2::insb(1), 4);
  EXPECT_EQ(nsw(1), 2);
  // The list holds branch numbers in input order, so the plain resistor, branch 2, is passed over.
  EXPECT_EQ(brnsw(1, 1), 1);
  EXPECT_EQ(brnsw(2, 1), 3);
  EXPECT_TRUE(defrdbr(3, 1) && switch_(3, 1));
  EXPECT_DOUBLE_EQ(geq(1, 1), 0.5);  // a switch keeps its conductance, unstamped
  EXPECT_DOUBLE_EQ(gm(1, 2), 0.0);
  // The place is marked although its value is zero, so a zero in gm alone does not mean that the
  // nodes are unconnected.
  EXPECT_TRUE(filled(1, 2) && filled(2, 1));
  EXPECT_DOUBLE_EQ(gm(2, 2), 0.25);
  // Only the 10 ohm branch counts here; the 5 ohm RD branch also ends on node 1 and would raise
  // this to 0.3 if it were stamped.
  EXPECT_DOUBLE_EQ(gm(1, 1), 0.1);
}

TEST_F(Branches, EmptySection) {
  EXPECT_EQ(read_branches(""), "");
  EXPECT_EQ(int2::insb(1), 0);
}

// Negligible impedances: messages, and which branches become ideal.
TEST_F(Branches, IdealConversions) {
  const std::string converted_r = kDashes + branch_line("Branch", 1, 1) +
                                  " has been converted to an ideal branch because\n"
                                  " R value is less than the user defined limit!\n" +
                                  kDashes;
  // Only the resistance is dropped in this message; the RL row that expects it keeps its
  // inductance and does not become ideal.
  const std::string resistive = kDashes + branch_line("Branch", 1, 1) + " Resistive portion\n" +
                                " has been converted to an ideal branch because\n"
                                " R value is less than the user defined limit!\n" +
                                kDashes;
  const std::string advice =
      " Very small R or L or very large C values\n can result in numerical instability due to\n"
      " computer precision.\n We suggest converting this to an ideal branch!\n";
  const std::string small_l = kDashes + branch_line("Inductance in Branch", 1, 1) +
                              " is extremely small:  1.0E-16\n" + advice + kDashes;
  const std::string tiny_l = kDashes + branch_line("Inductance in Branch", 1, 1) +
                             " is extremely small:  1.0E-26\n" + advice + kDashes;
  // Follows the small-inductance warning for 1e-26 H, while 1e-16 H gets the warning alone and
  // stays an ordinary branch.
  const std::string out_of_range = kDashes + branch_line("Branch", 1, 1) +
                                   " has been converted to an ideal branch\n"
                                   " because RLC values are out of range!\n" +
                                   kDashes;
  struct Case {
    const char* line;
    std::string out;
    bool ideal;
    double geq, ebr;
  };
  // The rows bracket the limits: 1e-9 ohm is converted but 2e-8 ohm is kept, with 1 / 2e-8 = 5e7.
  // For 1e-12 H, RL is 2e-12 / 50e-6 = 4e-8 ohm and nothing is printed. A source alone is ideal,
  // but with S it is not.
  for (const Case& c : {
           Case{" 1 0 R 0 0 0 0 0 0 0 0 0 0\n", converted_r, true, 0.0, 0.0},
           Case{" 1 0 R 1e-9 0 0 0 0 0 0 0 0 0\n", converted_r, true, 0.0, 0.0},
           Case{" 1 0 R 2e-8 0 0 0 0 0 0 0 0 0\n", "", false, 5e7, 0.0},
           Case{" 1 0 RL 0 0.01 0 0 0 0 0 0 0 0\n", resistive, false, 1.0 / 400.0, 0.0},
           Case{" 1 0 E 5 0 0 0 0 0 0 0 0 0\n", "", true, 0.0, 5.0},
           Case{" 1 0 ES 5 0 0 0 0 0 0 0 0 0\n", "", false, 0.0, 5.0},
           Case{" 1 0 L 1e-12 0 0 0 0 0 0 0 0 0\n", "", false, 1.0 / 4e-8, 0.0},
           Case{" 1 0 L 1e-16 0 0 0 0 0 0 0 0 0\n", small_l, false, 1.0 / 4e-12, 0.0},
           Case{" 1 0 L 1e-26 0 0 0 0 0 0 0 0 0\n", tiny_l + out_of_range, true, 0.0, 0.0},
           Case{" 1 0 ERA 5 7 0 0 0 0 0 0 0 0\n", "", true, 0.0, 5.0},
       }) {
    // Every row is read in this same process, so the state is put back to the first run of a new
    // case each time.
    reset_reader();
    EXPECT_EQ(read_branches(c.line), c.out) << c.line;
    EXPECT_EQ(branches::idealbr(1, 1), c.ideal) << c.line;
    // The subsystem's flag can be compared with the branch's own because the case has a single
    // branch.
    EXPECT_EQ(e_s0::idealss(1), c.ideal) << c.line;
    EXPECT_DOUBLE_EQ(branches::geq(1, 1), c.geq) << c.line;
    EXPECT_DOUBLE_EQ(branches::ebr(1, 1), c.ebr) << c.line;
    // Each row joins node 1 to ground, so its conductance shows on the diagonal; a switch is
    // expected to leave nothing there.
    EXPECT_DOUBLE_EQ(gm(1, 1), branches::switch_(1, 1) ? 0.0 : c.geq) << c.line;
  }
  // After R and A the resistance is held but the branch is ideal.
  EXPECT_DOUBLE_EQ(harmimp::branch_r(1, 1), 7.0);
  // This check and the one before it read what the ERA row left behind, so that row must stay last
  // in the table.
  EXPECT_FALSE(branches::resistor(1, 1));
}

TEST_F(Branches, Errors) {
  struct Case {
    // Rows that leave dims out get two nodes in one subsystem; the branch limit row gives its own,
    // placed after the fixture's BRANCHES = 10.
    std::string lines, want, dims = "NODES = 2\nSUBSYS = 1\n";
  };
  const std::string unreadable = literal(" Error while reading branch data\n") + ".*RDBRS";
  for (const Case& c : {
           // The letters are case-sensitive: in Rr the capital passes and the small r is refused.
           // A zero capacitance is an error, whereas a zero resistance converts the branch.
           // RLCRLCRLCRL has eleven letters for at most ten values.
           Case{" 1 2 X 1 0 0 0 0 0 0 0 0 0\n", literal(" Error: Unknown branch type: X\n") + ".*BRPARM"},
           Case{" 1 2 Rr 1 2 0 0 0 0 0 0 0 0\n", literal(" Error: Unknown branch type: r\n") + ".*BRPARM"},
           Case{" 1 2 C 0 0 0 0 0 0 0 0 0 0\n",
                literal(" Capacitance of branch") + " +1 in SS +1 is 0 or below: 0\\.0\n.*RDBRS"},
           Case{" 1 2 RC 1 -5 0 0 0 0 0 0 0 0\n",
                literal(" Capacitance of branch") + " +1 in SS +1 is 0 or below: -5\\.0\n.*RDBRS"},
           Case{" 1 2 R abc 0 0 0 0 0 0 0 0 0\n", unreadable},
           Case{" 1 2 R 1 0 0\n", unreadable},
           Case{" 1 2\n", unreadable},
           Case{" one 2 R 1 0 0 0 0 0 0 0 0 0\n", unreadable},
           Case{" 1 2 RLCRLCRLCRL 1 1 1 1 1 1 1 1 1 1\n", unreadable},
           Case{" 2 2 R 1 0 0 0 0 0 0 0 0 0\n", literal(" Branch is shorted.\n") + ".*RDBRS"},
           Case{" 0 0 R 1 0 0 0 0 0 0 0 0 0\n", literal(" Branch is shorted.\n") + ".*RDBRS"},
           Case{" 1 2 R 1 0 0 0 0 0 0 0 0 0\n 1 0 R 1 0 0 0 0 0 0 0 0 0\n",
                literal(" Too many branches:") + " +2 > +1\n.*RDBRS", "NODES = 2\nSUBSYS = 1\nBRANCHES = 1\n"},
           Case{" 1 3 R 1 0 0 0 0 0 0 0 0 0\n", literal(" Local node") + " +3 is above the node count +2.*NODENUM"},
       }) {
    // The read happens in a child process, so no reset is needed between rows. Any normal exit
    // status passes, which leaves the message and the routine name to tell the errors apart.
    EXPECT_EXIT(read_branches_to_stderr(c.lines, c.dims), ended, c.want) << c.lines;
  }
  // Ends in two subsystems.
  const std::string p = page("p.dta", "BRANCHES:\n 1 2 R 1 0 0 0 0 0 0 0 0 0\nENDPAGE\n");
  // The leading 0 in the block gives each node its own subsystem: the first line lists global
  // nodes 1 and 2, the second their subsystems 1 and 2.
  EXPECT_EXIT(read_to_stderr(map("NODES = 2\nSUBSYS = 2\n", "MAP: " + p + "\n 0 2 1 2\n 0 2 1 2\n 0 0\n")), ended,
              literal(" Branch Nodes are in different SS:") + " +1 : +2\n.*RDBRS");
}

}  // namespace
