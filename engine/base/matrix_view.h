// engine/base/matrix_view.h: a 1-based square window on a column-major matrix.
//
// The solver indexes these in its inner loops: a view is a base pointer and a
// leading dimension, copied freely, never owning. Bounds are checked when
// KORVA_BOUNDS_CHECK is defined (the test build).
#pragma once

#include <cstddef>

#include "base/array.h"

namespace kv {

template <class T>
class MatrixView {
 public:
  MatrixView() = default;
  MatrixView(T* base, int n, std::ptrdiff_t ld) : base_(base), n_(n), ld_(ld) {}

  T& operator()(int i, int j) const {
#ifdef KORVA_BOUNDS_CHECK
    if (i < 1 || i > n_) array_index_fault("matrix view", 1, i, n_);
    if (j < 1 || j > n_) array_index_fault("matrix view", 2, j, n_);
#endif
    return base_[(i - 1) + (j - 1) * ld_];
  }

  int size() const { return n_; }  // rows = columns
  std::ptrdiff_t leading_dimension() const { return ld_; }
  T* data() const { return base_; }
  // Column j as a contiguous run of size() elements.
  T* column(int j) const { return base_ + (j - 1) * ld_; }

 private:
  T* base_ = nullptr;
  int n_ = 0;
  std::ptrdiff_t ld_ = 0;
};

}  // namespace kv
