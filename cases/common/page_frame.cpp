#include "common/page_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/node_maps.h"
#include "caseinput/value_sections.h"
#include "hostlink/protocol.h"
#include "runctl/quit.h"
#include "runctl/storage_checks.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/radiolinks.h"
#include "state/rt_config.h"
#include "state/run_loop.h"
#include "state/storage.h"

using kv::fmt::write_free;

namespace pages {

namespace {

// Advances a page-store style counter by k; the first slot past the array
// ends the run with the store report of its dimension.
int take(int& counter, int k, int size, const char* dimension) {
  const int base = counter;
  const std::int64_t end = std::int64_t{counter} + k;
  if (end > size) kv::store_exceeded(dimension, static_cast<int>(end));
  counter = static_cast<int>(end);
  return base;
}

// Slots of RADIOLINKS: that the case model may address.
int radio_slots_available() {
  const int read = kv::caseinput::radio_link_slots();
  const int size = static_cast<int>(radiolinks::txrx.size());
  return read < 0 ? size : std::min(read, size);
}

int size_of(const kv::ArrayBase& a) { return a.allocated() ? static_cast<int>(a.size()) : 0; }

// What a frame's ranges are checked against: the case read and the arrays
// allocated for the run, so the same for every frame of the run. Taken
// again when a run starts (from data or a snapshot) or a case is read.
struct Limits {
  long run = -1;  // run_loop::run_serial they were taken at
  int txfr_rows = 0, stoi = 0, stof = 0, pgb = 0, node_table = 0, radio_slots = 0;
  int subsystems = 0;  // with a branch counter each
};

const Limits& run_limits() {
  static Limits limits;
  if (limits.run != run_loop::run_serial) {
    limits.run = run_loop::run_serial;
    limits.txfr_rows = telmav3::txfr.allocated() ? telmav3::txfr.extent(1) : 0;
    limits.stoi = size_of(telmav3::stoi);
    limits.stof = size_of(telmav3::stof);
    limits.pgb = size_of(e_s4::pgb);
    limits.node_table = node_table_limit();
    limits.radio_slots = radio_slots_available();
    limits.subsystems = std::min(int2::nmat, size_of(telmav3::nbrch));
  }
  return limits;
}

// The ends of the run for a walk that leaves the map's ranges, apart from
// the frame's own path.
[[noreturn, gnu::cold, gnu::noinline]] void node_table_fault(std::int64_t end, int table) {
  walk_mismatch("node-table entries: walk " + std::to_string(end) + ", map " +
                std::to_string(table));
}

[[noreturn, gnu::cold, gnu::noinline]] void radio_slots_fault(int available, std::int64_t need) {
  write_free(std::cout, "KORVA: RADIOLINKS gives " + std::to_string(available) +
                            " slots; the case model uses " + std::to_string(need));
  korva_quit("SET_RADIO", 2);
}

[[noreturn, gnu::cold, gnu::noinline]] void subsystem_fault(const char* page, int ss) {
  walk_mismatch(std::string("page ") + page + " with branches in subsystem " + std::to_string(ss) +
                "; the map has subsystems 1 to " + std::to_string(int2::nmat));
}

void open_page_file(const char* page, const char* section) {
  fnames::filename = kv::pad(std::string(page) + ".dta", 72);
  korva_openfile();
  fnames::section = section;  // the reader compares section words unpadded
  korva_gotosection();
}

}  // namespace

[[noreturn]] void walk_mismatch(const std::string& line) {
  write_free(std::cout, "Case model and map file do not match:");
  write_free(std::cout, line);
  korva_quit("CASEMAP", 1);
}

int node_table_limit() {
  const int built = kv::caseinput::node_table_length();
  const int size = static_cast<int>(telmav3::node.size());
  return built < 0 ? size : std::min(built, size);
}

PageFrame::PageFrame(Pass pass, const PageCounts& counts) : pass_(pass), counts_(counts) {
  kv::walk::enter_page(telmav3::ncall_no);  // the call number this frame takes
  switch (pass) {
    case Pass::dyn: take<Pass::dyn>(); break;
    case Pass::out: take<Pass::out>(); break;
    case Pass::dyn_begin:
    case Pass::out_begin: take<Pass::dyn_begin>(); break;  // the start passes take alike
  }
}

template <Pass P>
void PageFrame::take() {
  constexpr bool step = P == Pass::dyn || P == Pass::out;
  const PageCounts& counts = counts_;
  const Limits& limit = run_limits();
  if constexpr (P == Pass::dyn) {
    const int row = pages::take(telmav3::ntxfr, 1, limit.txfr_rows, "NPAGES") + 1;
    telmav3::txfr(row, 1) = telmav3::nstol;
    telmav3::txfr(row, 2) = telmav3::nstoi;
    telmav3::txfr(row, 3) = telmav3::nstof;
    telmav3::txfr(row, 4) = telmav3::nstoc;
    stoi_base_ = pages::take(telmav3::nstoi, counts.stoi, limit.stoi, "STOI");
    stof_base_ = pages::take(telmav3::nstof, counts.stof, limit.stof, "STOF");
  } else if constexpr (P == Pass::out) {
    const int row = pages::take(telmav3::ntxfr, 1, limit.txfr_rows, "NPAGES") + 1;
    stoi_base_ = telmav3::txfr(row, 2);
    stof_base_ = telmav3::txfr(row, 3);
    // Rows written by this process's dynamics pass lie inside the stores; a
    // row restored from elsewhere is checked before it addresses them.
    if (stoi_base_ < 0 || stoi_base_ > limit.stoi - counts.stoi)
      kv::store_exceeded("STOI", stoi_base_ + counts.stoi);
    if (stof_base_ < 0 || stof_base_ > limit.stof - counts.stof)
      kv::store_exceeded("STOF", stof_base_ + counts.stof);
  }

  // The node block: subsystem, ground, the local nodes.
  const int n = telmav3::nnode;
  const std::int64_t end = std::int64_t{n} + 2 + counts.local_nodes;
  if (end > limit.node_table) [[unlikely]]
    node_table_fault(end, limit.node_table);
  ss_ = telmav3::node(n + 1);
  node_block_ = n + 2;
  telmav3::nnode = static_cast<int>(end);

  call_ = telmav3::ncall_no++;

  if constexpr (step) pgb_base_ = pages::take(telmav3::npgb, counts.channels, limit.pgb, "PGBS");

  if (counts.radio > 0) {
    const std::int64_t need = std::int64_t{radiolinks::ntxrx} + counts.radio;
    if (need > limit.radio_slots) [[unlikely]]
      radio_slots_fault(limit.radio_slots, need);
  }
  radio_base_ = radiolinks::ntxrx;
  radiolinks::ntxrx += counts.radio;

  if (counts.branches > 0) {
    if (ss_ < 1 || ss_ > limit.subsystems) [[unlikely]]
      subsystem_fault(counts.name, ss_);
    branch_base_ = telmav3::nbrch(ss_);
    telmav3::nbrch(ss_) += counts.branches;
  }

  stof_ = telmav3::stof.data() + stof_base_;
  stoi_ = telmav3::stoi.data() + stoi_base_;

  if constexpr (step)
    if (e_s1::timezero) open_page_file(counts.name, P == Pass::dyn ? "DATADSD:" : "DATADSO:");
}

void PageFrame::close_page_file() { korva_closefile(); }

void PageFrame::radio_fault(int slot, int first, long last) {
  write_free(std::cout, "KORVA: Radio link slot " + std::to_string(slot) + " needs TX elements " +
                            std::to_string(first) + " to " + std::to_string(last) +
                            "; TX holds " + std::to_string(radiolinks::tx.size()));
  korva_quit("SET_RADIO", 2);
}

void report_state(int call, int id, int value, const char* name) {
  report_state(kv::stori_slots(1)[1], call, id, value, name);
}

void report_state(int& kept, int call, int id, int value, const char* name) {
  if (e_s1::firststep || kept != value) telma_agi2(call, id, value, name);
  kept = value;
}

void report_power(int call, int id, double p, double q) {
  if (!e_s4::update_ag) return;
  telma_agrg2(call, id, p, "P");
  telma_agrg2(call, id, q, "Q");
}

}  // namespace pages
