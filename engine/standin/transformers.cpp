// Stand-in until the transformer models land: the section is skipped and a
// case has no transformers.
#include "caseinput/data_lines.h"
#include "state/e_s0.h"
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

void dsmdyn(int ss) {
  const int n = e_s0::mbus(ss);
  for (int i = 1; i <= n; ++i) {
    e_s0::ccgmd(i, ss) = e_s0::ccgm(i, ss);
    e_s0::ccgm(i, ss) = 0.0;
  }
}
