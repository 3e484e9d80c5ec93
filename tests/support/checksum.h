// tests/support/checksum.h: FNV-1a over the bytes of what is fed in, the one
// fingerprint the tests take of a run's values. A change to a single bit of
// any of them shows. Free of the test framework, so that a release build can
// compute the same figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

struct Checksum {
  std::uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t k = 0; k < n; ++k) h = (h ^ b[k]) * 1099511628211ull;
  }
  template <class T>
  void num(T x) {
    bytes(&x, sizeof x);
  }
  void text(const std::string& s) { bytes(s.data(), s.size()); }
};

}  // namespace testsupport
