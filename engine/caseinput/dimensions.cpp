#include "caseinput/dimensions.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iostream>
#include <string>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "hostlink/messages.h"
#include "lines/lines.h"
#include "runctl/allocation.h"
#include "runctl/dimension_table.h"
#include "runctl/ss_matrices.h"
#include "runctl/quit.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_warn.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/outppp.h"

using kv::fmt::write_free;
using kv::fmt::write_record;

namespace {

struct DimensionKey {
  const char* group;  // title written before this row, or null
  int k;          // entry of ndde::e_ndim; its key is kv::dimension_key(k)
  int headroom;   // added on a start from the case files
};

// In the order and groups of the written block.
constexpr DimensionKey kKeys[] = {
    {"! ELECTRICAL SYSTEM DIMENSIONS", 1, 0},  // NODES
    {nullptr, 2, 0},  // SUBSYS
    {nullptr, 3, 0},  // WINDINGS
    {nullptr, 4, 0},  // TRAFOS
    {nullptr, 7, 0},  // SUBSYSPAGE
    {nullptr, 9, 0},  // UMEC
    {nullptr, 15, 0},  // BRANCHES
    {nullptr, 19, 0},  // SPARSITY
    {"! CONTROL/SIGNALS DIMENSIONS", 10, 10000},  // STOR
    {nullptr, 11, 0},  // VARS
    {nullptr, 12, 0},  // CONS
    {nullptr, 13, 0},  // PGBS
    {nullptr, 16, 0},  // CX
    {nullptr, 17, 0},  // CXMAP
    {nullptr, 21, 0},  // NNODES
    {nullptr, 22, 0},  // NPAGES
    {nullptr, 23, 0},  // STOL
    {nullptr, 24, 0},  // STOI
    {nullptr, 25, 0},  // STOF
    {nullptr, 26, 0},  // STOC
    {nullptr, 27, 1000},  // STORL
    {nullptr, 28, 1000},  // STORI
    {nullptr, 29, 1000},  // STORF
    {nullptr, 30, 1000},  // STORC
    {nullptr, 37, 0},  // TX
    {nullptr, 38, 0},  // TXRX
    {nullptr, 61, 1000},  // RTCL
    {nullptr, 62, 1000},  // RTCI
    {nullptr, 63, 1000},  // RTCF
    {nullptr, 64, 1000},  // RTCC
    {nullptr, 51, 100},  // STXFRL
    {nullptr, 52, 100},  // STXFRI
    {nullptr, 59, 100},  // STXFRF
    {nullptr, 60, 100},  // STXFRC
    {"! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS", 5, 0},  // MAXMODES
    {nullptr, 6, 0},  // TLINES
    {nullptr, 8, 0},  // MAXPOLES
    {nullptr, 31, 0},  // TRAVWAVES
    {nullptr, 32, 0},  // TRANSFORMS
    {nullptr, 33, 0},  // TRANSPOLES
    {nullptr, 34, 0},  // ATTPOLES
    {nullptr, 35, 0},  // SURGEPOLES
    {nullptr, 36, 0},  // NUMMODES
    {"! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS", 41, 0},  // TLINES-PH
    {nullptr, 42, 0},  // NUMMODES-PH
    {nullptr, 43, 0},  // MAXMODES-PH
    {nullptr, 44, 0},  // TRAVWAVES-PH
    {nullptr, 45, 0},  // PROP-PH
    {nullptr, 46, 0},  // HSERC-PH
    {nullptr, 47, 0},  // YCSERC-PH
    {nullptr, 48, 0},  // XHK-PH
    {nullptr, 49, 0},  // MAXPOLES-PH
    {"! MFDTD TLINE DIMENSIONS", 53, 0},  // TLINES-MFDTD
    {nullptr, 54, 0},  // NUMMODES-MFDTD
    {nullptr, 55, 0},  // MAXMODES-MFDTD
    {nullptr, 56, 0},  // MAXPOLES-MFDTD
    {nullptr, 57, 0},  // MAXINC-MFDTD
    {nullptr, 58, 0},  // TLINES-TOTAL
    {"! LNK TLINE DIMENSIONS", 69, 0},  // LNK-SERVERS
    {nullptr, 70, 0},  // LNK-CLIENTS
    {nullptr, 14, 0},  // CSCS
    {nullptr, 20, 0},  // CSCR
};
static_assert(std::size(kKeys) == 62);

struct Check {
  int k;
  const char* line1;
  const char* line2;  // second line of the message, or null
};

// The dimensions that size arrays, in the order they are compared.
constexpr Check kChecks[] = {
    {1, "ERROR: Insufficient # of nodes (ND1):", nullptr},
    {2, "ERROR: Insufficient # of subsystems (ND2):", nullptr},
    {3, "ERROR: Insufficient # of transformer windings (ND3):", nullptr},
    {4, "ERROR: Insufficient # of transformers (ND4):", nullptr},
    {5, "ERROR: Insufficient # of tline modes (ND5):", nullptr},
    {6, "ERROR: Insufficient # of tlines (ND6):", nullptr},
    {7, "ERROR: Insufficient # of Page Subsystems (ND7):", nullptr},
    {8, "ERROR: Insufficient # of tline poles (ND8):", nullptr},
    {10, "ERROR: Insufficient STOR array size (ND10):", nullptr},
    {11, "ERROR: Insufficient VAR array size (ND11):", nullptr},
    {12, "ERROR: Insufficient CON array size (ND12):", nullptr},
    {13, "ERROR: Insufficient PGB array size (ND13):", nullptr},
    {14, "ERROR: Insufficient CSCS array size (ND14):", nullptr},
    {15, "ERROR: Insufficient # of branches (ND15):", nullptr},
    {16, "ERROR: Insufficient CX array size (ND16):", nullptr},
    {17, "ERROR: Insufficient CXMAP array size (ND17):", nullptr},
    {20, "ERROR: Insufficient CSCR array size (ND20):", nullptr},
    {21, "ERROR: Insufficient # of NNODES (ND21):", nullptr},
    {22, "ERROR: Insufficient # of NPAGES (ND22):", nullptr},
    {23, "ERROR: Insufficient STOL array size (ND23):", nullptr},
    {24, "ERROR: Insufficient STOI array size (ND24):", nullptr},
    {25, "ERROR: Insufficient STOF array size (ND25):", nullptr},
    {26, "ERROR: Insufficient STOC array size (ND26):", nullptr},
    {27, "ERROR: Insufficient STORL array size (ND27):", nullptr},
    {28, "ERROR: Insufficient STORI array size (ND28):", nullptr},
    {29, "ERROR: Insufficient STORF array size (ND29):", nullptr},
    {30, "ERROR: Insufficient STORC array size (ND30):", nullptr},
    {31, "ERROR: Insufficient travelling wave buffers(ND31):", nullptr},
    {32, "ERROR: Insufficient tline transform terms (ND32):", nullptr},
    {33, "ERROR: Insufficient tline transform poles (ND33):", nullptr},
    {34, "ERROR: Insufficient tline attenuation poles(ND34):", nullptr},
    {35, "ERROR: Insufficient tline surge imp. poles(ND35):", nullptr},
    {36, "ERROR: Insufficient tline modal mode space(ND36):", nullptr},
    {37, "ERROR: Insufficient wireless transmitters(ND37):", nullptr},
    {38, "ERROR: Insufficient wireless", "       transmitters and receivers (ND38):"},
    {41, "ERROR: Insufficient # of phase tlines (ND41):", nullptr},
    {42, "ERROR: Insufficient tline phase mode space(ND42):", nullptr},
    {43, "ERROR: Insufficient tline phase mode space(ND43):", nullptr},
    {44, "ERROR: Insufficient travelling wave buffers(ND44):", nullptr},
    {45, "ERROR: Insufficient propagation terms (ND45):", nullptr},
    {46, "ERROR: Insufficient HSERC terms (ND46):", nullptr},
    {47, "ERROR: Insufficient YCSERC terms (ND47):", nullptr},
    {48, "ERROR: Insufficient XHK terms (ND48):", nullptr},
    {49, "ERROR: Insufficient # OF POLE/ZEROES (ND49):", nullptr},
    {53, "ERROR: Insufficient # of MFDTD tlines (ND53):", nullptr},
    {54, "ERROR: Insufficient tline MFDTD mode space(ND54):", nullptr},
    {55, "ERROR: Insufficient tline MFDTD mode space(ND55):", nullptr},
    {56, "ERROR: Insufficient # OF POLE/ZEROES (ND56):", nullptr},
    {57, "ERROR: Insufficient MFDTD increment space (ND57):", nullptr},
    {58, "ERROR: Insufficient # of tline entities (ND58):", nullptr},
    {61, "ERROR: Insufficient RTCL array size (ND61):", nullptr},
    {62, "ERROR: Insufficient RTCI array size (ND62):", nullptr},
    {63, "ERROR: Insufficient RTCF array size (ND63):", nullptr},
    {64, "ERROR: Insufficient RTCC array size (ND64):", nullptr},
    {51, "ERROR: Insufficient STXFRL array size (ND51):", nullptr},
    {52, "ERROR: Insufficient STXFRI array size (ND52):", nullptr},
    {59, "ERROR: Insufficient STXFRF array size (ND59):", nullptr},
    {60, "ERROR: Insufficient STXFRC array size (ND60):", nullptr},
    {69, "ERROR: Insufficient # of LNK servers (ND69):", nullptr},
    {70, "ERROR: Insufficient # of LNK clients (ND70):", nullptr},
};

// Line and LNK entries: set by the pre-scan of the first run, kept by later runs.
constexpr int kKeptOnLaterRuns[] = {5,  6,  8,  31, 32, 33, 34, 35, 36, 41, 42, 43, 44, 45,
                                    46, 47, 48, 49, 53, 54, 55, 56, 57, 58, 69, 70};

const DimensionKey* find_key(const std::string& key) {
  for (const DimensionKey& d : kKeys)
    if (key == kv::dimension_key(d.k)) return &d;
  return nullptr;
}

int clamp_int(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

[[noreturn]] void map_read_error() {
  write_free(std::cout, "Error while reading map file", kv::rtrim(fnames::tnam));
  korva_quit("RDDIM", 2);
}

[[noreturn]] void map_end_of_file() {
  write_free(std::cout, "End_Of_File reached while reading map file");
  korva_quit("RDDIM", 2);
}

std::string map_record() {
  std::string line;
  switch (read_data_record(line)) {
    case RecordRead::ok:
      return line;
    case RecordRead::end_of_file:
      map_end_of_file();
    case RecordRead::error:
      break;
  }
  map_read_error();
}

void reset_table() {
  auto& e = ndde::e_ndim;
  if (ctrl::mmm == 1) {
    e.fill(0);
  } else {
    std::array<int, 71> kept{};
    for (int k : kKeptOnLaterRuns) kept[k] = e[k];
    e = kept;
  }
  e[9] = 5;
  int2::nmat = 0;
  e_warn::comp_id1 = 0;
  e_warn::comp_id2 = 0;
}

void store_key_line(const std::string& line) {
  const std::string key = korva_firstwrd(line);
  const std::string value = korva_rhs72str(line);
  if (kv::trim(value).empty()) {
    write_free(std::cout, "Empty dimension for ", key);
    korva_quit("RDDIM", 2);
  }
  // Read wide, so that a text without a number (a null value) is told from
  // every integer, -2147483648 included.
  long wide = LONG_MIN;
  switch (kv::listread::read_values(std::string_view(value), &wide)) {
    case kv::listread::Status::ok:
      break;
    case kv::listread::Status::end_of_file:
      map_end_of_file();
    case kv::listread::Status::error:
      map_read_error();
  }
  if (wide == LONG_MIN || wide < INT_MIN || wide > INT_MAX) map_read_error();
  const int n = static_cast<int>(wide);
  if (n < 0) {
    write_free(std::cout, "Negative dimesion ", n, " for ", key);
    korva_quit("RDDIM", 2);
  }
  if (key == "HARM_N") return;
  const DimensionKey* d = find_key(key);
  if (d == nullptr) {
    korva_warn(0, 0, 1, "Unknown Dimension in map/snap file");
    write_free(std::cout, "WARNING: Unknown dimension: ", key);
    write_free(std::cout, "or in-line data in map file: ", kv::rtrim(fnames::tnam));
    write_free(std::cout, "Continuing reading map file");
    return;
  }
  // Line and LNK entries stay as the first run's pre-scan sized them: the
  // allocation holds those sizes, and a larger map value would stop a case
  // whose lines fit.
  if (ctrl::mmm != 1 && std::find(std::begin(kKeptOnLaterRuns), std::end(kKeptOnLaterRuns), d->k) !=
                            std::end(kKeptOnLaterRuns))
    return;
  // Sums beyond a 32-bit integer are held at its largest value, which no
  // allocation grants: the run then ends as for any size too large.
  std::int64_t v = n;
  if (assorc::input == "DATA") v += d->headroom;
  ndde::e_ndim[d->k] = clamp_int(v);
  if (d->k == 1) ndde::e_ndim[19] = clamp_int(std::int64_t{n} * (n - 1) / 2 + 1);
}

void take_time_step(const std::string& line) {
  if (korva_firstwrd(line) != "TIME_STEP") return;
  double dt = 0.0;
  const std::string value = korva_rhs72str(line);
  if (kv::listread::read_values(std::string_view(value), &dt) != kv::listread::Status::ok ||
      !(dt > 0.0)) {
    write_free(std::cout, "ERROR: Undefined, Zero or Negative time-step");
    korva_quit("RDDIM", 1);
  }
  e_s1::delt = dt;
}

// Reads the case files from the section after DIMENSIONS: to ENDCASE so that
// the line sections can raise the line dimensions before the allocation, then
// leaves the map file positioned after its PARAMETERS: line.
void prescan_lines() {
  for (;;) {
    const std::string s = fnames::section;
    if (s == "TLINES:" || s == "GLOBAL_TLINES:") {
      sctline();  // returns with the next section's keyword consumed
      continue;
    }
    if (s == "MAP:" && !rdcmnt_data_waiting()) {
      korva_openfile();
    } else if (s == "ENDFILE:") {
      // The map file itself stays open: the rest of the case is in it.
      if (fnames::iunit > 50) korva_closefile();
      fnames::section.clear();
    } else if (s == "ENDCASE:") {
      break;
    } else if (rdcmnt_data_waiting()) {
      const std::string line = map_record();
      if (s == "PARAMETERS:") take_time_step(line);
    }
    rdcmnt();
  }

  while (fnames::iunit > 49) korva_closefile();
  fnames::filename = kv::rtrim(fnames::inam);
  korva_openfile();
  rdcmnt();
  // A map file without PARAMETERS: is left at its ENDCASE for the parameter
  // reader to report.
  while (fnames::section != "PARAMETERS:" && fnames::section != "ENDCASE:") {
    if (rdcmnt_data_waiting()) map_record();
    rdcmnt();
  }
}

}  // namespace

void korva_rddim() {
  reset_table();

  rdcmnt();
  if (fnames::section != "DIMENSIONS:") {
    write_free(std::cout, "First section in map/snap file must be DIMENSIONS:");
    korva_quit("RDDIM", 2);
  }
  rdcmnt();
  while (fnames::section == "DIMENSIONS:") {
    if (rdcmnt_data_waiting()) store_key_line(map_record());
    rdcmnt();
  }

  if (ndde::e_ndim[4] > 0 && ndde::e_ndim[3] <= 1) {
    korva_warn(0, 0, 4, "Detected inconsistency between the number of transformers");
    korva_warn(0, 0, 0, " and the maximum number of windings per transformer. ");
    korva_warn(0, 0, 0, "The likely cause is an incorrect usage of the script directives");
    korva_warn(0, 0, -1, " #TRANSFORMERS and #WINDINGS in custom models.");
  }

  const bool first_run = ctrl::mmm == 1;
  if (first_run && assorc::input == "DATA") prescan_lines();

  if (first_run) {
    allocate_nd();
    int status = 0;
    e_s0::allocate_ssdim_array(ndde::nd[2], status);
    if (status != 0) {
      write_free(std::cout, "Problems in dynamic allocation from data file");
      korva_quit("RDDIM", 1);
    }
  }

  korva_ndcheck();
  int2::nmat = ndde::e_ndim[2];
  outppp::jplt = ndde::e_ndim[13];
}

void korva_writedim(std::ostream& out) {
  write_free(out);
  write_free(out, "DIMENSIONS:", "                Used       Available");
  for (const DimensionKey& d : kKeys) {
    if (d.group != nullptr) write_free(out, d.group);
    std::string label(1, ' ');  // appended, not operator+: avoids a GCC 12 -Wrestrict false alarm
    label += kv::pad(kv::dimension_key(d.k), 22);
    label += "= ";
    write_record(out, "(A,T25,I8,T38,'   ',I8)", label, ndde::e_ndim[d.k], ndde::nd[d.k]);
  }
  write_free(out, " ");
}

void korva_writedim(int unit) {
  if (std::ostream* out = kv::units().writer(unit)) korva_writedim(*out);
}

void korva_ndcheck() {
  bool failed = false;
  for (const Check& c : kChecks) {
    const int need = ndde::e_ndim[c.k], have = ndde::nd[c.k];
    if (need <= have) continue;
    write_free(std::cout, c.line1);
    if (c.line2 != nullptr) write_free(std::cout, c.line2);
    write_record(std::cout, "(' Required:',I5,';   Available:',I5)", need, have);
    failed = true;
  }
  if (!failed) return;
  write_free(std::cout, "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^");
  write_free(std::cout, "NDCHECK: Report this problem. ");
  korva_quit("NDCHECK", 2);
}
