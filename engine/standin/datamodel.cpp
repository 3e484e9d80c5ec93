// Stand-ins until the data model lands.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "runctl/allocation.h"
#include "runctl/quit.h"
#include "runctl/storage_checks.h"
#include "state/ctrl.h"

void korva_quit(const std::string& name, int) {
  std::cout << " ERROR: Abnormal termination of KORVA by " << name << std::endl;
  std::exit(1);
}
void korva_stoprun(int) {}
void korva_stoprun1(int) {}
void korva_stop() { korva_quit("KORVA_STOP", 0); }
void korva_pause() {}
int korva_run() { return ctrl::mmm; }
int korva_nrn() { return ctrl::nrun; }
int korva_rank() { return ctrl::rank; }

void korva_chkstor() {}
void korva_chknexc() {}
void korva_chknrtc() {}
void korva_chktxfrs() {}

void allocate_nd() {}
void deallocate_nd() {}
void allocate_pf() {}
void deallocate_pf() {}
void reallocate_pgb(int) {}
void e_s0::deallocate_ss(int& status) { status = 0; }

#include "runctl/buildgm.h"

void korva_buildgm() {}

#include <iostream>

#include "hostlink/messages.h"

void component_id(int, int) {}
void korva_message(int, int, int, int, const std::string& text) { std::cout << " " << text << '\n'; }
void korva_warn(int id1, int id2, int linecode, const std::string& text) {
  korva_message(id1, id2, 1, linecode, text);
}

#include <algorithm>

#include "runctl/dimension_table.h"
#include "state/ndde.h"

void put_nd() {
  for (int k = 1; k <= 70; ++k) ndde::nd[k] = std::max(ndde::e_ndim[k], 1);
}
