#include "runctl/allocation.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "base/text.h"
#include "runctl/array_table.h"
#include "runctl/dimension_table.h"
#include "runctl/quit.h"
#include "state/assorc.h"
#include "state/e_s4.h"
#include "state/ndde.h"
#include "state/outppp.h"
#include "state/pf_display.h"

using kv::ArraySpec;
using kv::Group;

namespace {

constexpr Group kGroupOrder[] = {Group::s,       Group::sparsity, Group::interp,   Group::calcvi,
                                 Group::ideal,   Group::spcial,   Group::umec,     Group::branches,
                                 Group::telmav3, Group::storage,  Group::temp,     Group::radiolinks,
                                 Group::rtconfig};

std::string shape_text(const std::array<int, 4>& shape, int rank) {
  std::string s = "(";
  for (int d = 0; d < rank; ++d) s += (d ? ", " : "") + std::to_string(shape[d]);
  return s + ")";
}

[[noreturn]] void refuse(const std::string& line) {
  std::cerr << "KORVA: " << line << std::endl;
  korva_quit("ALLOCATION", 0);
}

void allocate_one(const ArraySpec& a) {
  if (a.array.allocated()) {
    // TELMA's start-up data array may have come before the group: keep it.
    if (a.when == kv::When::snapStart) return;
    refuse(std::string(a.name) + " is already allocated");
  }
  const std::array<int, 4> shape = a.shape();
  try {
    a.array.allocate_extents(std::span<const int>(shape.data(), static_cast<std::size_t>(a.rank())));
  } catch (const std::bad_alloc&) {
    refuse("out of memory for " + std::string(a.name) + " " + shape_text(shape, a.rank()));
  }
}

bool snapshot_start() { return kv::iequals(kv::trim(assorc::input), "SNAP"); }

// Keeps the first min(old, n) entries; the others get `fill`.
template <class T>
void resize_keep(Array<T, 1>& a, int n, const T& fill, const char* name) {
  std::vector<T> old;
  if (a.allocated()) old.assign(a.data(), a.data() + a.size());
  a.release();
  try {
    a.allocate(n);
  } catch (const std::bad_alloc&) {
    refuse("out of memory for " + std::string(name) + " (" + std::to_string(n) + ")");
  }
  for (int i = 1; i <= n; ++i)
    a(i) = static_cast<std::size_t>(i) <= old.size() ? old[static_cast<std::size_t>(i) - 1] : fill;
}

}  // namespace

void allocate_nd() {
  put_nd();
  const bool snap = snapshot_start();
  for (Group g : kGroupOrder)
    for (const ArraySpec& a : kv::engine_arrays())
      if (a.group == g && (a.when == kv::When::always || snap)) allocate_one(a);
}

void deallocate_nd() {
  for (const ArraySpec& a : kv::engine_arrays())
    if (a.group != Group::pf) a.array.release();
}

void allocate_pf(int nbus, int nwb, int nb, int ntwdg, int nc) {
  pf_display::nbus = nbus;
  ndde::e_ndim[50] = nbus;
  ndde::nd[50] = std::max(nbus, 1);
  pf_display::nwb = nwb;
  pf_display::nb = nb;
  pf_display::ntwdg = ntwdg;
  pf_display::nc = nc;
  const int counts[] = {nwb, nb, ntwdg, nc};
  for (int k = 65; k <= 68; ++k) {
    ndde::e_ndim[k] = counts[k - 65];
    ndde::nd[k] = std::max(counts[k - 65], 1);
  }
  for (const ArraySpec& a : kv::engine_arrays())
    if (a.group == Group::pf) allocate_one(a);
}

void deallocate_pf() {
  for (const ArraySpec& a : kv::engine_arrays())
    if (a.group == Group::pf) a.array.release();
}

void reallocate_pgb(int n) {
  const int m = std::max(n, 1);
  resize_keep(e_s4::pgb, m, 0.0, "e_s4::pgb");
  resize_keep(outppp::mpgbi, m, 0, "outppp::mpgbi");
  resize_keep(outppp::pgbname, m, kv::pad("PGB", 200), "outppp::pgbname");
  ndde::nd[13] = m;
}
