// engine/runctl/state_check.cpp: no store holds a NaN when results leave a
// run.
#include "runctl/state_check.h"

#include <algorithm>
#include <array>
#include <climits>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/format.h"
#include "caseinput/data_lines.h"
#include "caseinput/node_maps.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/rt_config.h"
#include "state/storage.h"
#include "state/telmav3.h"

namespace {

// The real and complex stores, in the order the check reads them.
enum Store { kStor, kStorf, kStorc, kStxfrf, kStxfrc, kRtcf, kRtcc, kStof, kStoc, kStores };

constexpr const char* kNames[kStores] = {
    "e_s2::stor",      "storage::storf",   "storage::storc", "storage::stxfrf", "storage::stxfrc",
    "rt_config::rtcf", "rt_config::rtcc", "telmav3::stof",  "telmav3::stoc"};

using Taken = std::array<int, kStores>;

// Slots taken below a next-free cursor; one restored from a snapshot may
// hold any integer.
int below(int cursor) { return cursor > INT_MIN ? cursor - 1 : INT_MIN; }

// Slots of each store taken so far in the present pass.
Taken taken_now() {
  return {e_s2::nexc,           below(storage::nstorf),   below(storage::nstorc),
          below(storage::nstxfrf), below(storage::nstxfrc), below(rt_config::nrtcf),
          below(rt_config::nrtcc), telmav3::nstof,          telmav3::nstoc};
}

// The walk of a run's first step: where it entered and left page instances,
// and the cursors there. Kept for the naming of a slot only; written again
// by the first step of every run.
struct Mark {
  int page;  // the page instance the walk is in from here on; 0 for none
  Taken taken;
};
std::vector<Mark> walk_marks;
std::vector<int> open_pages;  // instances entered and not yet left

// A store's used values as plain doubles (a complex element is two).
struct Used {
  const double* x = nullptr;
  std::size_t n = 0;
  bool complex = false;
};

template <class A>
Used used_reals(const A& a, int taken) {
  if (!a.allocated() || taken <= 0) return {};
  const std::size_t n = std::min(static_cast<std::size_t>(taken), a.size());
  return {a.data(), n, false};
}

template <class A>
Used used_complex(const A& a, int taken) {
  if (!a.allocated() || taken <= 0) return {};
  const std::size_t n = std::min(static_cast<std::size_t>(taken), a.size());
  // A complex<double> is laid out as two doubles, real part first.
  return {reinterpret_cast<const double*>(a.data()), 2 * n, true};
}

Used used(int store, int taken) {
  switch (store) {
    case kStor: return used_reals(e_s2::stor, taken);
    case kStorf: return used_reals(storage::storf, taken);
    case kStorc: return used_complex(storage::storc, taken);
    case kStxfrf: return used_reals(storage::stxfrf, taken);
    case kStxfrc: return used_complex(storage::stxfrc, taken);
    case kRtcf: return used_reals(rt_config::rtcf, taken);
    case kRtcc: return used_complex(rt_config::rtcc, taken);
    case kStof: return used_reals(telmav3::stof, taken);
    case kStoc: return used_complex(telmav3::stoc, taken);
    default: return {};
  }
}

// Whether x[0..n) holds a NaN: one compare and one OR of its all-ones mask
// a value, which the compiler folds into a vectorised pass.
[[gnu::target_clones("avx2", "default")]] bool holds_nan(const double* x, std::size_t n) {
  std::uint64_t nan = 0;
  for (std::size_t i = 0; i < n; ++i) nan |= x[i] != x[i] ? ~std::uint64_t{0} : 0;
  return nan != 0;
}

// The page instance whose walk took slot `element` of `store`, and the
// slots of that store taken before the stretch it lies in; page 0 when the
// walk names none.
struct Owner {
  int page = 0;
  int before = 0;
};

Owner owner_of(int store, int element) {
  for (std::size_t m = 0; m + 1 < walk_marks.size(); ++m) {
    const int from = walk_marks[m].taken[store], to = walk_marks[m + 1].taken[store];
    if (from < element && element <= to) return {walk_marks[m].page, from};
  }
  return {};
}

std::string page_text(int page) {
  const std::string file = kv::caseinput::page_block_name(page);
  return "page instance " + int2str(page) + (file.empty() ? "" : " (" + file + ")");
}

[[noreturn, gnu::cold]] void stop(int store, const Used& u) {
  std::size_t i = 0;
  while (i < u.n && u.x[i] == u.x[i]) ++i;
  const int element = static_cast<int>(u.complex ? i / 2 : i) + 1;
  std::string line = std::string("Model state not a number (NaN): ") + kNames[store] + "(" +
                     int2str(element) + ")";
  if (const Owner o = owner_of(store, element); o.page > 0) {
    // A page takes its own page-store slots in one piece as it is entered:
    // the slot is the page's own numbering.
    if (store == kStof || store == kStoc)
      line += ", slot " + int2str(element - o.before) + " of " + page_text(o.page);
    else
      line += ", taken by " + page_text(o.page);
  }
  line += ", at t = " + kv::fmt::message_real(e_s1::time) + " s";
  korva_message(0, 0, 2, 2, line);
  korva_message(0, 0, 2, -1,
                "A model's state overflowed or was divided by zero: check the model's data and "
                "the time step.");
  korva_quit("CHKSTATE", 0);
}

}  // namespace

namespace kv::walk {

void note_page(int call) {
  if (call > 0)
    open_pages.push_back(call);
  else if (!open_pages.empty())
    open_pages.pop_back();
  walk_marks.push_back({open_pages.empty() ? 0 : open_pages.back(), taken_now()});
}

void note_pass(bool dynamics) {
  if (dynamics) walk_marks.clear();
  open_pages.clear();
  walk_marks.push_back({0, taken_now()});
}

void note_end() {
  walk_marks.push_back({0, taken_now()});
  tracing = false;
}

}  // namespace kv::walk

void korva_chkstate() {
  const Taken taken = taken_now();
  for (int store = 0; store < kStores; ++store) {
    const Used u = used(store, taken[static_cast<std::size_t>(store)]);
    if (u.n > 0 && holds_nan(u.x, u.n)) [[unlikely]]
      stop(store, u);
  }
}
