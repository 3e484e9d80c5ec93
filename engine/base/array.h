// engine/base/array.h: the engine's run-time sized array.
//
// 1-based indices, first index fastest, ranks 1 to 4, extents fixed at
// allocation. The slice of one subsystem (last index fixed) is contiguous.
// Indices are checked when KORVA_BOUNDS_CHECK is defined (the test build).
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>

namespace kv {

// Element kinds of the engine arrays as they are written to snapshots.
enum class Elem { real, integer, logical, complex, text };

// Type-erased face of every engine array, so that one table can drive
// allocation, release, clearing and snapshots.
class ArrayBase {
 public:
  virtual ~ArrayBase() = default;
  virtual Elem elem() const = 0;
  virtual int text_width() const = 0;  // characters of a text element, 0 otherwise
  virtual int rank() const = 0;
  virtual bool allocated() const = 0;
  virtual void allocate_extents(std::span<const int> extents) = 0;
  virtual void release() = 0;
  virtual void clear() = 0;  // every element to its zero value (blank text)
  virtual int extent(int dim) const = 0;
  virtual std::size_t size() const = 0;
};

[[noreturn]] inline void array_index_fault(const char* what, int dim, long index, int extent) {
  std::fprintf(stderr, "array index fault: %s index %d = %ld outside 1..%d\n", what, dim, index,
               extent);
  std::fflush(stderr);
  std::abort();
}

template <class T, int R>
class Array final : public ArrayBase {
  static_assert(R >= 1 && R <= 4, "ranks 1 to 4");

 public:
  using value_type = T;

  Array() = default;
  // A text array whose elements are blank-filled to `width` characters.
  explicit Array(int width) : width_(width) {
    static_assert(std::is_same_v<T, std::string>, "a width is given to text arrays only");
  }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  Elem elem() const override {
    if constexpr (std::is_same_v<T, double>)
      return Elem::real;
    else if constexpr (std::is_same_v<T, int>)
      return Elem::integer;
    else if constexpr (std::is_same_v<T, bool>)
      return Elem::logical;
    else if constexpr (std::is_same_v<T, std::complex<double>>)
      return Elem::complex;
    else {
      static_assert(std::is_same_v<T, std::string>, "element type of an engine array");
      return Elem::text;
    }
  }
  int text_width() const override { return width_; }
  int rank() const override { return R; }
  bool allocated() const override { return data_ != nullptr; }
  int extent(int dim) const override { return ext_[dim - 1]; }
  std::size_t size() const override { return size_; }

  template <class... I>
  void allocate(I... n) {
    static_assert(sizeof...(I) == R, "one extent per rank");
    const int e[R] = {static_cast<int>(n)...};
    allocate_extents(std::span<const int>(e, R));
  }

  // Throws std::bad_alloc when the memory cannot be had (or the element
  // count does not fit an address); the array is then left unallocated.
  void allocate_extents(std::span<const int> extents) override {
    std::array<int, R> ext{};
    std::size_t total = 1;
    for (int d = 0; d < R; ++d) {
      ext[d] = extents[d] < 0 ? 0 : extents[d];
      const auto e = static_cast<std::size_t>(ext[d]);
      if (e != 0 && total > std::numeric_limits<std::size_t>::max() / sizeof(T) / e) {
        release();
        throw std::bad_alloc();
      }
      total *= e;
    }
    release();
    data_ = std::make_unique<T[]>(total == 0 ? 1 : total);  // value-initialised
    ext_ = ext;
    for (int d = 0; d < R; ++d) dim_[d] = static_cast<std::size_t>(ext[d]);
    size_ = total;
    if constexpr (std::is_same_v<T, std::string>) clear();
  }

  void release() override {
    data_.reset();
    size_ = 0;
    ext_ = {};
    dim_ = {};
  }

  void clear() override { fill(zero_value()); }

  void fill(const T& v) {
    for (std::size_t k = 0; k < size_; ++k) data_[k] = v;
  }

  template <class... I>
  T& operator()(I... i) {
    return data_[offset(static_cast<long>(i)...)];
  }
  template <class... I>
  const T& operator()(I... i) const {
    return data_[offset(static_cast<long>(i)...)];
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  // Contiguous slice of the last index (one subsystem's column).
  // The hot loops take slices; the lead is a product, not a division.
  T* slice(int last) {
    std::size_t lead = ext_[R - 1] == 0 ? 0 : 1;
    for (int d = 0; d < R - 1; ++d) lead *= static_cast<std::size_t>(ext_[d]);
#ifdef KORVA_BOUNDS_CHECK
    if (last < 1 || last > ext_[R - 1]) array_index_fault("slice", R, last, ext_[R - 1]);
#endif
    return data_.get() + lead * static_cast<std::size_t>(last - 1);
  }

 private:
  T zero_value() const {
    if constexpr (std::is_same_v<T, std::string>)
      return std::string(static_cast<std::size_t>(width_), ' ');
    else
      return T{};
  }

  template <class... I>
  std::size_t offset(I... i) const {
    static_assert(sizeof...(I) == R, "one index per rank");
    const long idx[R] = {i...};
#ifdef KORVA_BOUNDS_CHECK
    if (!data_) array_index_fault("unallocated", 0, 0, 0);
    for (int d = 0; d < R; ++d)
      if (idx[d] < 1 || idx[d] > ext_[d]) array_index_fault("array", d + 1, idx[d], ext_[d]);
#endif
    std::size_t off = 0;
    for (int d = R - 1; d >= 0; --d) off = off * dim_[d] + (idx[d] - 1);
    return off;
  }

  std::unique_ptr<T[]> data_;
  std::array<int, R> ext_{};
  // The extents again, of another type than any element, so that storing an
  // element never makes the compiler read them anew.
  std::array<std::size_t, R> dim_{};
  std::size_t size_ = 0;
  int width_ = 0;
};

}  // namespace kv

using kv::Array;
