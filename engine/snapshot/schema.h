// engine/snapshot/schema.h: the layout of a snapshot file as data.
//
// Every section of the file that is a run of engine values is described once,
// in a small statement language (schema_text.cpp), one statement per write: the
// label lines, the record form, the arrays by their name in the engine array
// table with their index ranges, the loops and the conditions under which a
// statement is present. The writer walks the statements; the restart walks
// the same statements to read, so the two cannot drift apart.
//
// Statements, one per line (indentation is only for the eye):
//   section NAME ROUTINE "failure text"   starts a section
//   for V LO HI ... end                   loop, V from LO to HI
//   if EXPR ... end                       present only when EXPR is not 0
//   optional "LABEL" ... end              a label line and the statements after it,
//                                         always written; a reader takes them only
//                                         when the label is there (files written
//                                         before the block existed lack it)
//   let V EXPR                            a local integer
//   set SCALAR EXPR                       sets an engine cursor
//   scan V LO HI EXPR                     V := first value in LO..HI with EXPR true
//   range EXPR LO HI "what"               EXPR must lie in LO..HI (a fault otherwise,
//                                         naming the element or scalar EXPR reads)
//   text "TEXT"                           a line from column 1
//   label "TEXT"                          a label line (free-form record)
//   count EXPR "TEXT"                     a count/label record
//   free ITEM...                          a free-form record
//   fmt "FORMAT" ITEM...                  one statement in an explicit format
//   FORM ITEM...                          one statement in a record form:
//                                         hreal real int log cplx name mreal spars atext
//   inf FORM ITEM...                      the same, for values a run can hold
//                                         infinite (stores, page values): its
//                                         reals may read "Infinity" or
//                                         "-Infinity", which every other
//                                         record refuses
// An ITEM is an expression, a quoted text, or an array element whose indices
// may be ranges LO..HI (the first index runs fastest). Expressions are
// integers: + - * (unary minus too), comparisons, && and ||, and the
// functions abs(x), nint(x) (a stored real to its nearest integer), min(a, b),
// max(a, b), umec_windings(layout) and umec_branches(layout). Expressions
// written side by side need parentheses around a negative one: (-1).
//
// A section may hold checks only (range statements with their loops): the
// restart walks such a section once the file is in, and nothing is written
// for it.
#pragma once

#include <complex>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kv {
struct ArraySpec;
enum class Elem;
}  // namespace kv

namespace kv::snap {

// The record forms of the file.
enum class Form {
  header_reals, real, integer, logical, complex, name, mfdtd_real, sparsity, text_line,
  free, explicit_format
};

// The edit-descriptor format of a form ("" for free-form).
std::string_view form_format(Form form);

struct Expr;  // a parsed expression (schema_names.h)

struct Arg {
  std::shared_ptr<Expr> lo, hi;  // hi null: a single index
};

// A value item of a statement: an expression, a text, or an array reference.
struct ValueItem {
  std::string text;               // a quoted text when expr is null
  std::shared_ptr<Expr> expr;     // the value (or the array reference)
};

enum class Op { section, for_, if_, optional, end, let, set, scan, range, text, label, count, write };

struct Statement {
  Op op = Op::text;
  int line = 0;                  // line in the schema text, for messages
  std::string word;              // section name, variable or scalar name
  std::string text;              // text, label, count text, format, failure text
  std::string routine;           // section: routine name given to korva_quit
  Form form = Form::free;
  bool infinite = false;         // write: its reals may be infinite
  int var = -1;                  // for/let/scan: local variable slot
  std::shared_ptr<Expr> a, b, c; // for: lo hi; if/let/set: a; scan: lo hi cond; count: a;
                                 // range: value lo hi
  std::vector<ValueItem> items;  // write statements
  int end = -1;                  // for/if/optional/section: index of the matching end
};

struct Schema {
  std::vector<Statement> statements;
  std::vector<std::string> variables;  // local variable names by slot
  // Index of the `section` statement of that name; -1 when unknown.
  int find_section(std::string_view name) const;
};

// A value as the layout sees it.
struct CellValue {
  Elem kind{};
  long i = 0;
  double r = 0.0;
  bool l = false;
  std::complex<double> c;
  std::string s;
};

struct Extra;  // an array outside the engine array table (schema_names.h)

// One value position of a write or count statement: an element of an engine
// array, an engine scalar, a local value of the layout, or a quoted text.
// The writer reads cells; the restart sets them, in the same order.
struct Cell {
  enum class Where { array, extra, scalar, local, text, string };
  Where where = Where::text;
  const ArraySpec* spec = nullptr;  // array
  std::size_t offset = 0;           // array: element offset, first index fastest
  const Extra* extra = nullptr;     // extra
  long idx[4] = {0, 0, 0, 0};       // extra: indices
  int* scalar = nullptr;            // scalar
  long* local = nullptr;            // local (the walker's variable)
  std::string text;                 // text
  std::string* string = nullptr;    // string: a text scalar of fixed width
  int width = 0;
};

CellValue get(const Cell& cell);
void set(const Cell& cell, const CellValue& value);
// The cell's name for a message: "e_s0::vdc(3,1)", "int2::nmat", ...
std::string describe(const Cell& cell);

// What a walk over a section does with each statement.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void text(const Statement& st) = 0;   // text and label lines
  // An optional block: true when its statements follow. A writer writes the
  // label; a reader looks for it and leaves any other line to what follows.
  virtual bool present(const Statement& st) {
    text(st);
    return true;
  }
  virtual void count(const Statement& st, const Cell& value) = 0;
  virtual void write(const Statement& st, const std::vector<Cell>& cells) = 0;
  // A reading sink takes the values of a record one by one, as soon as each
  // cell is known, so that a count read earlier in the same record bounds
  // the items after it. Such a sink gets begin, value... end instead of write.
  virtual bool one_by_one() const { return false; }
  virtual void begin(const Statement&) {}
  virtual void value(const Statement&, const Cell&) {}
  virtual void end(const Statement&) {}
  // After every statement (the writer checks its stream here).
  virtual void done(const Statement& st) = 0;
  // A scan found no row, or an index left its array; must not return
  // (it ends the run).
  virtual void fault(const Statement& section, const std::string& detail) = 0;
};

// Walks section `name`: loops, conditions, lets, sets and scans are carried
// out as met (so values a reader stores steer what follows), every other
// statement goes to the sink.
void walk_section(const Schema& schema, std::string_view name, Sink& sink);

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
