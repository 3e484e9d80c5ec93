// Stand-ins until the line models land: a case without lines.
#include "caseinput/data_lines.h"
#include "lines/lines.h"
#include "state/e_warn.h"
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

// Skips the line section.
void dslint(int, int, int, int) {
  e_warn::comp_id1 = 0;
  e_warn::comp_id2 = 0;
  for (;;) {
    rdcmnt();
    if (fnames::section != "TLINES:" && fnames::section != "GLOBAL_TLINES:") return;
    std::string line;
    if (rdcmnt_data_waiting() && read_data_record(line) != RecordRead::ok) return;
  }
}
