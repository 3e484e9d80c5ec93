// engine/hostlink/catalog.h: the message catalog used under the link.
#pragma once

#include <string>
#include <vector>

namespace korva {
class Catalog;
// One catalog argument: integers and reals by value, in placeholder order.
struct CatalogArg {
  bool is_real = false;
  int i = 0;
  double r = 0.0;
  CatalogArg(int v) : i(v) {}
  CatalogArg(double v) : is_real(true), r(v) {}
};
}  // namespace korva

// The process-wide catalog of a link run; null on the console.
extern korva::Catalog* catKORVA;
korva::Catalog* create_catalog();
void delete_catalog(korva::Catalog* catalog);

// Catalog message (row, column); for column 0 the text is the caller's.
// A fatal message returns to the run guard with status 2000 + column.
void outxmsg(int row, int column, const std::string& text,
             const std::vector<korva::CatalogArg>& args = {});
