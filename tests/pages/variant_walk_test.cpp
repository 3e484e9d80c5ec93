// The page walks of case_b, case_c and case_d on their bundled case files:
// the counters one step leaves, and which page instance takes which
// transfer-table row (and so which call number) among the load buses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/station.h"
#include "common/variants.h"
#include "runctl/run.h"
#include "state/e_s1.h"
#include "state/int2.h"
#include "state/radiolinks.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/probe_model.h"
#include "variant_bundle.h"

namespace {

struct Walk {
  int ncall_no = -1, nnode = -1, ntxrx = -1, ntxfr = -1, nstoi = -1, nstof = -1, npgb = -1;
  int nbrch = -1;
  std::vector<int> row_stoi;  // integer slots each transfer-table row's instance takes

  static Walk now() {
    Walk w{telmav3::ncall_no, telmav3::nnode, radiolinks::ntxrx, telmav3::ntxfr,
           telmav3::nstoi,    telmav3::nstof, telmav3::npgb,     telmav3::nbrch(1), {}};
    for (int r = 1; r <= telmav3::ntxfr; ++r)
      w.row_stoi.push_back((r < telmav3::ntxfr ? telmav3::txfr(r + 1, 2) : telmav3::nstoi) -
                           telmav3::txfr(r, 2));
    return w;
  }
};

class VariantWalk : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    int2::nmat = 0;
    DataModelTest::TearDown();
  }

  // One step of the program's bundled case with its own variant.
  Walk run(const std::string& program, const pages::CaseVariant& v, std::string& out) {
    Walk first;
    probe::hooks.dsdyn_begin = [&v] { pages::station_dyn_begin(v); };
    probe::hooks.dsout_begin = [&v] { pages::station_out_begin(v); };
    probe::hooks.dsdyn = [&v] { pages::station_dyn(v); };
    probe::hooks.dsout = [&v, &first] {
      pages::station_out(v);
      if (e_s1::firststep) first = Walk::now();
    };
    testio::TempDir dir;
    variant_bundle::copy(program, dir.path());
    variant_bundle::run_for(program, dir.path(), "50E-6", "50E-6");
    testio::Console console("0\n0\n" + program + ".map\n1\n0\n0\n");
    korva(false, false);
    out = console.out();
    return first;
  }
};

TEST_F(VariantWalk, OneStepTakesWhatEachMapDeclares) {
  // Integer slots of the first 16 instances, the same in the three programs:
  // Station, Main, DG1, droop_1, its LPFs, UTSP_I1_1, then DG2's alike.
  auto generators = [](int lpfs) {
    std::vector<int> rows{0, 2, 4, 0};
    rows.insert(rows.end(), lpfs, 0);
    rows.push_back(0);
    const std::vector<int> dg(rows.begin() + 2, rows.end());
    rows.insert(rows.end(), dg.begin(), dg.end());
    return rows;
  };
  auto with = [](std::vector<int> rows, std::vector<int> loads) {
    rows.insert(rows.end(), loads.begin(), loads.end());
    return rows;
  };
  struct Program {
    const char* name;
    const pages::CaseVariant* v;
    int rows, nnode, nstoi, nstof, nbrch;
    std::vector<int> row_stoi;
  };
  // Load buses: load 8 slots, load_1 and load_3 2; Load1 7, Load4 6, L3 5,
  // BRK_L2 and Untitled 1 each.
  const Program programs[] = {
      {"case_b", &pages::kCaseB, 29, 183, 53, 1458, 141,
       with(generators(4), {2, 5, 1, 1, 1, 1, 8, 7, 7, 2, 6, 1, 1})},
      // Load4 18, BRK_L2 19 and 20, L3 22, Untitled 23 to 26, Load1 28.
      {"case_c", &pages::kCaseC, 28, 169, 46, 1458, 123,
       with(generators(4), {2, 6, 1, 1, 8, 5, 1, 1, 1, 1, 2, 7})},
      {"case_d", &pages::kCaseD, 24, 161, 46, 1442, 123,
       with(generators(2), {2, 7, 8, 6, 1, 1, 2, 5, 1, 1, 1, 1})},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    testsupport::reset_data_model();
    std::string out;
    const Walk w = run(p.name, *p.v, out);
    EXPECT_EQ(out.find("Abnormal termination"), std::string::npos) << out;
    EXPECT_EQ(w.ntxfr, p.rows);
    EXPECT_EQ(w.ncall_no, p.rows + 1);
    EXPECT_EQ(w.nnode, p.nnode);
    EXPECT_EQ(w.nstoi, p.nstoi);
    EXPECT_EQ(w.nstof, p.nstof);
    EXPECT_EQ(w.ntxrx, 90);
    EXPECT_EQ(w.npgb, 54);
    EXPECT_EQ(w.nbrch, p.nbrch);
    EXPECT_EQ(w.row_stoi, p.row_stoi);
  }
}

}  // namespace
