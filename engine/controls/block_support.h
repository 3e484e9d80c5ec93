// engine/controls/block_support.h: what every control block and component
// model uses to keep its state and report its errors.
//
// Slots. A block takes its fixed count of slots on every call, whatever path
// it takes, through one of the functions below; they advance the store's
// cursor through the checked takers of runctl/stores.h (a store too small
// ends the run with the store report) and return a view whose s[1] .. s[k]
// are this call's slots:
//
//   const kv::Slots s = kv::model_slots(2);   // e_s2::stor after e_s2::nexc
//   const kv::Slots f = kv::storf_slots(3);   // storage::storf at nstorf
//   const kv::Slots c = kv::rtcf_slots(6);    // rt_config::rtcf at nrtcf
//
// A view is a pointer and a count, copied freely, never owning; s.data() is
// slot 1 as a plain pointer (for coefficient arrays kept in slots). Indices
// are checked in the test build.
//
// kv::nint (base/nint.h): the nearest integer, halves away from zero, for
// integers and logic values kept in real slots; defined for every double.
//
// kv::ErrorReport: the component error path. Every failed check prints its
// message at once (korva_message, level 2, the current component identity,
// line code 1, or n, 0, ..., -1 for n lines); after all checks,
// stop_if_failed() ends the run through korva_quit with the routine's name.
//
// kv::InterpSignal: the interpolated signal of the interpolated blocks, the
// value and the time from its last change to the present step (0 .. delt,
// 0 when nothing happened in the step).
#pragma once

#include <cmath>
#include <complex>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/array.h"
#include "base/nint.h"
#include "runctl/stores.h"

namespace kv {

template <class T>
class SlotView {
 public:
  SlotView() = default;
  SlotView(T* first, int count) : first_(first), count_(count) {}

  T& operator[](int j) const {
#ifdef KORVA_BOUNDS_CHECK
    if (j < 1 || j > count_) array_index_fault("slot", 1, j, count_);
#endif
    return first_[j - 1];
  }
  T* data() const { return first_; }  // slot 1
  int size() const { return count_; }

 private:
  T* first_ = nullptr;
  int count_ = 0;
};

using Slots = SlotView<double>;

// k slots of the model store after e_s2::nexc.
inline Slots model_slots(int k) {
  const int last = e_s2::take_stor(k);
  return {e_s2::stor.data() + last, k};
}

// k slots of a component or configuration store at its next-free cursor.
inline SlotView<bool> storl_slots(int k) {
  const int first = storage::take_storl(k);
  return {storage::storl.data() + (first - 1), k};
}
inline SlotView<int> stori_slots(int k) {
  const int first = storage::take_stori(k);
  return {storage::stori.data() + (first - 1), k};
}
inline Slots storf_slots(int k) {
  const int first = storage::take_storf(k);
  return {storage::storf.data() + (first - 1), k};
}
inline SlotView<std::complex<double>> storc_slots(int k) {
  const int first = storage::take_storc(k);
  return {storage::storc.data() + (first - 1), k};
}
inline SlotView<bool> rtcl_slots(int k) {
  const int first = rt_config::take_rtcl(k);
  return {rt_config::rtcl.data() + (first - 1), k};
}
inline SlotView<int> rtci_slots(int k) {
  const int first = rt_config::take_rtci(k);
  return {rt_config::rtci.data() + (first - 1), k};
}
inline Slots rtcf_slots(int k) {
  const int first = rt_config::take_rtcf(k);
  return {rt_config::rtcf.data() + (first - 1), k};
}

// A logic value kept in a real: true when its nearest integer is not 0.
inline bool logic(double x) { return nint(x) != 0; }

class ErrorReport {
 public:
  explicit ErrorReport(std::string routine) : routine_(std::move(routine)) {}

  // One failed check and its message.
  void fail(std::string_view line) { fail({line}); }
  void fail(std::initializer_list<std::string_view> lines);
  bool failed() const { return failed_; }
  // After all checks: ends the run when one of them failed.
  void stop_if_failed() const;

 private:
  std::string routine_;
  bool failed_ = false;
};

// One message of one or more lines, then the end of the run.
[[noreturn]] void component_error(const std::string& routine,
                                  std::initializer_list<std::string_view> lines);

struct InterpSignal {
  double value = 0.0;
  double time = 0.0;  // from the change to the present step, 0 .. delt
};

}  // namespace kv
