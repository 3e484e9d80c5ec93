// A microgrid program restarted from a snapshot of another program: case_c
// has 28 page instances, case_b 29, and their node blocks differ after
// load_1. The restart must be refused before any result, either by the walk
// check of the pages or by the storage check at the end of the first step;
// from its own snapshot the same program goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "pages/variant_bundle.h"
#include "support/console_io.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;

testsupport::ProcessResult run(const std::string& program, const fs::path& dir,
                               const std::string& answers) {
  testio::write_file((dir / "answers").string(), answers);
  return testsupport::run_program(std::string(KORVA_BIN_DIR) + "/" + program, program,
                                  {"-startup:alone"}, (dir / "answers").string(), dir.string());
}

struct Restart {
  const char* program;
  const char* source;  // the program that wrote the snapshot
  int rows, source_rows;  // page instances (transfer-table rows) per pass
};

void PrintTo(const Restart& c, std::ostream* os) { *os << c.program << " from " << c.source; }

class ForeignSnapshot : public ::testing::TestWithParam<Restart> {};

TEST_P(ForeignSnapshot, IsRefusedBeforeAnyResultWhileItsOwnGoesOn) {
  const Restart& c = GetParam();
  testio::TempDir dir;
  const fs::path src = dir.path() / "src", dst = dir.path() / "dst";
  fs::create_directory(src);
  fs::create_directory(dst);

  // The source runs 20 ms with a snapshot at 10 ms.
  variant_bundle::copy(c.source, src);
  variant_bundle::run_for(c.source, src, "0.02");
  const auto written =
      run(c.source, src, "0\n1\n0.01\nsnap\n" + std::string(c.source) + ".map\n1\n0\n0\n");
  ASSERT_EQ(written.exit_code, 0) << written.out << written.err;
  ASSERT_TRUE(fs::exists(src / "snap.snp")) << written.out;

  // The program, in a folder with its own case files, restarts from it for
  // 10 ms with output files "out".
  variant_bundle::copy(c.program, dst);
  fs::copy(src / "snap.snp", dst / "snap.snp");
  const auto r = run(c.program, dst, "1\n0\n0\n1\n1\nout\n0\nsnap\n0.01\n");
  const std::string& out = r.out;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;

  if (std::string(c.program) == c.source) {
    EXPECT_EQ(r.exit_code, 0) << out;
    EXPECT_EQ(out.find("Abnormal termination"), std::string::npos) << out;
    // Records every 1 ms after the snapshot: 11 to 20 ms, after the title.
    EXPECT_EQ(testio::read_lines((dst / "out_01.out").string()).size(), 11u) << out;
    return;
  }

  EXPECT_EQ(r.exit_code, 1) << out;
  const bool walk = out.find("ERROR: Abnormal termination of KORVA by CASEMAP") != std::string::npos;
  const bool storage = out.find("ERROR: Abnormal termination of KORVA by CHKNEXC") != std::string::npos;
  ASSERT_TRUE(walk || storage) << out;
  if (walk) {
    EXPECT_NE(out.find("Case model and map file do not match:"), std::string::npos) << out;
  } else {
    EXPECT_NE(out.find("ERROR: Storage Pointers have become Corrupt!"), std::string::npos) << out;
    // The snapshot's rows against the program's.
    const std::regex rows("NTXFR += +" + std::to_string(c.source_rows) + " +" +
                          std::to_string(c.rows) + "\\b");
    EXPECT_TRUE(std::regex_search(out, rows)) << out;
  }
  // Nothing of the refused run is left behind as a result.
  for (const auto& f : fs::directory_iterator(dst))
    EXPECT_NE(f.path().filename().string().rfind("out", 0), 0u) << f.path();
}

INSTANTIATE_TEST_SUITE_P(Programs, ForeignSnapshot,
                         ::testing::Values(Restart{"case_c", "case_b", 28, 29},
                                           Restart{"case_b", "case_c", 29, 28},
                                           Restart{"case_c", "case_c", 28, 28}),
                         [](const auto& info) {
                           return std::string(info.param.program) + "_from_" + info.param.source;
                         });

}  // namespace
