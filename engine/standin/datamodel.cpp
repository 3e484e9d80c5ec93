// Stand-ins until the data model lands.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "runctl/allocation.h"
#include "runctl/quit.h"
#include "runctl/storage_checks.h"
#include "state/ctrl.h"

// Ends the process on failure, prints messages to the console, answers run queries from ctrl and
// holds the subsystem matrices; the check, allocation and pause hooks do nothing. put_nd must run
// before allocate_ss_matrices, which sizes the matrices from ndde::nd. The assign functions then
// give views into those shared arrays, so allocation has to come first.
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

#include "runctl/buildgm.h"

void korva_buildgm() {}

#include <iostream>

#include "hostlink/messages.h"

void component_id(int, int) {}
// Console form: the level's tag, the text, and the identifiers after the
// first line of a component's message.
void korva_message(int id1, int id2, int level, int linecode, const std::string& text) {
  const char* tag = level == 2 ? "***ERROR** " : level == 1 ? "***WARN*** " : "***INFO*** ";
  std::cout << " " << tag << text;
  // Needs a positive linecode, so a continuation line sent with -1 carries no identifiers; ids 3
  // and 4 print as [3:4].
  if (linecode > 0 && id1 > 0) std::cout << "[" << id1 << ":" << id2 << "]";
  std::cout << '\n';
}
void korva_warn(int id1, int id2, int linecode, const std::string& text) {
  korva_message(id1, id2, 1, linecode, text);
}

#include <algorithm>

#include "runctl/dimension_table.h"
#include "state/ndde.h"

void put_nd() {
  // A declared dimension of 0 becomes 1, so arrays sized from nd have at least one element; 5
  // stays 5.
  for (int k = 1; k <= 70; ++k) ndde::nd[k] = std::max(ndde::e_ndim[k], 1);
}

// Subsystem matrices, global layout only, until the matrix storage lands.
#include "runctl/ss_matrices.h"

namespace e_s0 {
void allocate_ssdim_array(int count, int& status) {
  status = 0;
  if (count > 0) ssdim.allocate(count);
}
void allocate_ss_matrices(int, const Array<int, 1>&, int& status) {
  status = 0;
  const int n1 = ndde::nd[1], n2 = ndde::nd[2];
  // gm stands for all four arrays, so they must be allocated and released together.
  if (!gm.allocated()) {
    rdc.allocate(n1, n1, n2);
    gm.allocate(n1, n1, n2);
    filled.allocate(n1, n1, n2);
    temfil.allocate(n1, n1, n2);
  }
  // Cleared on every call, also when the arrays already exist, so no values carry over from an
  // earlier use.
  rdc.clear();
  gm.clear();
  filled.clear();
  temfil.clear();
  for (int s = 1; s <= n2; ++s)
    for (int k = 1; k <= n1; ++k) filled(k, k, s) = true;
}
void deallocate_ss_matrices(int& status) {
  status = 0;
  rdc.release();
  gm.release();
  filled.release();
  temfil.release();
}
void deallocate_ss(int& status) {
  ssdim.release();
  deallocate_ss_matrices(status);
}
template <class T>
static void global_view(Array<T, 3>& a, int ss, korva::MatrixView<T>& v) {
  // The view is square: the first extent serves for both rows and columns.
  v = korva::MatrixView<T>(a.slice(ss), a.extent(1), a.extent(1));
}
void assign_rdc_ptr(int ss, RealView& v) { global_view(rdc, ss, v); }
void assign_gm_ptr(int ss, RealView& v) { global_view(gm, ss, v); }
void assign_filled_ptr(int ss, FlagView& v) { global_view(filled, ss, v); }
void assign_temfil_ptr(int ss, FlagView& v) { global_view(temfil, ss, v); }
// There is no per-subsystem record in the global layout, so callers get null.
void assign_ss_ptr(int, SsMatrices*& record) { record = nullptr; }
}  // namespace e_s0
