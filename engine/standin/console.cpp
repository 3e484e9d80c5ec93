// Stand-ins until the console dialog and the output files land.
#include "hostlink/dialog.h"
#include "hostlink/output_files.h"
#include "state/e_s1.h"

void dialog() {
  // Run the stand-in case for one millisecond.
  e_s1::delt = 50e-6;
  e_s1::print = 250e-6;
  e_s1::fintim = 1e-3;
}
void korva_outputfile(int) {}
void korva_screenplot() {}
void korva_percentcomplete(bool) {}
