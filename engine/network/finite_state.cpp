// engine/network/finite_state.cpp: a node voltage or branch current that is
// not a finite number ends the run at the end of its step, before the output
// pass can write it anywhere.
#include "network/finite_state.h"

#include <cmath>
#include <string>

#include "base/format.h"
#include "caseinput/data_lines.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/int2.h"

namespace kv::network {

// Both on the wider vectors where the processor has them: the copy runs in
// every plain step without chatter detection.
[[gnu::target_clones("avx2", "default")]] std::uint64_t finite_marks(const double* x, int n) {
  std::uint64_t marks = 0;
  for (int i = 1; i <= n; ++i) marks |= finite_mark(x[i]);
  return marks;
}

[[gnu::target_clones("avx2", "default")]] std::uint64_t copy_marked(const double* from, double* to,
                                                                  int n) {
  std::uint64_t marks = 0;
  for (int i = 1; i <= n; ++i) {
    to[i] = from[i];
    marks |= finite_mark(from[i]);
  }
  return marks;
}

int first_not_finite(const double* x, int n) {
  for (int i = 1; i <= n; ++i)
    if (!std::isfinite(x[i])) return i;
  return 0;
}

namespace {

std::string kind_of(double x) { return std::isnan(x) ? "NaN" : x > 0.0 ? "+Inf" : "-Inf"; }

std::string node_text(int node) { return node == 0 ? "ground" : "node " + int2str(node); }

[[noreturn]] void stop(const std::string& line) {
  korva_message(0, 0, 2, 2, line);
  korva_message(0, 0, 2, -1,
                "The network solution overflowed: check the branch values of the subsystem.");
  korva_quit("INTSOLVI", 0);
}

}  // namespace

void check_step_end(int ss, std::uint64_t marks) {
  if (!marks_not_finite(marks)) return;
  const std::string at = ", at t = " + kv::fmt::message_real(e_s1::time) + " s";
  const int n = e_s0::mbus(ss);
  if (n > 0) {
    const double* vdc = e_s0::vdc.slice(ss) - 1;
    if (const int i = first_not_finite(vdc, n))
      stop("Node voltage not finite (" + kind_of(vdc[i]) + "): subsystem " + int2str(ss) +
           ", node " + int2str(i) + at);
  }
  const int nb = int2::insb(ss);
  if (nb > 0) {
    const double* cbr = branches::cbr.slice(ss) - 1;
    if (const int k = first_not_finite(cbr, nb))
      stop("Branch current not finite (" + kind_of(cbr[k]) + "): subsystem " + int2str(ss) +
           ", branch " + int2str(k) + " from " + node_text(branches::ief(k, ss)) + " to " +
           node_text(branches::iet(k, ss)) + at);
  }
}

}  // namespace kv::network
