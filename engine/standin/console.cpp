// Stand-ins until the console dialog and the output files land.
//
// The dialog stand-in takes the answers of a data start from standard input
// in the order the console dialog asks them (start kind, snapshot, map file,
// number of runs, output files, screen plot), without prompts or checks.
#include <iostream>
#include <string>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "hostlink/dialog.h"
#include "hostlink/output_files.h"
#include "runctl/quit.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/fnames.h"
#include "state/outppp.h"

namespace {

std::string answer() {
  std::string line;
  if (!std::getline(std::cin, line)) {
    korva::fmt::write_free(std::cout, "Console input ended before the dialog was complete");
    korva_quit("DIALOG", 0);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// An integer in the first six columns; blank is 0, anything else 0 too.
int integer_answer() {
  const std::string field = korva::trim(answer().substr(0, 6));
  int n = 0;
  if (!field.empty() && korva::listread::read_values(field, &n) != korva::listread::Status::ok) n = 0;
  return n;
}

}  // namespace

void dialog() {
  assorc::input = "DATA";
  fnames::inam = "datafile";
  outppp::jplt = 10;
  outppp::outfil = false;
  fnames::onam = "out";
  outppp::pplot = false;
  ctrl::multirun = false;
  ctrl::nrun = 1;

  if (integer_answer() == 1) assorc::input = "SNAP";
  if (integer_answer() != 0) {  // a timed snapshot: its time and file name
    answer();
    answer();
  }
  if (assorc::input == "DATA")
    fnames::inam = korva::rtrim(answer().substr(0, 34));
  else
    integer_answer();
  ctrl::nrun = integer_answer();
  if (ctrl::nrun < 1) ctrl::nrun = 1;
  ctrl::multirun = ctrl::nrun > 1;
  outppp::outfil = integer_answer() == 1;
  if (outppp::outfil) fnames::onam = korva::rtrim(answer().substr(0, 34));
  outppp::pplot = integer_answer() == 1;
}
void korva_outputfile(int) {}
void korva_screenplot() {}
void korva_percentcomplete(bool) {}
