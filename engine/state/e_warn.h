// engine/state/e_warn.h: identity of the component being configured or executed.
#pragma once

namespace e_warn {
inline int comp_id1 = 0, comp_id2 = 0;  // 0 when no component is current
}  // namespace e_warn
