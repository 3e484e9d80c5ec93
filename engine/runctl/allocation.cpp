/*
 * Decides whether the engine arrays can be had, then allocates, resizes or releases them by
 * walking the table of kv::engine_arrays(). The three calls that make arrays first ask refusal(),
 * which totals the bytes of the arrays about to be made and of those already held; a refused
 * request ends the run through refuse() before anything is allocated. Shapes are read from
 * ndde::nd, so the sizes must be written there before allocate_one runs. The power-flow display
 * arrays (Group::pf) have their own pair of calls and stay out of the case's allocation and
 * release.
 */
#include "runctl/allocation.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <iostream>
#include <limits>
#include <new>
#include <span>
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
using kv::WideSizes;

namespace {

// Group::pf is left out because allocate_pf makes those arrays. A new group has to be entered here
// too: nd_refusal would count its arrays, but allocate_nd would pass them by.
constexpr Group kGroupOrder[] = {Group::s,       Group::sparsity, Group::interp,   Group::calcvi,
                                 Group::ideal,   Group::spcial,   Group::umec,     Group::branches,
                                 Group::telmav3, Group::storage,  Group::temp,     Group::radiolinks,
                                 Group::rtconfig};

// In the order of the counts in allocate_pf, which are matched by position; display_size must name
// the same dimensions.
constexpr int kDisplaySizes[] = {50, 65, 66, 67, 68};
constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMaxElements = INT_MAX;  // a flat index of the array fits a 32-bit integer

std::string shape_text(const std::array<int, 4>& shape, int rank) {
  std::string s = "(";
  for (int d = 0; d < rank; ++d) s += (d ? ", " : "") + std::to_string(shape[d]);
  return s + ")";
}

[[noreturn]] void refuse(const std::string& line) {
  std::cerr << "KORVA: " << line << std::endl;
  korva_quit("ALLOCATION", 0);
}

// Takes the shape from the sizes now in ndde::nd, so put_nd, or the writes in allocate_pf, must
// come first.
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

bool display_size(int k) { return k == 50 || (k >= 65 && k <= 68); }

std::int64_t held_bytes(const ArraySpec& a) {
  return kv::saturating_product(static_cast<std::int64_t>(a.array.size()), kv::element_bytes(a.array));
}

// Which arrays an allocation (re)makes; all others stay as they are.
using Takes = std::function<bool(const ArraySpec&)>;

// Bytes of all engine arrays once the allocation is done at the sizes nd.
std::int64_t demand(const WideSizes& nd, const Takes& takes) {
  // An array that is to be made counts at its new size, not at old plus new; the others count at
  // what they hold now.
  std::int64_t total = 0;
  for (const ArraySpec& a : kv::engine_arrays())
    total = kv::saturating_sum(total, takes(a) ? a.bytes(nd) : held_bytes(a));
  return total;
}

struct Contribution {
  int k;
  bool too_large;
  std::int64_t bytes;  // what the total would lose with dimension k at its least
};

// Why an allocation at the sizes nd cannot be had, checked over the
// dimensions `dims` (`shown` holds the values the case gave for them); empty
// when it can. Refused are a size above kLargestSize, an array above
// kMaxElements and a total above physical memory; the line then names the
// total and the dimensions that ask most, largest first.
std::string refusal(const WideSizes& nd, const WideSizes& shown, std::span<const int> dims,
                    const Takes& takes, bool reason_only = false) {
  const std::int64_t total = demand(nd, takes);
  // The first reason found stands: size, then element count, then memory. The later tests are
  // skipped once why is set.
  std::string why;
  for (int k : dims)
    if (why.empty() && nd[k] > kv::kLargestSize)
      why = ", and " + kv::dimension_text(k, shown[k]) +
            (nd[k] != shown[k] ? " (ND" + std::to_string(k) + " = " + std::to_string(nd[k]) + ")" : "") +
            " is above the largest size " + std::to_string(kv::kLargestSize);
  for (const ArraySpec& a : kv::engine_arrays())
    if (why.empty() && takes(a) && a.elements(nd) > kMaxElements)
      why = ", and " + std::string(a.name) + " would hold " + kv::count_text(a.elements(nd)) +
            " elements, more than " + std::to_string(kMaxElements);
  const std::int64_t memory = kv::physical_memory_bytes();
  if (why.empty() && total > memory)
    why = ", more than the " + std::to_string(memory) + " bytes of physical memory";
  if (why.empty() || reason_only) return why;

  std::vector<Contribution> c;
  for (int k : dims) {
    WideSizes least = nd;
    // Dimension k is put at the size derived from 0 and the total taken again: 900 bytes in all
    // and 300 that way mean it adds 600. An array with two different dimensions counts towards
    // both, so the figures may sum to more than the total.
    least[k] = kv::derived_size(k, 0);
    const std::int64_t without = demand(least, takes);
    // With both totals saturated their difference says nothing, so 0 is used; the dimension is
    // then listed just when it is itself too large.
    const std::int64_t adds = total == kMaxBytes && without == kMaxBytes ? 0 : total - without;
    const bool too_large = nd[k] > kv::kLargestSize;
    if (too_large || adds > 0) c.push_back({k, too_large, adds});
  }
  // Oversized dimensions come before larger byte counts, as one of them is then the reason for the
  // refusal; ties keep the order of dims.
  std::stable_sort(c.begin(), c.end(), [](const Contribution& a, const Contribution& b) {
    return a.too_large != b.too_large ? a.too_large : a.bytes > b.bytes;
  });
  std::string most;
  for (std::size_t i = 0; i < c.size() && i < 3; ++i)
    most += (i == 0 ? "; most by " : ", ") + kv::dimension_text(c[i].k, shown[c[i].k]) + " (" +
            kv::count_text(c[i].bytes) + " bytes)";
  return "engine arrays of " + kv::count_text(total) + " bytes asked for" + why + most;
}

std::vector<int> case_dimensions() {
  std::vector<int> dims;
  for (int k = 1; k <= 70; ++k)
    if (!display_size(k)) dims.push_back(k);
  return dims;
}

// Keeps the first min(old, n) entries; the others get `fill`.
template <class T>
void resize_keep(Array<T, 1>& a, int n, const T& fill, const char* name) {
  // The copy is needed because release() drops the entries. Going from 3 to 5 entries keeps 1 to 3
  // and fills 4 and 5; going to 2 drops the third.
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

namespace kv {

std::int64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  // With the memory unknown the ceiling is the largest 64-bit value, which no total exceeds, so
  // refusal() is left with the size and element tests.
  if (pages <= 0 || page_size <= 0) return kMaxBytes;
  return saturating_product(pages, page_size);
}

std::int64_t allocated_bytes() {
  std::int64_t total = 0;
  for (const ArraySpec& a : engine_arrays()) total = saturating_sum(total, held_bytes(a));
  return total;
}

std::string dimension_text(int k, std::int64_t value) {
  const char* key = dimension_key(k);
  return (key ? std::string(key) : "ND" + std::to_string(k)) + " = " + std::to_string(value);
}

std::string count_text(std::int64_t n) {
  return n == kMaxBytes ? "more than " + std::to_string(kMaxBytes - 1) : std::to_string(n);
}

namespace {

std::string nd_refusal(bool reason_only) {
  const bool snap = snapshot_start();
  WideSizes shown{};
  // The line quotes the sizes as required, from ndde::e_ndim, while the check runs on the derived
  // ones; for a size that is too large, refusal() adds the derived value where the two differ.
  for (int k = 1; k <= 70; ++k) shown[k] = ndde::e_ndim[k];
  static const std::vector<int> dims = case_dimensions();
  // Every group array but the start-up data array TELMA already sent.
  return refusal(
      derived_sizes(), shown, dims,
      [snap](const ArraySpec& a) {
        if (a.group == Group::pf) return false;
        if (a.when == When::snapStart) return snap && !a.array.allocated();
        return true;
      },
      reason_only);
}

}  // namespace

std::string allocation_refusal() { return nd_refusal(false); }

bool allocation_fits() { return nd_refusal(true).empty(); }

}  // namespace kv

void allocate_nd() {
  // The check comes before put_nd, and put_nd before allocate_one, which reads the sizes it
  // leaves.
  if (const std::string why = kv::allocation_refusal(); !why.empty()) refuse(why);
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
  // The counts come from TELMA: checked like the case's own sizes.
  const int counts[] = {nbus, nwb, nb, ntwdg, nc};
  WideSizes nd{}, shown{};
  for (int k = 1; k <= 70; ++k) nd[k] = shown[k] = ndde::nd[k];
  for (int i = 0; i < 5; ++i) {
    shown[kDisplaySizes[i]] = counts[i];
    nd[kDisplaySizes[i]] = kv::derived_size(kDisplaySizes[i], counts[i]);
  }
  // Nothing in pf_display or ndde is written until this check has passed.
  const std::string why =
      refusal(nd, shown, kDisplaySizes, [](const ArraySpec& a) { return a.group == Group::pf; });
  if (!why.empty()) refuse(why);

  pf_display::nbus = nbus;
  pf_display::nwb = nwb;
  pf_display::nb = nb;
  pf_display::ntwdg = ntwdg;
  pf_display::nc = nc;
  for (int i = 0; i < 5; ++i) {
    ndde::e_ndim[kDisplaySizes[i]] = counts[i];
    ndde::nd[kDisplaySizes[i]] = static_cast<int>(nd[kDisplaySizes[i]]);
  }
  for (const ArraySpec& a : kv::engine_arrays())
    if (a.group == Group::pf) allocate_one(a);
}

void deallocate_pf() {
  for (const ArraySpec& a : kv::engine_arrays())
    if (a.group == Group::pf) a.array.release();
}

void reallocate_pgb(int n) {
  // A request for no channels still leaves one entry.
  const int m = std::max(n, 1);
  // The three channel arrays at m entries, the other arrays as they are.
  WideSizes nd{}, shown{};
  for (int k = 1; k <= 70; ++k) nd[k] = shown[k] = ndde::nd[k];
  nd[13] = shown[13] = m;
  constexpr int kChannels[] = {13};
  const std::string why = refusal(nd, shown, kChannels, [](const ArraySpec& a) {
    return &a.array == &e_s4::pgb || &a.array == &outppp::mpgbi || &a.array == &outppp::pgbname;
  });
  if (!why.empty()) refuse(why);
  resize_keep(e_s4::pgb, m, 0.0, "e_s4::pgb");
  resize_keep(outppp::mpgbi, m, 0, "outppp::mpgbi");
  resize_keep(outppp::pgbname, m, kv::pad("PGB", 200), "outppp::pgbname");
  // ND13 follows once the three arrays are resized, so that later totals and shapes built from
  // ndde::nd agree with them.
  ndde::nd[13] = m;
}
