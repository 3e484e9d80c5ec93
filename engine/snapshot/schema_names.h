// engine/snapshot/schema_names.h: the names a snapshot layout reads (engine
// scalars, arrays outside the array table, functions) and the expressions
// built of them, shared by the layout's parser and its walker.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/schema.h"

namespace kv::snap {

// A text scalar, written with its full field width.
struct TextScalar {
  const char* name;
  std::string* value;
  int width;
};

// An array that is not in the engine array table: a fixed-size module
// array, the dimension table, or a subsystem matrix behind its view.
struct Extra {
  const char* name;
  int rank;
  // Extent of dimension `dim`, given the indices of the later dimensions.
  std::function<int(int dim, const long* idx)> extent;
  std::function<CellValue(const long* idx)> get;
  std::function<void(const long* idx, const CellValue& v)> put;
};

// A function an expression may call.
struct Function {
  const char* name;
  int arity;  // 1 or 2
  long (*apply)(const CellValue* args);
};

struct Expr {
  enum class Kind { number, variable, int_scalar, text_scalar, table_array, extra_array, binary,
                    call };
  Kind kind = Kind::number;
  long number = 0;
  int slot = -1;                       // variable
  int* scalar = nullptr;               // int_scalar
  const TextScalar* text = nullptr;    // text_scalar
  const ArraySpec* spec = nullptr;     // table_array
  const Extra* extra = nullptr;        // extra_array
  std::string name;
  std::vector<Arg> args;               // array indices (ranges allowed)
  std::string op;                      // binary
  std::shared_ptr<Expr> lhs, rhs;
  const Function* function = nullptr;  // call: its arguments are lhs (and rhs)

  bool is_array() const { return kind == Kind::table_array || kind == Kind::extra_array; }
  bool has_range() const {
    for (const Arg& a : args)
      if (a.hi) return true;
    return false;
  }
};

// Each null where the layout has no such name.
int* find_int_scalar(std::string_view name);
const TextScalar* find_text_scalar(std::string_view name);
const Extra* find_extra(std::string_view name);
const Function* find_function(std::string_view name);

}  // namespace kv::snap
