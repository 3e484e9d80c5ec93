// Stand-ins until the run-time protocol, catalog and link dialog land.
#include <cstdio>
#include <iostream>

#include "hostlink/catalog.h"
#include "hostlink/dialog.h"
#include "hostlink/protocol.h"

// Keeps the catalog pointer null, drops outgoing messages and leaves the other protocol hooks
// empty.
korva::Catalog* catKORVA = nullptr;
korva::Catalog* create_catalog() { return nullptr; }
void delete_catalog(korva::Catalog*) {}
void outxmsg(int, int, const std::string&, const std::vector<korva::CatalogArg>&) {}

void getmsgv3(int& credit, int& status) {
  // The caller gets the same credit, 1073741824, and status on every call.
  credit = 1 << 30;
  status = 2;
}
void reset_button() {}
void outpsv3() {}
void psstep(int) {}
void send_pfdata() {}
void send_endofrunmsgs() {}
void init_monitorcode() {}
void calc_pf() {}
void dialogv3() {}
