// engine/runctl/guard.h: the run guard of a link run. A fatal error under the
// link returns to the entry point with an exit status; nothing on the way is
// released (the engine arrays stay allocated, open files stay open).
#pragma once

namespace kv {

struct RunGuardExit {
  int status;
};

// Leaves the engine for the entry point's run guard with `status`.
[[noreturn]] inline void jump_to_run_guard(int status) { throw RunGuardExit{status}; }

}  // namespace kv
