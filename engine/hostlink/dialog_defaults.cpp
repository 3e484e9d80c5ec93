// engine/hostlink/dialog_defaults.cpp: the run settings both start-up
// dialogs begin from.
#include <cstddef>

#include "base/text.h"
#include "hostlink/dialog.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/outppp.h"
#include "state/snpdat.h"

void dialog_defaults(DialogSide side) {
  constexpr std::size_t kName = 34;  // file name fields
  assorc::input = "DATA";
  fnames::inam = kv::pad("datafile", kName);
  ctrl::zerot = false;
  e_s1::fintim = 0.5;
  outppp::jplt = 10;
  outppp::outfil = false;
  fnames::onam = kv::pad("out", kName);
  outppp::pplot = false;
  outppp::snpfil = false;
  snpdat::tsnap = 1.0e6;
  snpdat::snapatend = false;
  snpdat::snpinc = 1.0e6;
  snpdat::newsnp = false;
  ctrl::multirun = false;
  ctrl::mrunctrl = false;
  ctrl::nrun = 1;
  fnames::mnam = kv::pad("mrun", kName);
  ctrl::mruntype = 0;
  ctrl::not2trace = false;
  ctrl::rank = 0;
  // A console user names the timed snapshot without its extension; TELMA's
  // names carry it, and only TELMA asks for run-time snapshots.
  if (side == DialogSide::console) {
    fnames::snam = kv::pad("snap", kName);
  } else {
    fnames::snam = kv::pad("snap.snp", kName);
    fnames::rtsnam = kv::pad("runtime.snp", kName);
  }
}
