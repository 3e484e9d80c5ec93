#include "caseinput/case_reader.h"

#include <iostream>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "caseinput/branches.h"
#include "caseinput/data_lines.h"
#include "caseinput/dimensions.h"
#include "caseinput/initialz.h"
#include "caseinput/node_maps.h"
#include "caseinput/parameters.h"
#include "caseinput/value_sections.h"
#include "lines/lines.h"
#include "runctl/quit.h"
#include "runctl/ss_matrices.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7lnk2.h"
#include "state/e_warn.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/outppp.h"
#include "state/run_loop.h"
#include "state/telmav3.h"
#include "transformers/transformers.h"

using kv::fmt::write_free;

namespace {

constexpr int kNoUnit = 49;  // top of the unit stack when no file is open
constexpr int kMapUnit = 50;

// The subsystem matrices of this run have been allocated and cleared.
bool matrices_ready = false;

void allocate_matrices() {
  int status = 0;
  e_s0::allocate_ss_matrices(ndde::nd[2], e_s0::ssdim, status);
  matrices_ready = true;
}

// Before the first section that refers to nodes: without a SUBSYSDIM: section
// the matrices take the global layout.
void ensure_matrices() {
  if (matrices_ready) return;
  if (ndde::use_subsysdim) {
    if (ctrl::mmm == 1)
      write_free(std::cout, "WARNING: USE_SUBSYSDIM without a SUBSYSDIM: section before the first page;",
                 " the matrices take the global layout");
    ndde::use_subsysdim = false;
  }
  allocate_matrices();
}

void subsysdim() {
  if (matrices_ready) {
    write_free(std::cout, "SUBSYSDIM: must come before the first page");
    korva_quit("READSSDIM", 2);
  }
  korva_readsubsysdim();
  allocate_matrices();
}

// After the "MAP:" block: the page data file, read up to its first section.
void open_page() {
  const std::string page = kv::rtrim(fnames::filename);
  korva_openfile();
  rdcmnt();
  if (rdcmnt_data_waiting()) {
    write_free(std::cout, "Page data file " + page + " does not begin with a section word");
    korva_quit("READDATA", 1);
  }
}

void close_all_units() {
  while (fnames::iunit > kNoUnit) korva_closefile();
}

}  // namespace

void korva_readdata() {
  ++run_loop::run_serial;  // a new case: nothing kept for the last one applies
  assorc::title = "**Untitled**";
  fnames::section = "MAINPAGE:";
  telmav3::ss_ref_style = "   ";
  fnames::tnam = fnames::inam;
  e_s1::delt = e_s1::print = e_s1::fintim = -1.0;
  outppp::pmin = -2.0;
  outppp::pmax = 2.0;
  telmav3::nnode = telmav3::nsubs = telmav3::nvar = 0;
  int node_base = 0, ss_base = 0, cscs_base = 0, cscr_base = 0;
  e_warn::comp_id1 = e_warn::comp_id2 = 0;
  fnames::filename = fnames::inam;
  matrices_ready = false;
  kv::caseinput::clear_page_blocks();
  kv::caseinput::forget_radio_link_slots();

  korva_openfile();
  korva_rddim();
  // The line pre-scan of the first run takes the time step early; the
  // parameters are read alike on every run.
  e_s1::delt = -1.0;
  korva_initialz();
  korva_rdparm();
  e_s7lnk2::nclient = e_s7lnk2::nserver = 0;

  for (;;) {
    const std::string section = fnames::section;
    if (section == "MAP:") {
      ensure_matrices();
      korva_nodelkup(node_base, ss_base, cscs_base, cscr_base);
      open_page();
    } else if (section == "SUBSYSDIM:") {
      subsysdim();
    } else if (section == "SUBS:") {
      korva_setsubs();
    } else if (section == "RADIOLINKS:") {
      korva_setradio();
    } else if (section == "VOLTAGES:") {
      ensure_matrices();
      korva_rdvolts(node_base);
    } else if (section == "BRANCHES:") {
      ensure_matrices();
      korva_rdbrs(node_base);
    } else if (section == "TRANSFORMERS:") {
      ensure_matrices();
      dsmint(node_base);
    } else if (section == "TLINES:") {
      ensure_matrices();
      dslint(node_base, ss_base, cscs_base, cscr_base);
    } else if (section == "GLOBAL_TLINES:") {
      ensure_matrices();
      dslint(0, 0, 0, 0);
    } else if (section == "DATADSD:" || section == "DATADSO:" || section == "IGNORE:") {
      korva_nextkey();
    } else if (section == "STOL:" || section == "STOI:" || section == "STOF:" || section == "STOC:") {
      korva_rdstox();
    } else if (section == "CX:" || section == "CXMAP:") {
      korva_rdcxmapping();
    } else if (section == "MPGBS:") {
      korva_rdmpgb();
    } else if (section == "PGBList:") {
      korva_rdpgblist();
    } else if (section == "ENDPAGE:") {
      korva_endpage();
    } else if (section == "ENDCASE:") {
      ensure_matrices();
      korva_endcase();
      return;
    } else {
      write_free(std::cout, "READDATA: Unknown data file section: ", section);
      korva_nextkey();
    }
  }
}

void korva_endcase() {
  if (ctrl::mmm != 1) {
    close_all_units();
    return;
  }
  if (ndde::e_ndim[1] > 0 && int2::nmat == 0) {
    write_free(std::cout, "If you have electrical nodes you must have");
    write_free(std::cout, "at least one subsystem.");
    korva_quit("ENDCASE", 1);
  }
  if (fnames::iunit == kMapUnit) {
    korva_closefile();
    return;
  }
  write_free(std::cout, "Missplaced ENDCASE: keyword in data file");
  write_free(std::cout, "Probably this should have been an ENDPAGE:");
  korva_quit("ENDCASE", 1);
}

void korva_endpage() {
  // An ENDPAGE that closed the map file itself: nothing is left to read.
  if (fnames::iunit <= kNoUnit) {
    write_free(std::cout, "Extra pages in map file: ", fnames::tnam);
    korva_quit("ENDPAGE", 1);
  }
  // A data line where the end of a page leads back to a section word.
  if (rdcmnt_data_waiting()) {
    write_free(std::cout, "Data line after the end of a page: ", kv::trim(fnames::dumlin));
    korva_quit("ENDPAGE", 1);
  }
  rdcmnt();
}
