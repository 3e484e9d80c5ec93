// Messages about one component: on the console one tagged line each, under
// the link one message 14 for the whole text, sent with its last line.
#include <iostream>

#include "base/format.h"
#include "hostlink/bridge.h"
#include "hostlink/messages.h"
#include "state/e_warn.h"
#include "state/telmav3.h"

void component_id(int id1, int id2) {
  if (id1 <= 0 || id2 <= 0) return;
  e_warn::comp_id1 = id1;
  e_warn::comp_id2 = id2;
}

void korva_message(int id1, int id2, int level, int linecode, const std::string& text) {
  if (telmav3::guisoc) {
    if (linecode > 0) {
      exputi(14);
      exputi(id1);
      exputi(id2);
      exputi(level);
      exputi(linecode);
    }
    exputs(text);
    if (linecode == 1 || linecode < 0) exsend();
    return;
  }
  const char* tag = level == 2 ? "***ERROR** " : level == 1 ? "***WARN*** " : "***INFO*** ";
  if (linecode > 0 && id1 > 0)
    kv::fmt::write_free(std::cout, tag, text, "[", id1, ":", id2, "]");
  else
    kv::fmt::write_free(std::cout, tag, text);
}

void korva_warn(int id1, int id2, int linecode, const std::string& text) {
  korva_message(id1, id2, 1, linecode, text);
}
