// Shapes of the model sections (transformers, lines, LNK ends, control
// signals, harmonic entries) written from module tables filled by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "runctl/allocation.h"
#include "runctl/ss_matrices.h"
#include "snapshot/schema.h"
#include "state/e_s5.h"
#include "state/e_s5tap.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/harmimp.h"
#include "state/ndde.h"
#include "state/telmav3.h"
#include "support/engine_state.h"

namespace {

using Lines = std::vector<std::string>;

// The counts a test sets here are cleared by the data model's reset.
class ModelSections : public testsupport::DataModelTest {
 protected:
  // Each pair is an index into e_ndim and its count. The order matters: allocate_nd runs after the
  // counts are set, and the subsystem arrays then take their size from nd[2], which is why the
  // tests here all pass {2, 1}.
  static void allocate(std::initializer_list<std::pair<int, int>> used) {
    for (const auto& [k, n] : used) ndde::e_ndim[static_cast<std::size_t>(k)] = n;
    allocate_nd();
    int status = 0;
    e_s0::allocate_ssdim_array(ndde::nd[2], status);
  }
  // Writes the "models" section to a string and splits it into records. Trailing blanks are cut,
  // so expected strings and lengths end at the last printed character.
  static Lines models() {
    std::ostringstream out;
    kv::snap::write_section(kv::snap::snapshot_schema(), "models", out);
    Lines lines;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) {
      while (!l.empty() && l.back() == ' ') l.pop_back();
      lines.push_back(l);
    }
    return lines;
  }
  // Lines after the first line equal to `label`.
  static Lines after(const Lines& lines, const std::string& label) {
    // The whole trimmed line has to match, blanks inside the label included, and a repeated label
    // is found at its first place only.
    const auto it = std::find(lines.begin(), lines.end(), label);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // stand in a function returning Lines.
    EXPECT_NE(it, lines.end()) << label;
    return it == lines.end() ? Lines{} : Lines(it + 1, lines.end());
  }
};

const std::string kZero = "          0";

TEST_F(ModelSections, NothingButTheThreeCounts) {
  allocate({{2, 1}});
  EXPECT_EQ(models(), Lines(3, kZero));
}

TEST_F(ModelSections, ThreeWindingTransformer) {
  allocate({{2, 1}, {3, 3}, {4, 1}});
  e_s5::jset = 1;
  e_s5::msiz(1) = 3;
  e_s5tap::tss(1) = 1;
  for (int i = 1; i <= 3; ++i) e_s5::mcb(i, 1) = i;
  const Lines lines = models();
  // One heading, 38 records for the single transformer, and three more records. Index 39 = 1 + 38
  // is therefore the first record after the transformer.
  ASSERT_EQ(lines.size(), 1u + 38 + 3);
  EXPECT_EQ(lines[0], " !*** TRANSFORMER DATA");
  EXPECT_EQ(lines[1], "          3           1");
  EXPECT_EQ(lines[2], "          1           2           3");
  // An integer takes 11 columns and a separating blank, and the last blank is trimmed: 15 values
  // give 179 characters, 8 give 95.
  EXPECT_EQ(lines[25].size(), 15u * 12 - 1);  // the 23 segment flags: 15, then 8
  EXPECT_EQ(lines[26].size(), 8u * 12 - 1);
  EXPECT_EQ(lines[39], kZero);
}

TEST_F(ModelSections, PhaseDomainPackedCounts) {
  // The sizes 18, 72 and 24 equal the packed counts expected below for two groups of four with
  // three modes.
  allocate({{2, 1}, {41, 1}, {42, 3}, {43, 3}, {49, 4}, {44, 3}, {45, 18}, {46, 72}, {48, 24}});
  e_s7ph::lineph = 1;
  e_s7ph::nlmodeuph = 3;
  e_s7ph::modeph(1) = 3;
  e_s7ph::ng(1) = 2;
  e_s7ph::nh(1, 1) = e_s7ph::nh(2, 1) = 4;
  const Lines lines = models();
  const Lines packed = after(lines, " !*** Sparse Stored Parameters");
  ASSERT_FALSE(packed.empty());
  // H residues 2 x 4 x 9, Yc residues 0, H states 2 x 4 x 3, H constants
  // 2 x 9, history buffer 3 x (0 + 1).
  EXPECT_EQ(packed[0], "         72           0          24          18           3");
  // 72 residues, 24 + 24 states, 18 constants (3 lines), two buffers; then
  // the MFDTD and harmonic counts.
  EXPECT_EQ(packed.size(), 1u + 72 + 48 + 3 + 2 + 2);
  const Lines line1 = after(lines, " !*** Data for Line:            1");
  EXPECT_EQ(line1[0], " !*** NG Parameters");
}

