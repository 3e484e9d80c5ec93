// engine/runctl/stores.h: taking slots of the engine stores.
//
// A model takes its fixed count of slots at the running cursor on every call,
// whatever path it takes; the functions below advance the cursor and return
// the position the model addresses its slots from, and end the run with the
// store report the moment a store would be overrun.
//
//   const int f = storage::take_storf(3);      // slots f, f + 1, f + 2
//   const int m = e_s2::take_stor(2);          // slots m + 1, m + 2
#pragma once

#include "runctl/storage_checks.h"
#include "state/e_s2.h"
#include "state/rt_config.h"
#include "state/storage.h"

namespace kv::detail {

// cursor: next free index; returns it and advances by k.
template <class A>
inline int take_next(int& cursor, int k, const A& store, const char* name) {
  const int first = cursor;
  cursor += k;
  if (cursor - 1 > static_cast<int>(store.size())) [[unlikely]]
    store_exceeded(name, cursor - 1);
  return first;
}

}  // namespace kv::detail

namespace e_s2 {
// The model store counts its last used index: slots are nexc + 1 .. nexc + k
// of the returned nexc.
inline int take_stor(int k) {
  const int last = nexc;
  nexc += k;
  if (nexc > static_cast<int>(stor.size())) [[unlikely]]
    kv::store_exceeded("STOR", nexc);
  return last;
}
}  // namespace e_s2

namespace storage {
inline int take_storl(int k) { return kv::detail::take_next(nstorl, k, storl, "STORL"); }
inline int take_stori(int k) { return kv::detail::take_next(nstori, k, stori, "STORI"); }
inline int take_storf(int k) { return kv::detail::take_next(nstorf, k, storf, "STORF"); }
inline int take_storc(int k) { return kv::detail::take_next(nstorc, k, storc, "STORC"); }
inline int take_stxfrl(int k) { return kv::detail::take_next(nstxfrl, k, stxfrl, "STXFRL"); }
inline int take_stxfri(int k) { return kv::detail::take_next(nstxfri, k, stxfri, "STXFRI"); }
inline int take_stxfrf(int k) { return kv::detail::take_next(nstxfrf, k, stxfrf, "STXFRF"); }
inline int take_stxfrc(int k) { return kv::detail::take_next(nstxfrc, k, stxfrc, "STXFRC"); }
}  // namespace storage

namespace rt_config {
inline int take_rtcl(int k) { return kv::detail::take_next(nrtcl, k, rtcl, "RTCL"); }
inline int take_rtci(int k) { return kv::detail::take_next(nrtci, k, rtci, "RTCI"); }
inline int take_rtcf(int k) { return kv::detail::take_next(nrtcf, k, rtcf, "RTCF"); }
inline int take_rtcc(int k) { return kv::detail::take_next(nrtcc, k, rtcc, "RTCC"); }
}  // namespace rt_config
