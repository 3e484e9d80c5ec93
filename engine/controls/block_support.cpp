/*
 * Numbers the lines of each failed check's message as it is printed and keeps a flag, so that
 * ending the run can wait until later checks have reported too.
 */
#include "controls/block_support.h"

#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/e_warn.h"

namespace kv {

void ErrorReport::fail(std::initializer_list<std::string_view> lines) {
  failed_ = true;
  const int n = static_cast<int>(lines.size());
  int k = 0;
  for (std::string_view line : lines) {
    // Three lines get the codes 3, 0, -1 and two get 2, -1.
    const int code = n == 1 ? 1 : k == 0 ? n : k == n - 1 ? -1 : 0;
    korva_message(e_warn::comp_id1, e_warn::comp_id2, 2, code, std::string(line));
    ++k;
  }
}

void ErrorReport::stop_if_failed() const {
  if (failed_) korva_quit(routine_, 0);
}

void component_error(const std::string& routine, std::initializer_list<std::string_view> lines) {
  ErrorReport report(routine);
  report.fail(lines);
  korva_quit(routine, 0);
}

}  // namespace kv
