/*
 * Fills the table of used sizes and checks that the storage cursors stay where they should. One
 * check sets what each store has used against its dimension and lists the stores that are too
 * small before it quits. The other three record their cursors on the first call and compare later
 * calls with that record, so each has to be called at the same point of every step. The records
 * outlive a case, so they must be reset before another case starts in the same process. A failed
 * check prints its report to standard output and ends in korva_quit.
 */
#include "runctl/storage_checks.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <iostream>
#include <string>

#include "base/format.h"
#include "runctl/quit.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_s5.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/rt_config.h"
#include "state/storage.h"
#include "state/telmav3.h"

using kv::fmt::write_free;

namespace {

void store_report(const char* store, int required) {
  write_free(std::cout, std::string("KORVA: ") + store + " array dimension exceeded");
  write_free(std::cout, "Required Dimension:", required);
}

// Kept apart from store_report so that several stores can be named before this text is printed
// once.
[[noreturn]] void store_explanation_and_quit() {
  write_free(std::cout, "The storage is set by TELMA by adding up");
  write_free(std::cout, "the storage requirements as specified by");
  write_free(std::cout, "the #STORAGE: syntax in each component.");
  korva_quit("CHKSTOR", 0);
}

// The cursors of one check and the reference they are compared with; the
// reference is recorded once and kept for the life of the process.
template <std::size_t N>
struct CursorCheck {
  // While this is false, ref holds only zeros and is not compared with anything.
  bool recorded = false;
  std::array<int, N> ref{};
};

// The elements stand in the order of the now array and the labels in the matching korva_chk
// function; a change to one needs the same change in the others.
CursorCheck<13> nexc_check;
CursorCheck<4> nrtc_check;
CursorCheck<4> txfrs_check;

struct Row {
  const char* label;
  int ref, now;
};

// telma_from is the row before which the second heading is printed. With 13 rows and 5, rows 0 to
// 4 are user pointers and 5 to 12 TELMA pointers; with 4 rows and 4, the index never gets there
// and no second heading appears.
[[noreturn]] void corrupt(const char* which_line, const Row* rows, std::size_t n,
                          std::size_t telma_from, const char* routine) {
  std::ostream& out = std::cout;
  write_free(out, std::string(51, '*'));
  write_free(out, "ERROR: Storage Pointers have become Corrupt!");
  write_free(out, "This usually occurs when user-written subroutines");
  write_free(out, which_line);
  write_free(out, "when using IF/ELSE/ENDIF logic.");
  write_free(out, "It also occurs when using invalid snapshot files!");
  write_free(out, "");
  write_free(out, "User Pointer values:");
  // The TIME=0 column shows the recorded reference, the other the cursors at the present time.
  kv::fmt::write_record(out, "(     ' Values At:    TIME=0     ',G18.6,' Sec.')", e_s1::time);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == telma_from) write_free(out, "TELMA Pointer values:");
    kv::fmt::write_record(out, "(A,T14,I8,T28,I8)", rows[i].label, rows[i].ref, rows[i].now);
  }
  write_free(out, "Check user-written models to ensure these pointers");
  write_free(out, "are incremented by the same amount each time step.");
  write_free(out, "");
  korva_quit(routine, 0);
}

// Records the reference on the first call; afterwards true when every
// cursor is where it was.
template <std::size_t N>
bool unchanged(CursorCheck<N>& check, const std::array<int, N>& now) {
  if (!check.recorded) {
    check.ref = now;
    check.recorded = true;
    return true;
  }
  return check.ref == now;
}

// Pairs label, reference and present value by index. The local rows array may be passed by pointer
// because corrupt never returns.
template <std::size_t N>
[[noreturn]] void report(const CursorCheck<N>& check, const std::array<int, N>& now,
                         const std::array<const char*, N>& labels, const char* which_line,
                         std::size_t telma_from, const char* routine) {
  std::array<Row, N> rows;
  for (std::size_t i = 0; i < N; ++i) rows[i] = Row{labels[i], check.ref[i], now[i]};
  corrupt(which_line, rows.data(), N, telma_from, routine);
}

}  // namespace

namespace kv {

void store_exceeded(const char* store, int required) {
  store_report(store, required);
  store_explanation_and_quit();
}

// With recorded false again, the next call of each check takes a new reference; otherwise another
// case would be measured against the cursors of the last one.
void reset_cursor_references() {
  nexc_check = {};
  nrtc_check = {};
  txfrs_check = {};
}

}  // namespace kv

