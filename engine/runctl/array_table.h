// engine/runctl/array_table.h: the one list of the case-sized engine arrays.
// Allocation, release, clearing at initialisation and snapshots all walk it,
// so that no shape is written twice.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "base/array.h"
#include "runctl/dimension_table.h"

namespace kv {

// One extent in terms of the dimension table: factor x NDk (+ NDk2), or a
// fixed number.
class Dim {
 public:
  constexpr Dim() = default;
  constexpr Dim(int fixed) : fixed_(fixed), used_(true) {}  // a bare number is a fixed extent
  static constexpr Dim nd(int k) {
    Dim d;
    d.k_ = k;
    d.used_ = true;
    return d;
  }
  friend constexpr Dim operator*(int factor, Dim d) {
    d.factor_ *= factor;
    return d;
  }
  friend constexpr Dim operator+(Dim a, Dim b) {
    a.k2_ = b.k_;
    return a;
  }
  constexpr bool used() const { return used_; }
  int value() const;  // from ndde::nd at the time of the call
  std::int64_t value(const WideSizes& nd) const;  // the same from the sizes nd

 private:
  int k_ = 0, k2_ = 0, factor_ = 1, fixed_ = 0;
  bool used_ = false;
};

// Allocation groups, in allocation order; `pf` is allocated apart
// (allocate_pf) when TELMA sends the display sizes.
enum class Group {
  s, sparsity, interp, calcvi, ideal, spcial, umec, branches, telmav3, storage, temp,
  radiolinks, rtconfig, pf
};

// Which arrays the initialisation before a run sets to zero.
enum class Cleared { no, everyRun, firstRun };

// When the group allocation takes the array.
enum class When { always, snapStart };

struct ArraySpec {
  const char* name;  // "module::name"
  ArrayBase& array;
  std::array<Dim, 4> extents;
  Group group;
  Cleared cleared;
  When when = When::always;

  int rank() const { return array.rank(); }
  // The extents from the present dimension table.
  std::array<int, 4> shape() const;
  // Elements and bytes the array takes at the sizes nd, counted in 64 bits
  // and held at INT64_MAX when even that overflows.
  std::int64_t elements(const WideSizes& nd) const;
  std::int64_t bytes(const WideSizes& nd) const;
};

// a * b and a + b of non-negative counts, held at INT64_MAX.
std::int64_t saturating_product(std::int64_t a, std::int64_t b);
std::int64_t saturating_sum(std::int64_t a, std::int64_t b);
// Memory one element of the array takes (with the characters of a text).
std::int64_t element_bytes(const ArrayBase& a);

std::span<const ArraySpec> engine_arrays();
const ArraySpec* find_array(std::string_view name);  // null when unknown

// Sets every allocated array flagged `which` to zero (blank text).
void clear_arrays(Cleared which);

}  // namespace kv
