// Stand-ins until the LNK links, the control signals across lines and the
// line pre-scan land: no link, no signal, no line dimension.
#include "caseinput/data_lines.h"
#include "lines/lines.h"
#include "state/fnames.h"

void kv::lnk_start(int) {}
void sendlnknames() {}
void recvlnkports() {}
void lnk_voltages() {}
void non_lnk_csc_signals() {}
void lnk_curinj() {}

// Consumes the line section and reports no line dimensions.
void sctline() {
  for (;;) {
    rdcmnt();
    if (fnames::section != "TLINES:" && fnames::section != "GLOBAL_TLINES:") return;
    std::string line;
    if (rdcmnt_data_waiting() && read_data_record(line) != RecordRead::ok) return;
  }
}
