// The start-up dialog over the link against a peer in this process.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "caseinput/data_lines.h"
#include "hostlink/capture.h"
#include "hostlink/dialog.h"
#include "hostlink/link_fixture.h"
#include "runctl/guard.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/ndde.h"
#include "state/outppp.h"
#include "state/pf_display.h"
#include "state/snpdat.h"
#include "state/telmav3.h"
#include "state/versin.h"
#include "support/console_io.h"

namespace {

using peer::Message;

std::string field(const std::string& s) { return s + std::string(34 - s.size(), ' '); }

class LinkDialog : public linktest::Linked {
 protected:
  // Sends the messages, then 19, and runs the dialog.
  void dialog(const std::vector<Message>& messages) {
    for (const Message& m : messages) send(m);
    send(Message().i(19));
    dialogv3();
  }
  testio::TempDir dir;
};

TEST_F(LinkDialog, MessageNineteenAloneLeavesTheDefaults) {
  assorc::input = "SNAP";
  e_s1::fintim = 9.0;
  outppp::jplt = 3;
  outppp::outfil = outppp::pplot = outppp::snpfil = snpdat::newsnp = true;
  ctrl::multirun = ctrl::mrunctrl = ctrl::zerot = ctrl::not2trace = true;
  ctrl::nrun = 7;
  ctrl::mruntype = 2;
  ctrl::rank = 5;
  fnames::mapname = "kept";
  dialog({});
  EXPECT_EQ(assorc::input, "DATA");
  EXPECT_EQ(fnames::inam, field("datafile"));
  EXPECT_EQ(fnames::mapname, "kept");
  EXPECT_FALSE(ctrl::zerot);
  EXPECT_EQ(e_s1::fintim, 0.5);
  EXPECT_EQ(outppp::jplt, 10);
  EXPECT_FALSE(outppp::outfil);
  EXPECT_EQ(fnames::onam, field("out"));
  EXPECT_FALSE(outppp::pplot);
  EXPECT_FALSE(outppp::snpfil);
  EXPECT_EQ(snpdat::tsnap, 1.0e6);
  EXPECT_EQ(fnames::snam, field("snap.snp"));
  EXPECT_EQ(fnames::rtsnam, field("runtime.snp"));
  EXPECT_EQ(snpdat::snpinc, 1.0e6);
  EXPECT_FALSE(snpdat::newsnp);
  EXPECT_FALSE(ctrl::multirun);
  EXPECT_FALSE(ctrl::mrunctrl);
  EXPECT_EQ(ctrl::nrun, 1);
  EXPECT_EQ(fnames::mnam, field("mrun"));
  EXPECT_EQ(ctrl::mruntype, 0);
  EXPECT_FALSE(ctrl::not2trace);
  EXPECT_EQ(ctrl::rank, 0);
  // The missing "datafile" is noted only in the catalog, which the link
  // does not forward: the dialog sends nothing.
  expect_nothing_more();
}

TEST_F(LinkDialog, SettingsFromTheStartUpMessages) {
  testio::write_file("case.map", "DIMENSIONS:\n");
  dialog({Message().i(10).s("case.map"), Message().i(13).s("results"),
          Message().i(16).i(1).s("m1"), Message().i(24).i(2), Message().i(26).i(1).i(3),
          Message().i(9).i(2).d(1.5).d(2.5), Message().i(9).i(1).d(7.0),
          Message().i(99).i(1).s("not read"), Message().i(10).s(std::string(40, 'x')),
          Message().i(10).s("case.map")});
  EXPECT_EQ(assorc::input, "DATA");
  EXPECT_EQ(fnames::inam, field("case.map"));
  EXPECT_EQ(fnames::mapname, field("case.map"));
  EXPECT_TRUE(outppp::outfil);
  EXPECT_EQ(fnames::onam, field("results"));
  EXPECT_EQ(fnames::mnam, field("m1"));  // one run: only the name
  EXPECT_FALSE(ctrl::multirun);
  EXPECT_EQ(ctrl::nrun, 1);
  EXPECT_EQ(ctrl::mruntype, 2);
  EXPECT_TRUE(ctrl::not2trace);
  EXPECT_EQ(ctrl::rank, 3);
  // A repeated data array replaces the first.
  EXPECT_EQ(ndde::e_ndim[18], 1);
  ASSERT_EQ(telmav3::dx_array.size(), 1u);
  EXPECT_EQ(telmav3::dx_array(1), 7.0);
  expect_nothing_more();

  struct Runs {
    int n;
    bool multirun, mrunctrl;
    int nrun;
  };
  for (const Runs& r : {Runs{4, true, false, 4}, Runs{0, true, true, 2}, Runs{-3, true, true, 2}}) {
    dialog({Message().i(16).i(r.n).s("m2"), Message().i(12)});
    EXPECT_EQ(ctrl::multirun, r.multirun) << r.n;
    EXPECT_EQ(ctrl::mrunctrl, r.mrunctrl) << r.n;
    EXPECT_EQ(ctrl::nrun, r.nrun) << r.n;
    EXPECT_FALSE(outppp::outfil);
  }
}

TEST_F(LinkDialog, TimedSnapshots) {
  struct Case {
    std::vector<Message> messages;
    double tsnap, snpinc;
    bool newsnp;
  };
  const Case cases[] = {
      {{Message().i(15).s("s.snp").d(-1.0).i(0)}, 0.5 + 1e12, 0.5 + 1e12, false},
      {{Message().i(15).s("s.snp").d(0.2).i(2)}, 0.2, 0.2, true},
      {{Message().i(15).s("s.snp").d(0.2).i(1)}, 0.2, 0.2, false},
      {{Message().i(15).s("s.snp").d(0.0).i(0)}, 0.0, 0.5 + 1e12, false},  // the time step: 0 before a case
      // The finish time as it stands when message 15 arrives.
      {{Message().i(11).s("start").i(0).d(2.0), Message().i(15).s("s.snp").d(-1.0).i(0)},
       2.0 + 1e12, 2.0 + 1e12, false},
  };
  for (const Case& c : cases) {
    e_s1::delt = 0.0;
    std::vector<Message> all = c.messages;
    all.push_back(Message().i(10).s("none.map"));  // a data start, whatever came before
    dialog(all);
    EXPECT_TRUE(outppp::snpfil);
    EXPECT_EQ(fnames::snam, field("s.snp"));
    EXPECT_EQ(snpdat::tsnap, c.tsnap);
    EXPECT_EQ(snpdat::snpinc, c.snpinc);
    EXPECT_EQ(snpdat::newsnp, c.newsnp);
  }
  dialog({Message().i(15).s("s.snp").d(0.2).i(2), Message().i(14)});
  EXPECT_FALSE(outppp::snpfil);
  EXPECT_EQ(snpdat::tsnap, 1.0e6);
  EXPECT_EQ(snpdat::snpinc, 1.0e6);
  EXPECT_FALSE(snpdat::newsnp);
  expect_nothing_more();
}

TEST_F(LinkDialog, StartFromASnapshotReportsItsTime) {
  versin::version = 4.6;
  testio::write_file("start.snp", "4.6 0.25 5.0E-05\n");
  dialog({Message().i(11).s("start").i(1).d(2.0)});
  EXPECT_EQ(assorc::input, "SNAP");
  EXPECT_EQ(fnames::inam, field("start"));
  EXPECT_TRUE(ctrl::zerot);
  EXPECT_EQ(e_s1::fintim, 2.0);
  expect_next(Message().i(17).d(0.25));
  korva_closefile();  // the snapshot stays open for its reader
}

TEST_F(LinkDialog, PowerFlowConfiguration) {
  dialog({
      // Before the sizes: read and dropped with a warning.
      Message().i(18).i(1).i(1).i(5),
      Message().i(17).i(2).i(2).i(2).i(1).i(1),
      // Four nodes: the fourth overwrites the first, the count stays 4.
      Message().i(18).i(1).i(4).i(5).i(6).i(7).i(8),
      Message().i(18).i(2).i(1).i(3),
      Message().i(18).i(1).i(3).i(1).i(2).i(3),  // a third bus: beyond the sizes, dropped
      // Element 1 at bus 2 (one node): one phase group.
      Message().i(20).i(2).i(3).i(11).i(12).i(13).i(1).i(4).i(1).i(1).i(5).i(2),
      // Element 2 at bus 9 (no such bus): three groups.
      Message().i(20).i(9).i(0).i(0).i(0).i(1).i(21).i(0).i(0).i(0).i(0).i(0),
      // Element 3: beyond the sizes, read and dropped.
      Message().i(20).i(1).i(1).i(99).i(0).i(0),
  });
  expect_next(Message().i(14).i(0).i(0).i(1).i(1).s(
      "Power-flow message 18 before the display sizes (message 17) is dropped."));
  expect_nothing_more();

  EXPECT_EQ(pf_display::nbus, 2);
  EXPECT_EQ(pf_display::nwb, 2);
  EXPECT_EQ(ndde::nd[66], 2);
  EXPECT_EQ(pf_display::pfsubs(1, 1), 1);
  EXPECT_EQ(pf_display::pfsubs(1, 2), 4);
  EXPECT_EQ(pf_display::pfnodes(1, 1), 8);
  EXPECT_EQ(pf_display::pfnodes(1, 2), 6);
  EXPECT_EQ(pf_display::pfnodes(1, 3), 7);
  EXPECT_EQ(pf_display::pfsubs(2, 1), 2);
  EXPECT_EQ(pf_display::pfsubs(2, 2), 1);
  EXPECT_EQ(pf_display::pfnodes(2, 1), 3);
  EXPECT_EQ(pf_display::pfnodes(2, 2), 0);

  EXPECT_EQ(pf_display::pfbus(1), 2);
  EXPECT_EQ(pf_display::pfbranch(1, 1, 1), 11);
  EXPECT_EQ(pf_display::pfbranch(1, 1, 2), 12);  // 13 is beyond two branches
  EXPECT_EQ(pf_display::pftwindings(1, 1, 1, 1), 4);
  EXPECT_EQ(pf_display::pftwindings(1, 1, 1, 2), 1);
  EXPECT_EQ(pf_display::pfconductors(1, 1, 1, 1), 5);
  EXPECT_EQ(pf_display::pfconductors(1, 1, 1, 2), 2);
  EXPECT_EQ(pf_display::pfbus(2), 9);
  EXPECT_EQ(pf_display::pfbranch(2, 2, 1), 21);
  EXPECT_EQ(pf_display::pfbranch(2, 1, 1), 0);
  EXPECT_EQ(pf_display::ielem, 4);

  // Repeated sizes start the configuration again.
  dialog({Message().i(17).i(1).i(1).i(1).i(1).i(1), Message().i(18).i(3).i(1).i(9)});
  EXPECT_EQ(pf_display::nbus, 1);
  EXPECT_EQ(pf_display::pfsubs(1, 1), 3);
  EXPECT_EQ(pf_display::pfnodes(1, 1), 9);
  EXPECT_EQ(pf_display::pfbus(1), 0);
  EXPECT_EQ(pf_display::ibus, 1);
  EXPECT_EQ(pf_display::ielem, 1);
  expect_nothing_more();
}

TEST_F(LinkDialog, CountsLargerThanTheirMessageReadOnlyTheMessage) {
  Capture err(std::cerr);
  dialog({Message().i(9).i(1 << 30).d(1.0), Message().i(17).i(1).i(1).i(1).i(1).i(1),
          Message().i(18).i(1).i(2000000000).i(4), Message().i(20).i(1).i(2000000000).i(5)});
  EXPECT_EQ(ndde::e_ndim[18], 1);
  EXPECT_EQ(telmav3::dx_array(1), 1.0);
  EXPECT_EQ(pf_display::pfsubs(1, 2), 2000000000);
  EXPECT_EQ(pf_display::pfnodes(1, 1), 4);
  EXPECT_EQ(pf_display::pfbranch(1, 1, 1), 5);
  expect_nothing_more();
  // Once per message: the element's later counts, read past its end, add nothing.
  EXPECT_EQ(err.take(),
            "Exchange Error: Count of 1073741824 items beyond the end of the message; 1 taken.\n"
            "Exchange Error: Count of 2000000000 items beyond the end of the message; 1 taken.\n"
            "Exchange Error: Count of 2000000000 items beyond the end of the message; 1 taken.\n");
}

TEST_F(LinkDialog, LinkClosedWhileWaitingEndsTheRun) {
  Capture out(std::cout);
  Capture err(std::cerr);
  telma.close_connection();
  int status = -1;
  try {
    dialogv3();
  } catch (const kv::RunGuardExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 2000);
  EXPECT_EQ(err.take(), "Exchange Error: Unexpected closure of transport mechanism.\n");
  EXPECT_NE(out.take().find("ERROR: Abnormal termination of KORVA by DIALOGV3"), std::string::npos);
}

// A time that is not a number, or a file name that leaves its files no base
// name: empty (a message cut short), beginning with a blank, or nothing
// before the point of its last part, which would name hidden files such as
// ".inf", "_01.out" or "dir/.snp".
TEST_F(LinkDialog, TimeOrFileNameThatCannotBeUsedEndsTheRun) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Message message;
    std::string text;
  };
  std::vector<Case> cases = {
      {Message().i(11).s("start").i(0).d(std::nan("")), "Finish time from TELMA is not a finite number"},
      {Message().i(11).s("start").i(1).d(-inf), "Finish time from TELMA is not a finite number"},
      {Message().i(15).s("s.snp").d(inf).i(1), "Snapshot time from TELMA is not a finite number"},
      {Message().i(13), "Output file name from TELMA is empty"},
      {Message().i(13).s(""), "Output file name from TELMA is empty"},
      {Message().i(13).s(" out"), "Output file name from TELMA begins with a blank: \" out\""},
      {Message().i(15), "Snapshot file name from TELMA is empty"},
      {Message().i(15).s("").d(0.2).i(1), "Snapshot file name from TELMA is empty"},
      {Message().i(15).s(" snap").d(0.2).i(1), "Snapshot file name from TELMA begins with a blank: \" snap\""},
  };
  for (const char* name : {"..", ".", ".hid", "dir/.x", "dir/", "res.v2/.x y"}) {
    const std::string quoted = std::string(": \"") + name + "\"";
    cases.push_back({Message().i(13).s(name), "Output file name from TELMA has no base name" + quoted});
    cases.push_back({Message().i(15).s(name).d(0.2).i(1),
                     "Snapshot file name from TELMA has no base name" + quoted});
  }
  for (const Case& c : cases) {
    Capture out(std::cout);
    Capture err(std::cerr);  // a message cut short is read past its end
    send(c.message);
    int status = -1;
    try {
      dialogv3();
    } catch (const kv::RunGuardExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 2000) << c.text;
    expect_next(Message().i(14).i(0).i(0).i(2).i(1).s(c.text));
    expect_next(Message().i(10));
    expect_next(Message().i(0).i(0).i(0));
    EXPECT_NE(out.take().find("ERROR: Abnormal termination of KORVA by DIALOGV3"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(".")) << c.text;
  }
  expect_nothing_more();
}

// Names whose files have a base name are taken, whatever their folders hold.
TEST_F(LinkDialog, FileNamesWithABaseNameAreTaken) {
  for (const char* name : {"x", "./out", "../run/out.x", "res.v2/out", ".d/o", "a b"}) {
    dialog({Message().i(13).s(name), Message().i(15).s(name).d(0.2).i(1)});
    EXPECT_EQ(fnames::onam, field(name));
    EXPECT_EQ(fnames::snam, field(name));
  }
  expect_nothing_more();
}

}  // namespace
