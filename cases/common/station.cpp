#include "common/station.h"

#include <string>

#include "caseinput/node_maps.h"
#include "state/e_s1.h"
#include "state/int2.h"
#include "state/telmav3.h"

namespace pages {

namespace {

constexpr PageCounts kStation{"Station"};

void top(const CaseVariant& v, Pass pass) {
  if (v.top) v.top(v, pass);
}

// After the first dynamics pass of a run: the walk must have used the node
// table and the branches exactly as the map file laid them out.
void compare_walk_with_map() {
  if (kv::caseinput::node_table_length() < 0) return;  // no case read here: nothing to compare
  const int table = node_table_limit();
  std::string diff;
  if (telmav3::nnode != table)
    diff += " node-table entries: walk " + std::to_string(telmav3::nnode) + ", map " +
            std::to_string(table) + "\n";
  for (int ss = 1; ss <= int2::nmat; ++ss)
    if (telmav3::nbrch(ss) != int2::insb(ss))
      diff += " branches of subsystem " + std::to_string(ss) + ": walk " +
              std::to_string(telmav3::nbrch(ss)) + ", map " + std::to_string(int2::insb(ss)) +
              "\n";
  if (diff.empty()) return;
  diff.pop_back();
  walk_mismatch(diff.substr(1));
}

}  // namespace

void station_dyn(const CaseVariant& v) {
  const PageFrame page(Pass::dyn, kStation);
  top(v, Pass::dyn);
  page.finish();
  if (e_s1::firststep) compare_walk_with_map();
}

void station_out(const CaseVariant& v) {
  const PageFrame page(Pass::out, kStation);
  top(v, Pass::out);
  page.finish();
}

void station_dyn_begin(const CaseVariant& v) {
  const PageFrame page(Pass::dyn_begin, kStation);
  top(v, Pass::dyn_begin);
}

void station_out_begin(const CaseVariant& v) {
  const PageFrame page(Pass::out_begin, kStation);
  top(v, Pass::out_begin);
}

}  // namespace pages
