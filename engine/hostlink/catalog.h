// engine/hostlink/catalog.h: the message catalog used under the link.
//
// A catalog message is named by a section (row) and a number (column) and
// carries values for the placeholders of its text. Under the link a fixed
// set is forwarded to TELMA as message 5 (TELMA keeps the same texts); the
// rest is dropped. Without the link the text is rendered on standard output.
// Placeholders: "[" [argument number 1-9] type (R, I, S) [width] [C format]
// "]"; "[[" is a literal "[". Widths: R4 a 32-bit float, I2 a 16-bit
// integer, Sn a blank-padded field of n characters (0: the text as given).
#pragma once

#include <string>
#include <vector>

namespace kv {

// One catalog argument, in placeholder order.
struct CatalogArg {
  enum class Kind { integer, real, text };
  Kind kind = Kind::integer;
  int i = 0;
  double r = 0.0;
  std::string s;
  CatalogArg(int v) : kind(Kind::integer), i(v) {}
  CatalogArg(double v) : kind(Kind::real), r(v) {}
  CatalogArg(std::string v) : kind(Kind::text), s(std::move(v)) {}
  CatalogArg(const char* v) : kind(Kind::text), s(v) {}
};

// The sections over the constant table: texts by (row, column).
class Catalog {
 public:
  // table: null-ended; entry 0 the catalog name record, then the sections,
  // each null-ended with its name first. The table is borrowed.
  explicit Catalog(const char* const* const* table);
  // The text, or null when row or column lies outside the table.
  const char* GetText(int row, int column) const;
  const char* GetDefaultText(int row, int column) const { return GetText(row, column); }
  int rows() const { return iRows; }
  int count(int row) const;  // texts of a section; 0 outside the table

 private:
  const char* const* const* pTable;
  int iRows = 0;
  std::vector<int> pCounts;  // index row - 1
};

// Catalog messages forwarded to TELMA under the link (row * 1000 + column).
bool catalog_forwarded(int row, int column);

}  // namespace kv

// The table of this engine's texts: catalog name record, six sections, null.
extern const char* const* const msg_korva[8];

// The process-wide catalog of a link run; null on the console.
extern kv::Catalog* catKORVA;
kv::Catalog* create_catalog();
void delete_catalog(kv::Catalog* catalog);

// Catalog message (row, column); for column 0 the text is the caller's.
// Data errors (row 2) numbered 0 or from 10 on are fatal: after them the
// engine returns to the run guard with status 2000 + column.
void outxmsg(int row, int column, const std::string& text,
             const std::vector<kv::CatalogArg>& args = {});
inline void outxmsgi4(int row, int column, const std::string& text,
                      const std::vector<kv::CatalogArg>& args = {}) {
  outxmsg(row, column, text, args);
}
inline void outxmsgr1(int row, int column, const std::string& text,
                      const std::vector<kv::CatalogArg>& args = {}) {
  outxmsg(row, column, text, args);
}
