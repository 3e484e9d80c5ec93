/*
 * Fills engine arrays and flags with values that differ from the expected ones, calls
 * korva_initialz and checks what it resets. The arrays are globals shared by the tests, so SetUp
 * allocates them by hand and TearDown releases them. Each test sets ctrl::mmm before the call,
 * since that number decides whether the call counts as a first or a later run.
 */
#include "caseinput/initialise.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s4.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/options.h"
#include "state/outppp.h"
#include "state/storage.h"
#include "state/telmav3.h"

namespace {

// A few arrays of every element type and rank, allocated for two subsystems
// and filled with left-overs of an earlier run.
class Initialise : public ::testing::Test {
 protected:
  void SetUp() override {
    e_s0::vdc.allocate(3, 2);
    e_s0::vdc.fill(7.0);
    e_s4::var.allocate(4);
    e_s4::var.fill(3.0);
    e_s4::pgb.allocate(10);
    e_s4::pgb.fill(4.0);
    storage::storc.allocate(3);
    storage::storc.fill({1.0, 2.0});
    telmav3::stol.allocate(2);
    telmav3::stol.fill(true);
    e_s7ph::tauj.allocate(2, 2);
    e_s7ph::tauj.fill(9);
    e_s7mfd::aimfd.allocate(1, 1, 1, 1);
    e_s7mfd::aimfd.fill({5.0, 5.0});
    outppp::pgbname.allocate(10);
    outppp::pgbname.fill("Vbus");
    // The arrays from here to the four option arrays are only allocated, not filled; the first-run
    // test expects defaults in them for both subsystems.
    int2::glvl.allocate(2);
    ideal::gonmax.allocate(2);
    for (auto* o : {&options::interpss, &options::xterpsrc, &options::rmchatter, &options::dtchatter})
      o->allocate(2);
    options::echo = options::prndim = options::prnparm = true;
    e_s7::img = 4;
    e_s7ph::npnt1[1] = 6;
  }
  // The list has to name the same fourteen arrays that SetUp allocates, so an array added there
  // must be added here too.
  void TearDown() override {
    for (korva::ArrayBase* a :
         std::initializer_list<korva::ArrayBase*>{&e_s0::vdc, &e_s4::var, &e_s4::pgb, &storage::storc,
                                                  &telmav3::stol, &e_s7ph::tauj, &e_s7mfd::aimfd,
                                                  &outppp::pgbname, &int2::glvl, &ideal::gonmax,
                                                  &options::interpss, &options::xterpsrc,
                                                  &options::rmchatter, &options::dtchatter})
      a->release();
  }
};

TEST_F(Initialise, FirstRunEmptiesTheStateAndSetsDefaults) {
  ctrl::mmm = 1;
  korva_initialz();
  // The checks read the last element of an array, here (3, 2) of a 3 by 2 array, so clearing that
  // stops short is noticed.
  EXPECT_EQ(e_s0::vdc(3, 2), 0.0);
  EXPECT_EQ(e_s4::var(4), 0.0);
  EXPECT_EQ(e_s4::pgb(10), 0.0);
  EXPECT_EQ(storage::storc(3), std::complex<double>(0.0, 0.0));
  EXPECT_FALSE(telmav3::stol(2));
  EXPECT_EQ(e_s7ph::tauj(2, 2), 0);
  EXPECT_EQ(e_s7mfd::aimfd(1, 1, 1, 1), std::complex<double>(0.0, 0.0));
  for (int ss = 1; ss <= 2; ++ss) {
    EXPECT_EQ(int2::glvl(ss), 0.001);
    EXPECT_EQ(ideal::gonmax(ss), 1.0e8);
    EXPECT_TRUE(options::interpss(ss) && options::xterpsrc(ss) && options::rmchatter(ss) &&
                options::dtchatter(ss));
  }
  // The default name is blank-padded to 200 characters: 3 for PGB and 197 blanks.
  EXPECT_EQ(outppp::pgbname(1), "PGB" + std::string(197, ' '));
  EXPECT_EQ(outppp::pgbname(10), outppp::pgbname(1));
  EXPECT_FALSE(options::echo || options::prndim || options::prnparm);
  EXPECT_EQ(e_s7::img, 0);
  EXPECT_EQ(e_s7ph::npnt1[1], 0);
}

TEST_F(Initialise, LaterRunKeepsTheVarValues) {
  ctrl::mmm = 2;
  korva_initialz();
  EXPECT_EQ(e_s4::var(1), 3.0);
  EXPECT_EQ(e_s4::pgb(1), 0.0);
  // This fixture does not restore ctrl::mmm, so the test puts the first-run value back itself.
  ctrl::mmm = 1;
}

}  // namespace
