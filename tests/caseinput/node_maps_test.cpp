// Page node maps, node and subsystem lookups, SUBS: and SUBSYSDIM:.
#include "caseinput/node_maps.h"

#include <gtest/gtest.h>

#include <string>

#include "caseinput/case_reader_fixture.h"
#include "state/e_s0.h"
#include "state/int2.h"
#include "state/telmav3.h"

namespace {

using caseinput_test::CaseReader;
using caseinput_test::ended;
using caseinput_test::literal;

class NodeMaps : public CaseReader {
 protected:
  // A page without any components, so that a test exercises the map records and nothing else.
  std::string empty_page() { return page("empty.dta", "DATADSD:\nENDPAGE\n"); }
};

TEST_F(NodeMaps, OneSubsystemPerPage) {
  const std::string p = empty_page();
  // The record 2 3 5 6 7 means subsystem 2 and three nodes, 5, 6 and 7. The second page is in
  // subsystem 1 and has no nodes.
  read(map("NODES = 7\nSUBSYS = 2\n", "MAP: " + p + "\n 2 3 5 6 7\n 0 0\nMAP: " + p + "\n 1 0\n 0 0\n"));
  EXPECT_EQ(telmav3::ss_ref_style, "OLD");
  EXPECT_EQ(telmav3::nnode, 7);
  // Each page takes two leading entries, the first being its subsystem, followed by its nodes: 2 +
  // 3 entries for the first page and 2 + 0 for the second make 7.
  const int want[] = {2, 0, 5, 6, 7, 1, 0};
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(telmav3::node(k), want[k - 1]) << k;
  int g = -1;
  // The first argument is the page's base, its second entry in the table. A local node is found at
  // base + local, so base 2 and local 2 give entry 4, which holds 6.
  korva_node(2, 2, g);
  EXPECT_EQ(g, 6);
  // mbus(2) reads 6 after node 6 has been looked up, although the page also maps node 7.
  EXPECT_EQ(e_s0::mbus(2), 6);
  korva_node(2, 0, g);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(korva_ssnum(2, 3), 2);
  // The second page's base is 5 + 2 = 7, and its subsystem stands one entry before that.
  EXPECT_EQ(korva_ssnum(7, 0), 1);  // the second page, without nodes
  EXPECT_EQ(korva_nodenum(0, 9), 9);  // base 0: already global
}

TEST_F(NodeMaps, OneSubsystemPerNode) {
  const std::string p = empty_page();
  // A leading 0 in place of the subsystem announces a second record: 2 subsystems, then one
  // subsystem for each node, here 1, 2 and 1.
  read(map("NODES = 7\nSUBSYS = 2\n", "MAP: " + p + "\n 0 3 1 2 3\n 0 2 1 2 1\n 0 0\n"));
  EXPECT_EQ(telmav3::ss_ref_style, "NEW");
  EXPECT_EQ(telmav3::nsubs, 2);
  EXPECT_EQ(korva_ssnum(2, 1), 1);
  EXPECT_EQ(korva_ssnum(2, 2), 2);
  EXPECT_EQ(korva_ssnum(2, 3), 1);
}

TEST_F(NodeMaps, LookupErrors) {
  const std::string p = empty_page();
  read(map("NODES = 7\nSUBSYS = 2\n", "MAP: " + p + "\n 2 3 5 6 7\n 0 0\n"));
  int g = 0;
  EXPECT_EXIT((caseinput_test::stdout_to_stderr(), korva_node(2, -1, g)), ended,
              literal(" Negative node number encountered\n") + ".*NODENUM");
  // In these patterns a blank followed by a plus sign outside literal() matches one or more
  // blanks, so the width of the printed number does not matter.
  EXPECT_EXIT((caseinput_test::stdout_to_stderr(), korva_node(2, 4, g)), ended,
              literal(" Local node") + " +4 is above the node count +3 of page " + literal(p) + "\n.*NODENUM");
  // The highest subsystem, equal to SUBSYS, is accepted and the call returns.
  korva_checkssn(2);
  EXPECT_EXIT((caseinput_test::stdout_to_stderr(), korva_checkssn(3)), ended,
              literal(" Subsystem # ") + " +3" +
                  literal("  is > max. subsystems to be used\n Check for missmatches in mapfile and datafiles\n") +
                  ".*CHECKSSN");
  EXPECT_EXIT((caseinput_test::stdout_to_stderr(), korva_checkssn(0)), ended,
              literal(" Zero subsystem # encountered\n Check for missmatch between map file and datafile\n") +
                  ".*CHECKSSN");
}

// Faults of the map records; each stops the read with its routine's name.
TEST_F(NodeMaps, MapRecordErrors) {
  struct Case {
    // Here want is already a pattern, with literal() around its fixed parts, so it is passed on
    // unchanged below.
    std::string dims, rest, want;
  };
  const std::string p = empty_page();
  const std::string m = "MAP: " + p + "\n";
  for (const Case& c : {
           // In the first case the count says 3 but the nodes use only subsystems 1 and 2. The
           // node table cases both need 11 entries where NNODES allows 10: one page takes 2 + 9,
           // two pages take 2 + 7 and 2 + 0. Where several values in a record are bad, as with 3
           // and -1 under SUBS:, each is reported before the closing message ends the run.
           Case{"NODES = 7\nSUBSYS = 3\n", m + " 0 3 1 2 3\n 0 3 1 2 1\n 0 0\n",
                literal(" Incorrect subsystem count in map file") + " +3\n.*NODELKUP"},
           Case{"NODES = 7\nSUBSYS = 2\n", m + " 3 1 1\n 0 0\n",
                literal(" Out of range subsystem #") + " +3\n.*NODELKUP"},
           Case{"NODES = 7\nSUBSYS = 1\n", m + " 1 2 7 8\n 0 0\n",
                literal(" Invalid node number: ") + " +8\n" +
                    literal(" Errors occurred in PAGES section of map file\n") + ".*NODELKUP"},
           Case{"NODES = 7\nSUBSYS = 1\n", m + "SUBS:\n",
                literal(" Unexpected end of node mapping\n") + ".*NODELKUP"},
           Case{"NODES = 7\nSUBSYS = 1\n", m + " 1 1 1\nSUBS:\n",
                literal(" Unexpected end of node mapping\n") + ".*NODELKUP"},
           // A page block that does not fit the node table.
           Case{"NODES = 30\nSUBSYS = 1\nNNODES = 10\n", m + " 1 9 1 2 3 4 5 6 7 8 9\n 0 0\n",
                literal(" Page block of " + p + " does not fit the node table (NNODES):") +
                    " +11\n.*Map/snap file name: .*NODELKUP"},
           Case{"NODES = 30\nSUBSYS = 1\nNNODES = 10\n", m + " 1 7 1 2 3 4 5 6 7\n 0 0\n" + m + " 1 0\n 0 0\n",
                literal(" Page block of " + p + " does not fit the node table (NNODES):") + " +11\n.*NODELKUP"},
           // Control-signal bases within their dimensions.
           Case{"NODES = 7\nSUBSYS = 1\nCSCS = 3\nCSCR = 2\n", m + " 1 1 1\n 4 0\n",
                literal(" Out of range CSC begin index") + " +4\n.*NODELKUP"},
           Case{"NODES = 7\nSUBSYS = 1\nCSCS = 3\nCSCR = 2\n", m + " 1 1 1\n 3 3\n",
                literal(" Out of range CSC begin index") + " +3\n.*NODELKUP"},
           Case{"NODES = 7\nSUBSYS = 1\nSUBSYSPAGE = 3\n", "SUBS:\n 4 1 2 3 1\n",
                literal(" Invalid # of local subsystems: ") + " +4\n.*Map/snap file name: .*SETSUBS"},
           Case{"NODES = 7\nSUBSYS = 1\nSUBSYSPAGE = 3\n", "SUBS:\n 2 3 -1\n",
                literal(" Invalid local subsystem number: ") + " +3\n" + literal(" Invalid local subsystem number: ") +
                    " +-1\n" + literal(" Errors occurred in SUBS section of map file\n") + ".*SETSUBS"},
           Case{"NODES = 7\nSUBSYS = 2\n", "SUBSYSDIM:\n 3 1 1 1\n",
                literal(" Invalid number of subsystems specified: ") + " +3\n.*READSSDIM"},
           Case{"NODES = 7\nSUBSYS = 2\n", "SUBSYSDIM:\n 2 8 7\n",
                literal(" Subsystem dimension size is out of range: ") + " +8\n" +
                    literal(" Errors occurred in SUBSYSDIM section of map file\n") + ".*READSSDIM"},
       }) {
    // The map is written by the parent process; only the reading happens in the child that ends.
    EXPECT_EXIT(read_to_stderr(map(c.dims, c.rest)), ended, c.want) << c.rest;
  }
}

TEST_F(NodeMaps, SubsystemLists) {
  // The leading number is the count, and the list may run on to the next line: 3 entries, 1, 0 and
  // 2. A zero is accepted in both sections, and a dimension of 7 may equal NODES.
  read(map("NODES = 7\nSUBSYS = 2\nSUBSYSPAGE = 4\n", "SUBS:\n 3 1 0\n 2\nSUBSYSDIM:\n 2 7 0\n"));
  EXPECT_EQ(telmav3::subs(1), 1);
  EXPECT_EQ(telmav3::subs(2), 0);
  EXPECT_EQ(telmav3::subs(3), 2);
  EXPECT_EQ(e_s0::ssdim(1), 7);
  EXPECT_EQ(e_s0::ssdim(2), 0);
}

}  // namespace
