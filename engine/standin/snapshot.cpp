// Stand-ins until snapshots land.
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "snapshot/snapshot.h"
#include "state/fnames.h"

void korva_readsnap() {}
void korva_writesnap() {}
void korva_writeparm(int) {}

// Mode 1 opens the snapshot to start from (fnames::inam) for reading.
void korva_snapfile(int mode) {
  if (mode != 1) return;
  std::string name = kv::pad(fnames::inam, 34);
  if (kv::rtrim(name) != "input_snap") {
    std::size_t k = name.find_first_of(" .");
    if (k == std::string::npos || k > 28) k = 28;
    name = name.substr(0, k) + ".snp";
  }
  fnames::filename = kv::pad(name, 72);
  korva_openfile1(1);
}
