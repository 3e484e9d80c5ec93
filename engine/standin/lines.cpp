// Stand-ins until the line models land: a case without lines.
#include "caseinput/data_lines.h"
#include "lines/lines.h"
#include "state/fnames.h"

void lnk_init() {}
void sendlnknames() {}
void recvlnkports() {}
void dsldyn() {}
void dslout() {}

// Consumes the line section and reports no line dimensions.
void sctline() {
  for (;;) {
    rdcmnt();
    if (fnames::section != "TLINES:" && fnames::section != "GLOBAL_TLINES:") return;
    std::string line;
    if (rdcmnt_data_waiting() && read_data_record(line) != RecordRead::ok) return;
  }
}
