// engine/snapshot/schema.h: the layout of a snapshot file as data.
//
// Every section of the file that is a run of engine values is described once,
// in a small statement language (schema.cpp), one statement per write: the
// label lines, the record form, the arrays by their name in the engine array
// table with their index ranges, the loops and the conditions under which a
// statement is present. The writer walks the statements; the restart walks
// the same statements to read, so the two cannot drift apart.
//
// Statements, one per line (indentation is only for the eye):
//   section NAME ROUTINE "failure text"   starts a section
//   for V LO HI ... end                   loop, V from LO to HI
//   if EXPR ... end                       present only when EXPR is not 0
//   let V EXPR                            a local integer
//   set SCALAR EXPR                       sets an engine cursor
//   scan V LO HI EXPR                     V := first value in LO..HI with EXPR true
//   text "TEXT"                           a line from column 1
//   label "TEXT"                          a label line (free-form record)
//   count EXPR "TEXT"                     a count/label record
//   free ITEM...                          a free-form record
//   fmt "FORMAT" ITEM...                  one statement in an explicit format
//   FORM ITEM...                          one statement in a record form:
//                                         hreal real int log cplx name mreal spars atext
// An ITEM is an expression, a quoted text, or an array element whose indices
// may be ranges LO..HI (the first index runs fastest).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kv::snap {

// The record forms of the file.
enum class Form {
  header_reals, real, integer, logical, complex, name, mfdtd_real, sparsity, text_line,
  free, explicit_format
};

// The edit-descriptor format of a form ("" for free-form).
std::string_view form_format(Form form);

struct Expr;  // a parsed expression (schema.cpp)

struct Arg {
  std::shared_ptr<Expr> lo, hi;  // hi null: a single index
};

// A value item of a statement: an expression, a text, or an array reference.
struct ValueItem {
  std::string text;               // a quoted text when expr is null
  std::shared_ptr<Expr> expr;     // the value (or the array reference)
};

enum class Op { section, for_, if_, end, let, set, scan, text, label, count, write };

struct Statement {
  Op op = Op::text;
  int line = 0;                  // line in the schema text, for messages
  std::string word;              // section name, variable or scalar name
  std::string text;              // text, label, count text, format, failure text
  std::string routine;           // section: routine name given to korva_quit
  Form form = Form::free;
  int var = -1;                  // for/let/scan: local variable slot
  std::shared_ptr<Expr> a, b, c; // for: lo hi; if/let/set: a; scan: lo hi cond; count: a
  std::vector<ValueItem> items;  // write statements
  int end = -1;                  // for/if/section: index of the matching end
};

struct Schema {
  std::vector<Statement> statements;
  std::vector<std::string> variables;  // local variable names by slot
  // Index of the `section` statement of that name; -1 when unknown.
  int find_section(std::string_view name) const;
};

// The parsed schema of the snapshot file (parsed once).
const Schema& snapshot_schema();
std::string_view snapshot_schema_text();

// Parses a schema text; throws std::invalid_argument naming the line on a
// fault (a programming error, never data).
Schema parse_schema(std::string_view text);

// Writes section `name` of `schema` to `out`. The stream is checked after
// every statement; on the first failure the section's failure exit is taken
// (korva_message with the section's text, then korva_quit with its routine
// name; the open snapshot file is abandoned first). Does not return then.
void write_section(const Schema& schema, std::string_view name, std::ostream& out);

}  // namespace kv::snap
