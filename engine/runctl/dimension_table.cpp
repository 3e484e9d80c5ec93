/*
 * Turns required sizes into allocated ones. derived_size applies the rule for one dimension in 64
 * bits, derived_sizes collects the whole table, and put_nd alone narrows and stores it, so an
 * oversized value can be examined first. Display sizes are read back from ndde::nd.
 */
#include "runctl/dimension_table.h"

#include <algorithm>
#include <climits>

#include "state/ndde.h"

namespace kv {
namespace {

bool display_size(int k) { return k == 50 || (k >= 65 && k <= 68); }

// The position is the dimension number, so inserting or dropping an entry would shift the later
// keys.
constexpr const char* kKeys[71] = {
    nullptr,        "NODES",        "SUBSYS",       "WINDINGS",       "TRAFOS",
    "MAXMODES",     "TLINES",       "SUBSYSPAGE",   "MAXPOLES",       "UMEC",
    "STOR",         "VARS",         "CONS",         "PGBS",           "CSCS",
    "BRANCHES",     "CX",           "CXMAP",        nullptr,          "SPARSITY",
    "CSCR",         "NNODES",       "NPAGES",       "STOL",           "STOI",
    "STOF",         "STOC",         "STORL",        "STORI",          "STORF",
    "STORC",        "TRAVWAVES",    "TRANSFORMS",   "TRANSPOLES",     "ATTPOLES",
    "SURGEPOLES",   "NUMMODES",     "TX",           "TXRX",           nullptr,
    nullptr,        "TLINES-PH",    "NUMMODES-PH",  "MAXMODES-PH",    "TRAVWAVES-PH",
    "PROP-PH",      "HSERC-PH",     "YCSERC-PH",    "XHK-PH",         "MAXPOLES-PH",
    nullptr,        "STXFRL",       "STXFRI",       "TLINES-MFDTD",   "NUMMODES-MFDTD",
    "MAXMODES-MFDTD", "MAXPOLES-MFDTD", "MAXINC-MFDTD", "TLINES-TOTAL", "STXFRF",
    "STXFRC",       "RTCL",         "RTCI",         "RTCF",           "RTCC",
    nullptr,        nullptr,        nullptr,        nullptr,          "LNK-SERVERS",
    "LNK-CLIENTS"};

}  // namespace

std::int64_t derived_size(int k, int e) {
  const std::int64_t v = e;
  if (k == 9) return std::max<std::int64_t>(v, 10);
  // The result exceeds the count: 9 gives 10, 10 gives 20, 25 gives 30. For 2147483647 it is
  // 2147483650, which needs the 64-bit v.
  if (k == 13) return (std::max<std::int64_t>(v, 1) / 10 + 1) * 10;
  return std::max<std::int64_t>(v, 1);
}

WideSizes derived_sizes() {
  WideSizes nd{};
  for (int k = 1; k <= 70; ++k)
    nd[k] = display_size(k) ? ndde::nd[k] : derived_size(k, ndde::e_ndim[k]);
  return nd;
}

const char* dimension_key(int k) { return k >= 1 && k <= 70 ? kKeys[k] : nullptr; }

}  // namespace kv

void put_nd() {
  const kv::WideSizes nd = kv::derived_sizes();
  // Clipping comes before the cast, so 2147483650 is stored as 2147483647 and does not turn
  // negative.
  for (int k = 1; k <= 70; ++k) ndde::nd[k] = static_cast<int>(std::min<std::int64_t>(nd[k], INT_MAX));
}
