// tests/support/block_driver.h: steps time for control blocks and component
// models as the run loop does, without a network.
//
//   testsupport::BlockDriver drv(50e-6);          // stores allocated, zeroed
//   drv.dsdyn = [&] { y.push_back(realp2(1.0, 5 * 50e-6, x())); };
//   drv.new_run(100);                             // steps 0 .. 100
//   drv.finish();                                 // or drv.step() one at a time
//   EXPECT_EQ(drv.first_use().stor, 2);
//   auto y = testsupport::block_outputs(dt, 100, [] { return deriv1(2.0, e_s1::time); });
//
// A run from data starts from zeroed stores: before its time-zero step the
// start passes dsdyn_begin and dsout_begin run behind korva_resetdsd and
// korva_resetdso. Each step sets ctrl::iii, e_s1::time = iii * delt,
// int1::solution_time, timezero, firststep and laststep as the run loop does,
// then runs korva_resetdsd, dsdyn, korva_resetdso, dsout. The store use of
// every step, and of the start passes for the configuration stores, is
// compared with that of the first step of the first run; a difference fails
// the test. snapshot_run() continues from the present stores as a run from a
// snapshot does: no start passes, timezero false, firststep true.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "runctl/allocation.h"
#include "runctl/runloop.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/rt_config.h"
#include "state/storage.h"
#include "support/engine_state.h"

namespace testsupport {

// Slots taken in one step: the model store and the component and
// configuration stores.
struct StoreUse {
  int stor = 0, storl = 0, stori = 0, storf = 0, storc = 0;
  int rtcl = 0, rtci = 0, rtcf = 0, rtcc = 0;
  bool operator==(const StoreUse&) const = default;

  static StoreUse now() {
    return {e_s2::nexc,           storage::nstorl - 1,   storage::nstori - 1,
            storage::nstorf - 1,  storage::nstorc - 1,   rt_config::nrtcl - 1,
            rt_config::nrtci - 1, rt_config::nrtcf - 1,  rt_config::nrtcc - 1};
  }
};

inline std::ostream& operator<<(std::ostream& os, const StoreUse& u) {
  return os << "{stor " << u.stor << ", storl " << u.storl << ", stori " << u.stori << ", storf "
            << u.storf << ", storc " << u.storc << ", rtcl " << u.rtcl << ", rtci " << u.rtci
            << ", rtcf " << u.rtcf << ", rtcc " << u.rtcc << "}";
}

// Sizes of the stores the driver allocates.
struct StoreSizes {
  int stor = 4000, storl = 100, stori = 100, storf = 4000, storc = 100;
  int rtcl = 100, rtci = 100, rtcf = 400, rtcc = 100;
};

class BlockDriver {
 public:
  std::function<void()> dsdyn_begin, dsout_begin, dsdyn, dsout;

  explicit BlockDriver(double delt, const StoreSizes& z = {}) {
    reset_data_model();
    ndde::e_ndim[10] = z.stor;
    ndde::e_ndim[27] = z.storl;
    ndde::e_ndim[28] = z.stori;
    ndde::e_ndim[29] = z.storf;
    ndde::e_ndim[30] = z.storc;
    ndde::e_ndim[61] = z.rtcl;
    ndde::e_ndim[62] = z.rtci;
    ndde::e_ndim[63] = z.rtcf;
    ndde::e_ndim[64] = z.rtcc;
    allocate_nd();
    int2::nmat = 0;
    ctrl::ddelt = e_s1::delt = delt;
    ctrl::mmm = 0;
  }
  ~BlockDriver() { reset_data_model(); }
  BlockDriver(const BlockDriver&) = delete;
  BlockDriver& operator=(const BlockDriver&) = delete;

  // A new run from data with steps 0 .. last.
  void new_run(int last) {
    e_s2::stor.clear();
    storage::storf.clear();
    storage::storl.clear();
    storage::stori.clear();
    storage::storc.clear();
    rt_config::rtcl.clear();
    rt_config::rtci.clear();
    rt_config::rtcf.clear();
    rt_config::rtcc.clear();
    ++ctrl::mmm;
    from_data_ = true;
    start(0, last);
  }

  // A run from a snapshot of the present state: `steps` more steps, numbered
  // on from the last one.
  void snapshot_run(int steps) {
    ++ctrl::mmm;
    from_data_ = false;
    start(ctrl::iii, ctrl::iii + steps - 1);
  }

  // One step; false once the run's last step is done.
  bool step() {
    if (ctrl::iii > last_step_) return false;
    if (e_s1::timezero) {
      korva_resetdsd();
      if (dsdyn_begin) dsdyn_begin();
      korva_resetdso();
      if (dsout_begin) dsout_begin();
      check_config(StoreUse::now());
    }
    e_s1::delt = ctrl::ddelt;
    e_s1::time = ctrl::iii * e_s1::delt;
    int1::solution_time = (ctrl::iii - 1.0) * e_s1::delt;
    korva_resetdsd();
    e_s1::onstep = true;
    if (dsdyn) dsdyn();
    korva_resetdso();
    if (dsout) dsout();
    check_step(StoreUse::now());
    ++ctrl::iii;
    e_s1::timezero = false;
    e_s1::firststep = false;
    if (ctrl::iii == last_step_) e_s1::laststep = true;
    return true;
  }

  void finish() {
    while (step()) {
    }
  }

  // Store use of the first step of the first run, and of the latest step.
  StoreUse first_use() const { return reference_.value_or(StoreUse{}); }
  StoreUse last_use() const { return latest_; }
  int steps_done() const { return steps_; }

 private:
  void start(int first, int last) {
    ctrl::iii = first;
    last_step_ = last;
    e_s1::timezero = from_data_;
    e_s1::firststep = true;
    e_s1::laststep = false;
  }

  void check_config(const StoreUse& u) {
    if (!config_) config_ = u;
    const StoreUse& r = *config_;
    if (u.rtcl != r.rtcl || u.rtci != r.rtci || u.rtcf != r.rtcf || u.rtcc != r.rtcc)
      ADD_FAILURE() << "start passes of run " << ctrl::mmm << " took " << u << ", the first " << r;
  }

  void check_step(const StoreUse& u) {
    ++steps_;
    latest_ = u;
    if (!reference_) {
      reference_ = u;
      if (config_) {
        const StoreUse& c = *config_;
        if (u.rtcl != c.rtcl || u.rtci != c.rtci || u.rtcf != c.rtcf || u.rtcc != c.rtcc)
          ADD_FAILURE() << "first step took " << u << ", the start passes " << c;
      }
    } else if (!(u == *reference_) && !reported_) {
      reported_ = true;  // the first difference; later steps usually repeat it
      ADD_FAILURE() << "step " << ctrl::iii << " of run " << ctrl::mmm << " took " << u
                    << ", the first step " << *reference_;
    }
  }

  bool from_data_ = true;
  bool reported_ = false;
  int last_step_ = 0;
  int steps_ = 0;
  StoreUse latest_{};
  std::optional<StoreUse> reference_, config_;
};

// The results of one call site over steps 0 .. last of a new run, called in
// the dynamics pass; store use is checked as by the driver.
template <class F>
std::vector<double> block_outputs(double delt, int last, F&& call) {
  BlockDriver drv(delt);
  std::vector<double> y;
  drv.dsdyn = [&] { y.push_back(call()); };
  drv.new_run(last);
  drv.finish();
  return y;
}

}  // namespace testsupport
