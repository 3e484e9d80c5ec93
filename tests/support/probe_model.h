// tests/support/probe_model.h: a case model whose four entry points call
// whatever the test sets. Unset hooks do nothing.
#pragma once

#include <functional>

namespace probe {
struct Hooks {
  std::function<void()> dsdyn, dsout, dsdyn_begin, dsout_begin;
};
inline Hooks hooks;
inline void reset_hooks() { hooks = Hooks{}; }
}  // namespace probe
