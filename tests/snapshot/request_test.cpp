// Snapshots requested by TELMA through run-time message 15.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "hostlink/link_fixture.h"
#include "hostlink/protocol.h"
#include "runctl/allocation.h"
#include "runctl/ss_matrices.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/ndde.h"
#include "state/snpdat.h"
#include "support/console_io.h"

namespace {

using peer::Message;

// Drives a snapshot request through the message pump and checks what comes out: a snapshot file,
// nothing at all, or a notice sent back. Each test sets the step counter, and where it matters the
// rank or input kind, before calling request(), which reads that shared state while pumping.
class SnapshotRequest : public linktest::Linked {
 protected:
  void SetUp() override {
    linktest::Linked::SetUp();
    ndde::e_ndim[2] = 1;
    allocate_nd();
    int status = 0;
    e_s0::allocate_ssdim_array(1, status);
    e_s1::delt = 50e-6;
    fnames::rtsnam = "runtime.snp";
    snpdat::newsnp = false;
    snpdat::icntsprt = 0;
    ctrl::rank = 1;  // a dialog run before may have left its own
  }
  void TearDown() override {
    // One test sets rank 2, so the shared value goes back to 1 for whatever runs next.
    ctrl::rank = 1;
    linktest::Linked::TearDown();
  }

  // Message 15, then the reply code that ends the pump.
  void request() {
    const peer::Bytes a = Message().i(15).encode(telma.order());
    const peer::Bytes b = Message().i(22).i(0).encode(telma.order());
    // Both messages go out in one send, so the pump finds its terminator already waiting behind
    // the request.
    peer::Bytes all(a);
    all.insert(all.end(), b.begin(), b.end());
    // A failed assertion here returns from request() only; the calling test carries on.
    ASSERT_TRUE(telma.send_bytes(all));
    int credit = 0, status = 0;
    getmsgv3(credit, status);
    EXPECT_EQ(status, 2);
    int reply = 0;
    // Takes the integer that message 22 carries, so it is not left unread.
    exgeti(reply);
    EXPECT_FALSE(snpdat::rtsnap);
  }
};

TEST_F(SnapshotRequest, RankOneWritesTheStateOfTheLastCompletedStep) {
  testio::TempDir dir;
  ctrl::iii = 501;  // the loop waits before step 501
  e_s1::time = 500 * 50e-6;
  request();
  const auto lines = testio::read_lines("runtime.snp");
  ASSERT_GT(lines.size(), 3u);
  // The file records iii - 1: 501 gives 500.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  SNAP_IIISNP    =          500"), lines.end());
  EXPECT_EQ(snpdat::icntsprt, 1);
  expect_nothing_more();
}

TEST_F(SnapshotRequest, OtherRanksIgnoreIt) {
  testio::TempDir dir;
  ctrl::rank = 2;
  ctrl::iii = 501;
  request();
  EXPECT_FALSE(std::filesystem::exists("runtime.snp"));
  expect_nothing_more();
}

TEST_F(SnapshotRequest, BeforeTheFirstStepOfARunFromDataNothingIsWritten) {
  testio::TempDir dir;
  assorc::input = "DATA";
  ctrl::iii = 0;
  request();
  EXPECT_FALSE(std::filesystem::exists("runtime.snp"));
  // With iii at 0 there is no finished step to record, so the peer gets this notice instead of a
  // file.
  expect_next(Message().i(14).i(0).i(0).i(1).i(1).s("Snapshot request ignored: no time step completed yet"));
  expect_nothing_more();
}

}  // namespace
