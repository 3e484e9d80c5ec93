// pm_snapshot_writer: runs the first half of one machine-sweep PM study and
// writes its snapshot, for the sweep to restart from. Built against an
// earlier engine (build_earlier_writer.sh), it gives that build's snapshot.
//
//   pm_snapshot_writer STUDY STEP   (the study's line from pm_study_text, in a
//                                    file; the console dialog's answers on
//                                    standard input; the case files here)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "runctl/run.h"
#include "support/machine_sweep_pm.h"
#include "support/snapshot_halves.h"

using namespace machine_sweep;

int main(int argc, char** argv) {
  Study s;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STUDY STEP\n", argv[0]);
    return 2;
  }
  std::ifstream f(argv[1]);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!pm_study_from_text(text, s)) {
    std::fprintf(stderr, "%s: cannot read the study in %s\n", argv[0], argv[1]);
    return 2;
  }
  const double step = std::atof(argv[2]);
  Outcome o;
  Recorder rec{&o, &s, cpu_now()};
  set_pm_hooks(s, true, rec, snapshot_halves::half_way(s.finish, step));
  korva(false, false);
  std::fflush(stdout);
  return 0;
}