namespace {

// Slots taken below a cursor (the next free slot). A cursor restored from a
// snapshot may hold any integer: one below the smallest is no slot at all.
int slots_used(int cursor) { return cursor > INT_MIN ? cursor - 1 : INT_MIN; }

}  // namespace

void korva_chkstor() {
  auto& e = ndde::e_ndim;
  e[1] = 0;
  // Bounded by the array, so that a count above its size does not read past the end; e[2] still
  // gets the count as it stands.
  const int nmat = std::min(int2::nmat, static_cast<int>(e_s0::mbus.size()));
  for (int ss = 1; ss <= nmat; ++ss) e[1] = std::max(e[1], e_s0::mbus(ss));
  e[2] = int2::nmat;
  e[3] = 0;
  const int jset = std::min(e_s5::jset, static_cast<int>(e_s5::msiz.size()));
  for (int k = 1; k <= jset; ++k) e[3] = std::max(e[3], e_s5::msiz(k));
  e[4] = e_s5::jset;
  // nexc is already the last used index and goes in as it is. The cursors below name the next free
  // slot: a cursor of 41 means 40 slots used, and 1 means none.
  e[10] = e_s2::nexc;
  e[27] = slots_used(storage::nstorl);
  e[28] = slots_used(storage::nstori);
  e[29] = slots_used(storage::nstorf);
  e[30] = slots_used(storage::nstorc);
  e[51] = slots_used(storage::nstxfrl);
  e[52] = slots_used(storage::nstxfri);
  e[59] = slots_used(storage::nstxfrf);
  e[60] = slots_used(storage::nstxfrc);
  e[61] = slots_used(rt_config::nrtcl);
  e[62] = slots_used(rt_config::nrtci);
  e[63] = slots_used(rt_config::nrtcf);
  e[64] = slots_used(rt_config::nrtcc);

  // Every exceeded store is reported before the run ends.
  struct Store {
    int k;
    const char* name;
  };
  bool exceeded = false;
  // Only these five are compared here. The transfer and configuration stores are measured against
  // their array sizes in take_next, when slots are taken.
  for (const Store& s : {Store{10, "STOR"}, Store{27, "STORL"}, Store{28, "STORI"},
                         Store{29, "STORF"}, Store{30, "STORC"}}) {
    // A store filled exactly is allowed: 100 used of 100 passes, 101 does not.
    if (e[s.k] > ndde::nd[s.k]) {
      store_report(s.name, e[s.k]);
      exceeded = true;
    }
  }
  if (exceeded) store_explanation_and_quit();
}

void korva_chknexc() {
  // The first five are the user's cursors and the rest TELMA's, which is what the 5 passed to
  // report says; a cursor added to the first group moves that number.
  const std::array<int, 13> now = {e_s2::nexc,     storage::nstorc, storage::nstorf,
                                   storage::nstori, storage::nstorl, telmav3::nstol,
                                   telmav3::nstoi, telmav3::nstof,  telmav3::nstoc,
                                   telmav3::nvar,  telmav3::nnode,  telmav3::nsubs,
                                   telmav3::ntxfr};
  if (unchanged(nexc_check, now)) return;
  report(nexc_check, now,
         {"  NEXC    = ", "  NSTORC  = ", "  NSTORF  = ", "  NSTORI  = ", "  NSTORL  = ",
          "  NSTOL   = ", "  NSTOI   = ", "  NSTOF   = ", "  NSTOC   = ", "  NVAR    = ",
          "  NNODE   = ", "  NSUBS   = ", "  NTXFR   = "},
         "incorrectly increment NEXCx or NSTORx pointers", 5, "CHKNEXC");
}

void korva_chknrtc() {
  const std::array<int, 4> now = {rt_config::nrtcl, rt_config::nrtci, rt_config::nrtcf,
                                  rt_config::nrtcc};
  if (unchanged(nrtc_check, now)) return;
  report(nrtc_check, now, {"  NRTCL  = ", "  NRTCI  = ", "  NRTCF  = ", "  NRTCC  = "},
         "incorrectly increment NRTCx pointers", 4, "CHKNRTC");
}

void korva_chktxfrs() {
  const std::array<int, 4> now = {storage::nstxfrl, storage::nstxfri, storage::nstxfrf,
                                  storage::nstxfrc};
  if (unchanged(txfrs_check, now)) return;
  report(txfrs_check, now, {"  NSTXFRL  = ", "  NSTXFRI  = ", "  NSTXFRF  = ", "  NSTXFRC  = "},
         "incorrectly increment NSTXFRx pointers", 4, "CHKTXFRS");
}
