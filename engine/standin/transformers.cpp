// Stand-in until the transformer models land: the section is skipped.
#include "caseinput/data_lines.h"
#include "state/fnames.h"
#include "transformers/transformers.h"

void dsmint(int) {
  for (;;) {
    rdcmnt();
    if (fnames::section != "TRANSFORMERS:") return;
    std::string line;
    if (rdcmnt_data_waiting() && read_data_record(line) != RecordRead::ok) return;
  }
}
