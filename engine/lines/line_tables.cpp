/*
 * Maps line model codes to the state tables that hold their lines, computes where a modal line
 * begins in the packed tables, and checks those tables against each other. The check walks the
 * entity rows of e_s7::linemodel first and then sums the per-slot and per-line counts against the
 * stored totals. Everything is read from the shared e_s7, e_s7ph and e_s7mfd state, so the tables
 * must be filled before modal_bases() or check_line_tables() is called.
 */
#include "lines/line_tables.h"

#include <iostream>
#include <string>

#include "base/format.h"
#include "runctl/quit.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"

namespace kv::lines {

const LineFamily* line_family(int model) {
  // The members are references, so a family shows the current content of the tables, and the
  // returned pointer stays valid for the whole run. A client end's code -1 gives null.
  static const LineFamily modal{e_s7::kss, e_s7::mss, e_s7::mode, e_s7::inflength,
                                e_s7::tlname, e_s7::knode, e_s7::mnode};
  static const LineFamily phase{e_s7ph::kssph, e_s7ph::mssph, e_s7ph::modeph, e_s7ph::inflengthph,
                                e_s7ph::tlnameph, e_s7ph::knodeph, e_s7ph::mnodeph};
  static const LineFamily mfdtd{e_s7mfd::kssmfd, e_s7mfd::mssmfd, e_s7mfd::modemfd,
                                e_s7mfd::inflengthmfd, e_s7mfd::tlnamemfd, e_s7mfd::knodemfd,
                                e_s7mfd::mnodemfd};
  switch (model) {
    case 0:
    case 1: return &modal;
    case 2: return &phase;
    case 3: return &mfdtd;
    default: return nullptr;
  }
}

ModalBases modal_bases(int l) {
  ModalBases b;
  for (int k = 1; k < l; ++k) {
    const int n = e_s7::mode(k);
    // The slot base moves only after this sum, which still needs the base of line k. For lines of
    // 3 and 2 conductors, l = 3 gives slot0 5, trans0 13 and buf0 the sum of nt(1) to nt(5).
    for (int q = 1; q <= n; ++q) b.buf0 += e_s7::nt(b.slot0 + q);
    b.slot0 += n;
    b.trans0 += n * n;
  }
  return b;
}

namespace {

[[noreturn]] void broken(const std::string& what, int row) {
  kv::fmt::write_free(std::cout, "DSLINT: line tables inconsistent: " + what + " " + std::to_string(row));
  korva_quit("DSLINT", 0);
}

}  // namespace

void check_line_tables() {
  // Entity rows: a known model and a row of that model's table.
  int modal = 0, ph = 0, mfd = 0;
  int next_slot[4] = {0, 0, 0, 0};  // the slot base the next line of a model must have
  for (int r = 1; r <= e_s7::img; ++r) {
    const int code = e_s7::linemodel(r, 1), index = e_s7::linemodel(r, 2);
    const int base = e_s7::linemodel(r, 3), n = e_s7::linemodel(r, 5);
    int count = 0, table = 0;
    switch (code) {
      case -1:
        // A client end owns no row in a model table, so it is left out of the counts and slot
        // bases below.
        if (index != 0 || base != 0) broken("client end with a model row, entity", r);
        break;
      case 0:
      case 1:
        count = ++modal;
        table = e_s7::line;
        break;
      case 2:
        count = ++ph;
        table = e_s7ph::lineph;
        break;
      case 3:
        count = ++mfd;
        table = e_s7mfd::linemfd;
        break;
      default:
        broken("unknown model code, entity", r);
    }
    if (code < 0) continue;
    // Rows must be numbered 1, 2, 3 in entity order within their table. This test also keeps index
    // in range for the e_s7::mode lookup below.
    if (index != count || index > table) broken("model row out of order, entity", r);
    // Slots follow each other in reading order, models 0 and 1 sharing theirs.
    const int group = code == 1 ? 0 : code;
    // Entities of model 0 with 3 conductors, model 2 with 2 and model 1 with 1 must have bases 0,
    // 0 and 3, which leaves 4 as the modal slot total.
    if (base != next_slot[group]) broken("slot base out of order, entity", r);
    next_slot[group] = base + n;
    if (code <= 1 && e_s7::mode(index) != n) broken("conductor count differs, entity", r);
  }
  // The loop shows that every entity has its row; equal counts show that no table has a row left
  // over.
  if (modal != e_s7::line || ph != e_s7ph::lineph || mfd != e_s7mfd::linemfd)
    broken("model rows without an entity, lines", e_s7::line);
  if (next_slot[0] != e_s7::nlmodeu) broken("slot total, slots", e_s7::nlmodeu);

  // Totals of models 0 and 1.
  int buffers = 0, trans = 0, atten = 0, surge = 0;
  for (int s = 1; s <= e_s7::nlmodeu; ++s) {
    buffers += e_s7::nt(s);
    atten += e_s7::npolea(s);
    surge += e_s7::npolez(s);
  }
  // A line takes n * n transformation entries, so lines of 3 and 1 conductors must total 10.
  for (int l = 1; l <= e_s7::line; ++l) trans += e_s7::mode(l) * e_s7::mode(l);
  if (buffers != e_s7::ntwbufu) broken("buffer total, entries", e_s7::ntwbufu);
  if (trans != e_s7::ntermtu) broken("transformation total, entries", e_s7::ntermtu);
  if (atten != e_s7::npolau) broken("attenuation pole total, poles", e_s7::npolau);
  if (surge != e_s7::npolzu) broken("surge-impedance pole total, poles", e_s7::npolzu);
}

}  // namespace kv::lines