TEST_F(ModelSections, MfdtdArraysOverTheirAllocatedSizes) {
  allocate({{2, 1}, {53, 1}, {54, 3}, {55, 6}, {56, 2}, {57, 2}});
  e_s7mfd::linemfd = 1;
  e_s7mfd::nmfd(1) = 2;
  const Lines lines = models();
  const Lines zeta = after(lines, " !Zeta1:");
  ASSERT_GE(zeta.size(), 7u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(zeta[static_cast<std::size_t>(i)].size(), 6u * 26 - 1);
  // The next heading directly after six rows shows that no seventh row is written.
  EXPECT_EQ(zeta[6], " !Xhi1:");
  const Lines ai = after(lines, " !Ai:");
  // The values fill records 0 to 71, and the following heading is record 72, so 73 records must
  // exist before either index is read.
  ASSERT_GE(ai.size(), 73u);
  EXPECT_EQ(ai[71].substr(0, 3), " ( ");
  EXPECT_EQ(ai[72], " !*** Dynamic Data for Line:           1");
  const Lines psi = after(lines, " !History Psi:");
  EXPECT_EQ(psi.size(), 6u * 2 * 2 + 1);  // and the harmonic count
}

TEST_F(ModelSections, LnkClientsTakeTheirNodeCountsFromTheirRows) {
  allocate({{2, 1}, {5, 3}, {58, 5}, {69, 1}, {70, 2}});
  // Rows 2 and 5 carry 2 in column 4 and are the client ends, with their node counts, 3 and 2, in
  // column 5. Row 3 carries 1 and is the server end, so client numbers follow the order of client
  // rows, not the row numbers.
  e_s7::linemodel(2, 4) = 2;
  e_s7::linemodel(2, 5) = 3;
  e_s7::linemodel(3, 4) = 1;
  e_s7::linemodel(5, 4) = 2;
  e_s7::linemodel(5, 5) = 2;
  e_s7lnk::lnk_server = 1;
  e_s7lnk::lnk_client = 2;
  e_s7lnk::lnk_client_ss(1) = 1;
  e_s7lnk::lnk_client_ss(2) = 1;
  for (int i = 1; i <= 3; ++i) e_s7lnk::lnk_client_nodes(i, 1) = 10 + i;
  for (int i = 1; i <= 2; ++i) e_s7lnk::lnk_client_nodes(i, 2) = 20 + i;
  for (int i = 1; i <= 3; ++i) e_s0::cdctl(i, 2, 3) = 0.5 * i;
  const Lines lines = models();
  // 5 entity rows, 5 x 3 conductance columns, the end counts, 5 names, 2
  // clients, the balances: 5 records, the server's with its far end's
  // currents; the holdings, the scales and the growth: 5 records each.
  ASSERT_EQ(lines.size(), 1u + 5 + 15 + 1 + 5 + 2 + 1 + 6 + 2 + 6 + 6 + 6);
  // Two records precede the entity rows, which puts those at 2 to 6, the conductance columns at 7
  // to 21, the end counts at 22, the names at 23 to 27 and the clients at 28 and 29. The balances
  // then run from 30 to 36.
  EXPECT_EQ(lines[37], " !*** Line holdings");
  EXPECT_EQ(lines[43], " !*** Line scales");
  EXPECT_EQ(lines[49], " !*** Line growth");
  std::string row2;
  for (int v : {0, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0})
    row2 += std::string(10, ' ') + std::to_string(v) + " ";
  EXPECT_EQ(lines[3], row2.substr(0, row2.size() - 1));
  EXPECT_EQ(lines[22], "          1           2");
  EXPECT_EQ(lines[28], "          1           3          11          12          13");
  EXPECT_EQ(lines[29], "          1           2          21          22");
  EXPECT_EQ(lines[30], " !*** Line energy balances");
  // The balance records start at 31, so the server, row 3, has record 33 and its far end's
  // currents follow at 34.
  EXPECT_EQ(lines[34], " 0.50000000000000000        1.0000000000000000        1.5000000000000000");
}

TEST_F(ModelSections, FewerClientRowsThanClientEndsEndTheWrite) {
  allocate({{2, 1}, {5, 3}, {58, 2}, {70, 2}});
  // Only row 1 is marked as a client end while lnk_client asks for two, so the second client finds
  // no row.
  e_s7::linemodel(1, 4) = 2;
  e_s7lnk::lnk_client = 2;
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  // The write ends the process, so it runs in a death test's child. EXPECT_EXIT matches only
  // standard error, hence the empty pattern and the file that takes standard output for the checks
  // below.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        models();
      },
      ::testing::ExitedWithCode(1), "");
  const std::string out = testsupport::read_file(path);
  EXPECT_NE(out.find("***ERROR** Error occurred while writing snap file"), std::string::npos) << out;
  EXPECT_NE(out.find("Abnormal termination of KORVA by WRITESNP"), std::string::npos);
}

TEST_F(ModelSections, ControlSignalsEachByTheirOwnSize) {
  allocate({{2, 1}, {14, 2}});
  telmav3::cscs(1) = 1.5;
  telmav3::cscs(2) = -1.0;
  const Lines lines = models();
  // One record more than the three of an empty model: both signals share a single record.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "  1.5000000000000000       -1.0000000000000000");
}

TEST_F(ModelSections, HarmonicEntries) {
  allocate({{2, 1}});
  harmimp::harm_type.fill(0);
  harmimp::harm_ss.fill(0);
  harmimp::harm_node = {};
  harmimp::harm_var = {};
  harmimp::harm_num = 2;
  harmimp::harm_type[1] = 4;
  // Entries count from 1 and form the columns, the second index picks the record: [2][6] shows up
  // in the second column of h[6], the sixth record after the types in h[0].
  harmimp::harm_node[2][6] = 9;
  const Lines lines = models();
  const Lines h = after(lines, " !*** HARMONIC SOLUTION DATA");
  ASSERT_EQ(h.size(), 1u + 6 + 1 + 5);
  EXPECT_EQ(h[0], "          4           0");
  EXPECT_EQ(h[6], "          0           9");
  EXPECT_EQ(lines[2], "          2");
}

}  // namespace
