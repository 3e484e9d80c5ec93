/*
 * Holds the rdc, gm, filled and temfil matrices in one of two layouts and hands out square views
 * of them, so that callers need not know which layout is in use. Allocation releases the other
 * layout, checks the demand against physical memory, allocates what is not yet held, and then
 * resets the contents. The pointer ss carries the state between calls: while it is set, the views
 * come from the per-subsystem records, otherwise from the global arrays. Matrices must therefore
 * be allocated before views are taken, and views taken again after a release or a change of size.
 */
#include "runctl/ss_matrices.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iostream>
#include <new>
#include <string>

#include "hostlink/messages.h"
#include "runctl/allocation.h"
#include "runctl/array_table.h"
#include "runctl/quit.h"
#include "state/ndde.h"

namespace e_s0 {
namespace {

[[noreturn]] void allocation_failed() {
  korva_message(0, 0, 2, 2, "Memory requirement too high, Errors in allocation.");
  korva_message(0, 0, 2, -1,
                "Try optimize memory allocation in Project Settings or use 64-bit build of library.");
  korva_quit("ALLOCATION", 0);
}

// One element of each of rdc, gm, filled and temfil.
constexpr std::int64_t kBytesPerElement = 2 * sizeof(double) + 2 * sizeof(bool);

// Matrices of `largest` elements in the largest one and `elements` in all
// four sets together, beside the engine arrays: counted in 64 bits before
// anything is allocated, and refused like the arrays of the dimension table.
void check_demand(std::int64_t largest, std::int64_t elements, const std::string& sizes) {
  // Saturating arithmetic keeps an oversized demand large instead of letting it wrap to a small
  // number that would pass the test below.
  const std::int64_t bytes = kv::saturating_product(elements, kBytesPerElement);
  const std::int64_t total = kv::saturating_sum(kv::allocated_bytes(), bytes);
  const std::int64_t memory = kv::physical_memory_bytes();
  std::string why;
  // The element count of one matrix has its own limit, whatever the memory: size 46340 gives
  // 2147395600 elements and passes, 46341 gives 2147488281 and is refused.
  if (largest > INT_MAX)
    why = ", and one matrix would hold " + kv::count_text(largest) + " elements, more than " +
          std::to_string(INT_MAX);
  else if (total > memory)
    why = ", more than the " + std::to_string(memory) + " bytes of physical memory with the engine arrays";
  if (why.empty()) return;
  std::cerr << "KORVA: subsystem matrices of " << kv::count_text(bytes) << " bytes asked for" << why
            << "; " << sizes << std::endl;
  allocation_failed();
}

void release_record(SsMatrices& r) {
  r.rdc.release();
  r.gm.release();
  r.filled.release();
  r.temfil.release();
}

void release_records() {
  if (!ss) return;
  for (int i = 0; i < ss_count; ++i) release_record(ss[i]);
  ss.reset();
  ss_count = 0;
}

void release_global() {
  rdc.release();
  gm.release();
  filled.release();
  temfil.release();
}

// A subsystem beyond the end of the size list, or with a negative size, counts as size 0, so the
// demand check and the allocation work from the same sizes.
int size_of(const Array<int, 1>& sizes, int i) {
  if (i > static_cast<int>(sizes.size())) return 0;
  return std::max(sizes(i), 0);
}

void allocate_records(int count, const Array<int, 1>& sizes) {
  std::int64_t largest = 0, elements = 0;
  for (int i = 1; i <= std::max(count, 0); ++i) {
    // The size is widened to 64 bits before it is squared, as an int product could overflow. Sizes
    // 3 and 5 give largest 25 and elements 34.
    const std::int64_t n = size_of(sizes, i);
    largest = std::max(largest, n * n);
    elements = kv::saturating_sum(elements, n * n);
  }
  check_demand(largest, elements, "SUBSYSDIM sizes of " + std::to_string(std::max(count, 0)) + " subsystems");
  try {
    // A changed number of subsystems drops all records; with the same number, only records of a
    // different size are replaced below.
    if (ss && ss_count != std::max(count, 0)) release_records();
    if (!ss) {
      ss_count = std::max(count, 0);
      ss = std::make_unique<SsMatrices[]>(static_cast<std::size_t>(ss_count));
    }
    // A record whose size differs from what it holds is made again, so that
    // the clearing below never runs past it.
    for (int i = 1; i <= ss_count; ++i) {
      SsMatrices& r = ss[i - 1];
      const int n = size_of(sizes, i);
      // The four matrices of a record are allocated together with the same size, so gm answers for
      // all of them.
      if (r.gm.allocated() && r.gm.extent(1) == n) continue;
      release_record(r);
      r.rdc.allocate(n, n);
      r.gm.allocate(n, n);
      r.filled.allocate(n, n);
      r.temfil.allocate(n, n);
    }
  } catch (const std::bad_alloc&) {
    allocation_failed();
  }
}

void allocate_global() {
  // ND1 and ND2 are read only when the arrays are made; later calls keep the existing extents
  // until a release.
  if (gm.allocated()) return;
  const int n1 = ndde::nd[1], n2 = ndde::nd[2];
  const std::int64_t elements = kv::saturating_product(std::int64_t{n1} * n1, n2);
  check_demand(elements, elements,
               kv::dimension_text(1, n1) + ", " + kv::dimension_text(2, n2) + " (ND1 x ND1 x ND2)");
  try {
    rdc.allocate(n1, n1, n2);
    gm.allocate(n1, n1, n2);
    filled.allocate(n1, n1, n2);
    temfil.allocate(n1, n1, n2);
  } catch (const std::bad_alloc&) {
    allocation_failed();
  }
}

template <class T>
kv::MatrixView<T> global_view(Array<T, 3>& a, int subsystem) {
  // Without storage the caller gets a default view instead of a slice of an unallocated array.
  if (!a.allocated()) return {};
  const int n = a.extent(1);
  return kv::MatrixView<T>(a.slice(subsystem), n, n);
}

template <class T>
kv::MatrixView<T> record_view(Array<T, 2>& a) {
  if (!a.allocated()) return {};
  const int n = a.extent(1);
  return kv::MatrixView<T>(a.data(), n, n);
}

SsMatrices& record(int subsystem) {
#ifdef KORVA_BOUNDS_CHECK
  if (subsystem < 1 || subsystem > ss_count)
    kv::array_index_fault("e_s0::ss", 1, subsystem, ss_count);
#endif
  // Subsystems count from 1 and the record array from 0; the range is tested only in builds with
  // KORVA_BOUNDS_CHECK.
  return ss[subsystem - 1];
}

}  // namespace

void allocate_ssdim_array(int count, int& status) {
  status = 0;
  ssdim.release();
  try {
    ssdim.allocate(std::max(count, 0));
  } catch (const std::bad_alloc&) {
    allocation_failed();
  }
  ssdim.clear();
}

void allocate_ss_matrices(int count, const Array<int, 1>& sizes, int& status) {
  status = 0;
  // Only one layout lives in a process: a change of layout between runs
  // gives up the other one.
  if (ndde::use_subsysdim) {
    // Releasing before allocating keeps both layouts from being held at once.
    release_global();
    allocate_records(count, sizes);
    for (int i = 1; i <= ss_count; ++i) {
      SsMatrices& r = ss[i - 1];
      r.rdc.clear();
      r.gm.clear();
      r.filled.clear();
      r.temfil.clear();
      const int n = r.filled.extent(1);
      for (int k = 1; k <= n; ++k) r.filled(k, k) = true;
    }
  } else {
    // This also resets ss, without which the views would go on reading the records.
    release_records();
    allocate_global();
    rdc.clear();
    gm.clear();
    filled.clear();
    temfil.clear();
    const int n1 = filled.extent(1), n2 = filled.extent(3);
    for (int s = 1; s <= n2; ++s)
      for (int k = 1; k <= n1; ++k) filled(k, k, s) = true;
  }
}

void deallocate_ss_matrices(int& status) {
  // Releasing what is not allocated is reported in the status only.
  if (ss) {
    release_records();
    status = 0;
  } else {
    // In the global layout the status counts the arrays that were not allocated, from 0 to 4, and
    // has to be taken before the release.
    status = (rdc.allocated() ? 0 : 1) + (gm.allocated() ? 0 : 1) + (filled.allocated() ? 0 : 1) +
             (temfil.allocated() ? 0 : 1);
    release_global();
  }
}

void deallocate_ss(int& status) {
  status = ssdim.allocated() ? 0 : 1;
  ssdim.release();
  deallocate_ss_matrices(status);
}

void assign_rdc_ptr(int subsystem, RealView& view) {
  // The choice follows what is allocated, not ndde::use_subsysdim, so a flag changed between
  // allocations does not redirect the views.
  view = ss ? record_view(record(subsystem).rdc) : global_view(rdc, subsystem);
}
void assign_gm_ptr(int subsystem, RealView& view) {
  view = ss ? record_view(record(subsystem).gm) : global_view(gm, subsystem);
}
void assign_filled_ptr(int subsystem, FlagView& view) {
  view = ss ? record_view(record(subsystem).filled) : global_view(filled, subsystem);
}
void assign_temfil_ptr(int subsystem, FlagView& view) {
  view = ss ? record_view(record(subsystem).temfil) : global_view(temfil, subsystem);
}
void assign_ss_ptr(int subsystem, SsMatrices*& rec) { rec = ss ? &record(subsystem) : nullptr; }

}  // namespace e_s0
