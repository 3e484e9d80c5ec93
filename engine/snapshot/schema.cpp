/*
 * Interprets a snapshot layout that is held as a list of statements, so one description of the
 * records can serve different sinks. A Walker steps through one section, evaluates its expressions
 * against live engine state, and turns each item into a Cell, which is an address and not a value.
 * The sink gets those cells and moves data with get and set; WriteSink formats them as records on
 * a stream. Names resolve through the scalar, extra and function tables. Values stored during a
 * walk steer the loops, conditions and indices that follow, so statement order matters.
 */
#include "snapshot/schema.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <complex>
#include <deque>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "base/array.h"
#include "base/format.h"
#include "base/matrix_view.h"
#include "base/text.h"
#include "caseinput/branches.h"
#include "runctl/array_table.h"
#include "runctl/ss_matrices.h"
#include "snapshot/schema_names.h"
#include "snapshot/snapshot_io.h"
#include "state/e_s2.h"
#include "state/e_s5.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/fnames.h"
#include "state/harmimp.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/outppp.h"
#include "state/rt_config.h"
#include "state/snpdat.h"
#include "state/storage.h"
#include "state/telmav3.h"
#include "transformers/umec_core.h"

namespace kv::snap {

// Reals take 17 significant digits, which carry every double exactly (16
// do not: 29000 * 5e-5 is 1.4500000000000002); files of 16 read as well.
std::string_view form_format(Form form) {
  switch (form) {
    case Form::header_reals: return "(  3 ( G25.17 , 1X ) )";
    case Form::real: return "(  8 ( G25.17E3 , 1X ) )";
    case Form::integer: return "( 15 ( I11     , 1X ) )";
    case Form::logical: return "( 80 ( 1X,L1 ) )";
    case Form::complex: return "(' (',G25.17E3,',',G25.17E3,')')";
    case Form::name: return "( 1X, A200 )";
    case Form::mfdtd_real: return "( 20 ( E25.17E3 , 1X ) )";
    case Form::sparsity: return "(255I1)";
    case Form::text_line: return "(A)";
    // These two have no format of their own: WriteSink::write sends free records through
    // free_items before it asks for a format, and takes an explicit format from the statement's
    // text.
    case Form::free:
    case Form::explicit_format: return "";
  }
  return "";
}

// ---------------------------------------------------------------------------
// Values and the names they are read from.

namespace {

using Value = CellValue;

// A real with no integer near it (not finite, or beyond any index) takes a
// value that lies outside every range of the layout and stays clear of
// overflow in the sums the layout makes of it.
constexpr long kNoInteger = std::numeric_limits<long>::min() / 4;

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. The test is written as "less than" so
// that a NaN, which fails every comparison, takes the kNoInteger path instead of reaching the
// cast. Complex and text values count as 0.
long as_int(const Value& v) {
  switch (v.kind) {
    case Elem::integer: return v.i;
    case Elem::logical: return v.l ? 1 : 0;
    case Elem::real: return std::abs(v.r) < 4e15 ? static_cast<long>(v.r) : kNoInteger;
    default: return 0;
  }
}

// Nearest integer, halves away from zero, as the models turn a stored real
// into a position.
long nearest(const Value& v) {
  // Only reals need rounding: 2.5 gives 3 and -2.5 gives -3, where as_int would give 2 and -2. The
  // magnitude test keeps lround away from NaN, infinities and values too large for a long.
  if (v.kind != Elem::real) return as_int(v);
  return std::abs(v.r) < 4e15 ? std::lround(v.r) : kNoInteger;
}

// Engine integer scalars the schema reads and sets.
struct IntScalar {
  const char* name;
  int* value;
};

// Maps the spelling used in the layout to the address of the live variable, so a write through a
// found pointer changes engine state at once. The Walker dereferences the result for a set
// statement directly, so a name that such a statement uses must be listed here. describe searches
// the same table backwards, by address, to name a scalar in a message.
const IntScalar kIntScalars[] = {
    {"int2::nmat", &int2::nmat},
    {"e_s5::jset", &e_s5::jset},
    {"e_s7::line", &e_s7::line},
    {"e_s7::img", &e_s7::img},
    {"e_s7::ntwbufu", &e_s7::ntwbufu},
    {"e_s7::ntermtu", &e_s7::ntermtu},
    {"e_s7::npoltu", &e_s7::npoltu},
    {"e_s7::npolzu", &e_s7::npolzu},
    {"e_s7::npolau", &e_s7::npolau},
    {"e_s7::nlmodeu", &e_s7::nlmodeu},
    {"e_s7ph::lineph", &e_s7ph::lineph},
    {"e_s7ph::nlmodeuph", &e_s7ph::nlmodeuph},
    {"e_s7mfd::linemfd", &e_s7mfd::linemfd},
    {"e_s7mfd::nlmodeumfd", &e_s7mfd::nlmodeumfd},
    {"e_s7lnk::lnk_server", &e_s7lnk::lnk_server},
    {"e_s7lnk::lnk_client", &e_s7lnk::lnk_client},
    {"harmimp::harm_num", &harmimp::harm_num},
    {"telmav3::nstol", &telmav3::nstol},
    {"telmav3::nstoi", &telmav3::nstoi},
    {"telmav3::nstof", &telmav3::nstof},
    {"telmav3::nstoc", &telmav3::nstoc},
    {"telmav3::nnode", &telmav3::nnode},
    {"telmav3::nsubs", &telmav3::nsubs},
    {"telmav3::ncx", &telmav3::ncx},
    {"e_s2::nexc", &e_s2::nexc},
    {"storage::nstorl", &storage::nstorl},
    {"storage::nstori", &storage::nstori},
    {"storage::nstorf", &storage::nstorf},
    {"storage::nstorc", &storage::nstorc},
    {"storage::nstxfrl", &storage::nstxfrl},
    {"storage::nstxfri", &storage::nstxfri},
    {"storage::nstxfrf", &storage::nstxfrf},
    {"storage::nstxfrc", &storage::nstxfrc},
    {"rt_config::nrtcl", &rt_config::nrtcl},
    {"rt_config::nrtci", &rt_config::nrtci},
    {"rt_config::nrtcf", &rt_config::nrtcf},
    {"rt_config::nrtcc", &rt_config::nrtcc},
    {"outppp::mplt", &outppp::mplt},
    {"outppp::jplt", &outppp::jplt},
    {"snpdat::layout", &snpdat::layout},
    {"snpdat::line_scales", &snpdat::line_scales},
};

// The third member is the fixed width that get and set pass to pad, so the text is handled at 34
// characters in both directions.
const TextScalar kTextScalars[] = {
    {"fnames::mapname", &fnames::mapname, 34},
};

}  // namespace

// The match is exact, qualifier included; nullptr means the name is not an integer scalar of this
// table.
int* find_int_scalar(std::string_view name) {
  for (const IntScalar& s : kIntScalars)
    if (name == s.name) return s.value;
  return nullptr;
}

const TextScalar* find_text_scalar(std::string_view name) {
  for (const TextScalar& t : kTextScalars)
    if (name == t.name) return &t;
  return nullptr;
}

namespace {

Value int_value(long v) {
  Value x;
  x.kind = Elem::integer;
  x.i = v;
  return x;
}
Value real_value(double v) {
  Value x;
  x.kind = Elem::real;
  x.r = v;
  return x;
}
Value logical_value(bool v) {
  Value x;
  x.kind = Elem::logical;
  x.l = v;
  return x;
}

// The subsystem matrices in either layout, through the views: rows and
// columns of the subsystem's own size.
int matrix_extent(int dim, const long* idx) {
  // The third index picks the subsystem, and its extent is the subsystem count in one layout or
  // the third extent of gm in the other; with neither there it is 0, which rejects every index.
  // Rows and columns are looked up through idx[2], so idx[2] must have passed its own check before
  // dimension 1 or 2 is asked for.
  if (dim == 3) return e_s0::ss ? e_s0::ss_count : e_s0::gm.allocated() ? e_s0::gm.extent(3) : 0;
  e_s0::RealView v;
  e_s0::assign_gm_ptr(static_cast<int>(idx[2]), v);
  return v.size();
}

std::size_t at(long i) { return static_cast<std::size_t>(i); }

// State that is reached by accessor functions instead of an ArrayBase: a name, a rank, then
// extent, get and put. Indices start at 1 and go into the plain arrays unshifted, so slot 0 is not
// touched. The accessors check nothing themselves; Walker::element tests each index against the
// extent before it makes a cell. The table is built on first use and never changes, so pointers to
// its entries stay valid.
const std::vector<Extra>& extras() {
  static const std::vector<Extra> table = {
      {"ndde::nd", 1, [](int, const long*) { return 70; },
       [](const long* i) { return int_value(ndde::nd[at(i[0])]); },
       [](const long* i, const Value& v) { ndde::nd[at(i[0])] = static_cast<int>(as_int(v)); }},
      {"ndde::e_ndim", 1, [](int, const long*) { return 70; },
       [](const long* i) { return int_value(ndde::e_ndim[at(i[0])]); },
       [](const long* i, const Value& v) { ndde::e_ndim[at(i[0])] = static_cast<int>(as_int(v)); }},
      {"e_s0::ssdim", 1,
       [](int, const long*) { return e_s0::ssdim.allocated() ? e_s0::ssdim.extent(1) : 0; },
       [](const long* i) { return int_value(e_s0::ssdim(i[0])); },
       [](const long* i, const Value& v) { e_s0::ssdim(i[0]) = static_cast<int>(as_int(v)); }},
      {"harmimp::harm_type", 1, [](int, const long*) { return harmimp::maxharm; },
       [](const long* i) { return int_value(harmimp::harm_type[at(i[0])]); },
       [](const long* i, const Value& v) { harmimp::harm_type[at(i[0])] = static_cast<int>(as_int(v)); }},
      {"harmimp::harm_ss", 1, [](int, const long*) { return harmimp::maxharm; },
       [](const long* i) { return int_value(harmimp::harm_ss[at(i[0])]); },
       [](const long* i, const Value& v) { harmimp::harm_ss[at(i[0])] = static_cast<int>(as_int(v)); }},
      {"harmimp::harm_node", 2, [](int d, const long*) { return d == 1 ? harmimp::maxharm : 6; },
       [](const long* i) { return int_value(harmimp::harm_node[at(i[0])][at(i[1])]); },
       [](const long* i, const Value& v) {
         harmimp::harm_node[at(i[0])][at(i[1])] = static_cast<int>(as_int(v));
       }},
      {"harmimp::harm_var", 2, [](int d, const long*) { return d == 1 ? harmimp::maxharm : 5; },
       [](const long* i) { return real_value(harmimp::harm_var[at(i[0])][at(i[1])]); },
       [](const long* i, const Value& v) { harmimp::harm_var[at(i[0])][at(i[1])] = v.r; }},
      {"e_s0::gm", 3, matrix_extent,
       [](const long* i) {
         // The view is set up afresh on each access, since i[2] may name another subsystem each
         // time and the same call covers both storage layouts.
         e_s0::RealView v;
         e_s0::assign_gm_ptr(static_cast<int>(i[2]), v);
         return real_value(v(static_cast<int>(i[0]), static_cast<int>(i[1])));
       },
       [](const long* i, const Value& x) {
         // Stores x.r whatever the kind of x, which relies on set having filled r from the
         // incoming value first.
         e_s0::RealView v;
         e_s0::assign_gm_ptr(static_cast<int>(i[2]), v);
         v(static_cast<int>(i[0]), static_cast<int>(i[1])) = x.r;
       }},
      {"e_s0::filled", 3, matrix_extent,
       [](const long* i) {
         e_s0::FlagView v;
         e_s0::assign_filled_ptr(static_cast<int>(i[2]), v);
         return logical_value(v(static_cast<int>(i[0]), static_cast<int>(i[1])));
       },
       [](const long* i, const Value& x) {
         // Goes through as_int, so a logical and a 0 or 1 read as an integer are both accepted.
         e_s0::FlagView v;
         e_s0::assign_filled_ptr(static_cast<int>(i[2]), v);
         v(static_cast<int>(i[0]), static_cast<int>(i[1])) = as_int(x) != 0;
       }},
  };
  return table;
}

}  // namespace

const Extra* find_extra(std::string_view name) {
  for (const Extra& e : extras())
    if (name == e.name) return &e;
  return nullptr;
}

namespace {

// The static_cast is unchecked: T must be the element type that a.elem() reports, which is why get
// and set switch on it before they call this. A rank outside 1 to 3 is taken as 4, the largest
// number of indices a cell can carry.
template <class T>
T* typed_data(ArrayBase& a) {
  switch (a.rank()) {
    case 1: return static_cast<Array<T, 1>&>(a).data();
    case 2: return static_cast<Array<T, 2>&>(a).data();
    case 3: return static_cast<Array<T, 3>&>(a).data();
    default: return static_cast<Array<T, 4>&>(a).data();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Functions an expression may call.

namespace {

// Each entry gives the name, the number of arguments and the code. Arguments pass through as_int
// except in nint, so abs of -2.7 is 2 while nint of -2.7 is -3. Walker::value hands over an array
// of two values, the second a default one when the call has a single argument.
const Function kFunctions[] = {
    {"abs", 1, [](const Value* a) { const long x = as_int(a[0]); return x < 0 ? -x : x; }},
    {"nint", 1, [](const Value* a) { return nearest(a[0]); }},
    {"min", 2, [](const Value* a) { return std::min(as_int(a[0]), as_int(a[1])); }},
    {"max", 2, [](const Value* a) { return std::max(as_int(a[0]), as_int(a[1])); }},
    // 1 when a branch's two ends are one node, as the case reader refuses.
    {"shorted", 2,
     [](const Value* a) { return long{kv::caseinput::branch_is_shorted(as_int(a[0]), as_int(a[1]))}; }},
    // Windings and magnetic branches of a magnetic-circuit core layout; 0
    // for a layout that does not exist.
    {"umec_windings", 1,
     [](const Value* a) {
       // The range is tested on the long, before the cast to int, so a huge value cannot wrap into
       // 0..5: 4294967298 would become 2. A real that has no integer arrives as kNoInteger and
       // gives 0 too.
       const long c = as_int(a[0]);
       return c >= 0 && c <= 5 ? long{kv::umec_core::layout_windings(static_cast<int>(c))} : 0L;
     }},
    {"umec_branches", 1,
     [](const Value* a) {
       const long c = as_int(a[0]);
       return c >= 0 && c <= 5 ? long{kv::umec_core::layout_branches(static_cast<int>(c))} : 0L;
     }},
};

}  // namespace

const Function* find_function(std::string_view name) {
  for (const Function& f : kFunctions)
    if (name == f.name) return &f;
  return nullptr;
}


// ---------------------------------------------------------------------------
// Cells.

CellValue get(const Cell& c) {
  // Reads the cell's target at the moment of the call, so a cell made earlier sees a value stored
  // since. The result keeps the target's own kind; conversion to the record's form is left to the
  // sink.
  switch (c.where) {
    case Cell::Where::array: {
      ArrayBase& a = c.spec->array;
      Value v;
      v.kind = a.elem();
      switch (v.kind) {
        case Elem::real: v.r = typed_data<double>(a)[c.offset]; break;
        case Elem::integer: v.i = typed_data<int>(a)[c.offset]; break;
        case Elem::logical: v.l = typed_data<bool>(a)[c.offset]; break;
        case Elem::complex: v.c = typed_data<std::complex<double>>(a)[c.offset]; break;
        case Elem::text: v.s = typed_data<std::string>(a)[c.offset]; break;
      }
      return v;
    }
    case Cell::Where::extra: return c.extra->get(c.idx);
    case Cell::Where::scalar: return int_value(*c.scalar);
    case Cell::Where::local: return int_value(*c.local);
    case Cell::Where::text: {
      Value v;
      v.kind = Elem::text;
      v.s = c.text;
      return v;
    }
    case Cell::Where::string: {
      Value v;
      v.kind = Elem::text;
      v.s = kv::pad(*c.string, static_cast<std::size_t>(c.width));
      return v;
    }
  }
  return {};
}

void set(const Cell& c, const CellValue& v) {
  // The numeric value as a real, worked out once for the targets that need it: a complex gives its
  // real part, and an integer or logical is converted, so an integer 3 stored in a real array
  // becomes 3.0.
  const double r = v.kind == Elem::real ? v.r : v.kind == Elem::complex ? v.c.real()
                                                                        : static_cast<double>(as_int(v));
  switch (c.where) {
    case Cell::Where::array: {
      ArrayBase& a = c.spec->array;
      switch (a.elem()) {
        case Elem::real: typed_data<double>(a)[c.offset] = r; break;
        case Elem::integer: typed_data<int>(a)[c.offset] = static_cast<int>(as_int(v)); break;
        case Elem::logical: typed_data<bool>(a)[c.offset] = as_int(v) != 0; break;
        case Elem::complex:
          // A value that is not complex becomes a complex number with a zero imaginary part.
          typed_data<std::complex<double>>(a)[c.offset] = v.kind == Elem::complex ? v.c : r;
          break;
        case Elem::text:
          typed_data<std::string>(a)[c.offset] = kv::pad(v.s, static_cast<std::size_t>(a.text_width()));
          break;
      }
      break;
    }
    case Cell::Where::extra: {
      // The kind stays as it came but r is filled in, because the put functions for real data,
      // such as that of harmimp::harm_var, read r without looking at the kind.
      Value x = v;
      x.r = r;
      c.extra->put(c.idx, x);
      break;
    }
    case Cell::Where::scalar: *c.scalar = static_cast<int>(as_int(v)); break;
    case Cell::Where::local: *c.local = as_int(v); break;
    case Cell::Where::string: *c.string = kv::pad(v.s, static_cast<std::size_t>(c.width)); break;
    // Literal text belongs to the layout and has no place in the engine, so there is nothing to
    // store.
    case Cell::Where::text: break;
  }
}

std::string describe(const Cell& c) {
  auto list = [](const long* idx, int rank) {
    std::string s = "(";
    for (int d = 0; d < rank; ++d) s.append(d ? "," : "").append(std::to_string(idx[d]));
    return s + ")";
  };
  switch (c.where) {
    case Cell::Where::array: {
      const ArrayBase& a = c.spec->array;
      long idx[4] = {0, 0, 0, 0};
      // Turns the flat offset back into indices that start at 1, the first index running fastest.
      // For extents 3 and 4, offset 7 gives 7 % 3 + 1 = 2, then 7 / 3 = 2 and 2 % 4 + 1 = 3, so
      // the text ends in (2,3). An extent below 1 is raised to 1 to keep the division defined.
      std::size_t rest = c.offset;
      for (int d = 1; d <= a.rank(); ++d) {
        const auto ext = static_cast<std::size_t>(std::max(a.extent(d), 1));
        idx[d - 1] = static_cast<long>(rest % ext) + 1;
        rest /= ext;
      }
      return std::string(c.spec->name) + list(idx, a.rank());
    }
    case Cell::Where::extra: return std::string(c.extra->name) + list(c.idx, c.extra->rank);
    case Cell::Where::scalar:
      // The cell holds only an address, so the name is found by comparing pointers; a scalar
      // outside the table gets the general wording below.
      for (const IntScalar& s : kIntScalars)
        if (s.value == c.scalar) return s.name;
      return "a count";
    case Cell::Where::local: return "a count of the record";
    case Cell::Where::string:
      for (const TextScalar& s : kTextScalars)
        if (s.value == c.string) return s.name;
      return "a name";
    case Cell::Where::text: return "the text '" + c.text + "'";
  }
  return {};
}

// ---------------------------------------------------------------------------
// Walking.

namespace {

class Walker {
 public:
  // One Walker serves one walk: the layout's variables start at 0 here, so nothing is carried over
  // from an earlier section. The schema, the section and the sink are held by reference and must
  // outlive it.
  Walker(const Schema& schema, const Statement& section, Sink& sink)
      : schema_(schema), section_(section), sink_(sink), vars_(schema.variables.size(), 0) {}

  // Executes the statements from first up to, but not including, last. For a block statement,
  // st.end is the index of its closing statement: the body runs by recursion over pc + 1 to
  // st.end, and the walk resumes behind the end. The block cases use continue, so the sink's done
  // is called for the simple statements inside a block but not for the block itself.
  void run(int first, int last) {
    const auto& s = schema_.statements;
    for (int pc = first; pc < last;) {
      const Statement& st = s[static_cast<std::size_t>(pc)];
      // Drops the computed values of the statement before; cells that pointed at them must no
      // longer be in use.
      temps_.clear();
      switch (st.op) {
        case Op::for_: {
          // Both bounds are evaluated once, before the first pass, so a body that changes a count
          // does not change the number of passes. With lo above hi the body is skipped. The layout
          // variable is set anew from v on each pass, so a store to it in the body lasts only
          // until the next one.
          const long lo = integer(*st.a), hi = integer(*st.b);
          for (long v = lo; v <= hi; ++v) {
            vars_[static_cast<std::size_t>(st.var)] = v;
            run(pc + 1, st.end);
          }
          pc = st.end + 1;
          continue;
        }
        case Op::if_:
          if (integer(*st.a) != 0) run(pc + 1, st.end);
          pc = st.end + 1;
          continue;
        case Op::optional:
          // The sink decides whether the block is there; the layout itself has no condition for
          // it.
          if (sink_.present(st)) run(pc + 1, st.end);
          pc = st.end + 1;
          continue;
        case Op::let: vars_[static_cast<std::size_t>(st.var)] = integer(*st.a); break;
        // Changes the engine scalar itself, whatever the sink is, so a walk that writes performs
        // this store as well.
        case Op::set: *find_int_scalar(st.word) = static_cast<int>(integer(*st.a)); break;
        case Op::scan: scan(st); break;
        case Op::range: {
          // Both ends belong to the range. A value outside ends the run through range_fault, so
          // later statements can rely on the check.
          const long v = integer(*st.a), lo = integer(*st.b), hi = integer(*st.c);
          if (v < lo || v > hi) range_fault(st, v, lo, hi);
          break;
        }
        case Op::text:
        case Op::label: sink_.text(st); break;
        // Passes the cell and not its value, so that a sink can either print the count or store
        // one into it.
        case Op::count: sink_.count(st, cell_of(*st.a)); break;
        case Op::write: {
          // Such a sink receives each cell as soon as it is resolved, so a value it stores can
          // steer the items after it in the same record, for example a count followed by an array
          // that runs up to that count. Otherwise the cells are gathered first and handed over as
          // one record.
          if (sink_.one_by_one()) {
            sink_.begin(st);
            for (const ValueItem& item : st.items) {
              // Clearing between items is possible here because the sink has already taken the
              // earlier cells. The gathering branch below must not do it, as its cells may still
              // point into temps_.
              temps_.clear();
              if (!item.expr) {
                Cell t;
                t.text = item.text;
                sink_.value(st, t);
                continue;
              }
              each_cell(*item.expr, [&](const Cell& c) { sink_.value(st, c); });
            }
            sink_.end(st);
            break;
          }
          std::vector<Cell> cells;
          for (const ValueItem& item : st.items) {
            if (!item.expr) {
              Cell t;
              t.text = item.text;
              cells.push_back(std::move(t));
              continue;
            }
            // The cells are moved into the list, in order, and stay in use until the write call
            // below.
            each_cell(*item.expr, [&](Cell c) { cells.push_back(std::move(c)); });
          }
          sink_.write(st, cells);
          break;
        }
        case Op::section:
        case Op::end: break;
      }
      sink_.done(st);
      ++pc;
    }
  }

 private:
  long integer(const Expr& e) { return as_int(value(e)); }

  // Evaluates an expression without changing anything. Array elements and text keep their stored
  // kind, so that nint can still see the fraction of a real; the other cases give an integer.
  Value value(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::number: return int_value(e.number);
      case Expr::Kind::variable: return int_value(vars_[static_cast<std::size_t>(e.slot)]);
      case Expr::Kind::int_scalar: return int_value(*e.scalar);
      case Expr::Kind::text_scalar:
      case Expr::Kind::table_array:
      case Expr::Kind::extra_array: return get(cell_of(e));
      case Expr::Kind::call: {
        const Value args[2] = {value(*e.lhs), e.rhs ? value(*e.rhs) : Value{}};
        return int_value(e.function->apply(args));
      }
      case Expr::Kind::binary: {
        // Both sides are evaluated before the operator is looked at, so && and || do not stop
        // early. A test such as n > 0 && a(n) > 0 still looks up a(0) when n is 0 and ends in
        // index_fault; such a guard needs an if block around the access. The operands are
        // truncated to integers, so 2.9 == 2 holds.
        const long l = integer(*e.lhs), r = integer(*e.rhs);
        long v = 0;
        // Restored values steer these sums: one that overflows is no index.
        bool over = false;
        if (e.op == "+") over = __builtin_add_overflow(l, r, &v);
        else if (e.op == "-") over = __builtin_sub_overflow(l, r, &v);
        else if (e.op == "*") over = __builtin_mul_overflow(l, r, &v);
        else if (e.op == "&&") v = l != 0 && r != 0;
        else if (e.op == "||") v = l != 0 || r != 0;
        else if (e.op == ">") v = l > r;
        else if (e.op == "<") v = l < r;
        else if (e.op == ">=") v = l >= r;
        else if (e.op == "<=") v = l <= r;
        else if (e.op == "==") v = l == r;
        else if (e.op == "!=") v = l != r;
        // An overflow yields kNoInteger, which fails the index check that follows, instead of a
        // wrapped number that might look valid.
        return int_value(over ? kNoInteger : v);
      }
    }
    return {};
  }

  // The cell of a single value (array indices without ranges).
  Cell cell_of(const Expr& e) {
    Cell c;
    switch (e.kind) {
      case Expr::Kind::variable:
        c.where = Cell::Where::local;
        // Points at the variable's own slot, so a count stored through the cell is seen by later
        // expressions. vars_ is never resized, which keeps the address good for the whole walk.
        c.local = &vars_[static_cast<std::size_t>(e.slot)];
        return c;
      case Expr::Kind::int_scalar:
        c.where = Cell::Where::scalar;
        c.scalar = e.scalar;
        return c;
      case Expr::Kind::text_scalar:
        c.where = Cell::Where::string;
        c.string = e.text->value;
        c.width = e.text->width;
        return c;
      case Expr::Kind::table_array:
      case Expr::Kind::extra_array: {
        long idx[4] = {0, 0, 0, 0};
        // Only the low end of each argument is used here; items with ranges go through each_cell.
        for (std::size_t d = 0; d < e.args.size(); ++d) idx[d] = integer(*e.args[d].lo);
        return element(e, idx);
      }
      case Expr::Kind::number:
      case Expr::Kind::binary:
      case Expr::Kind::call:
        // A computed value: a cell of its own, for this statement only.
        temps_.push_back(integer(e));
        c.where = Cell::Where::local;
        // The address stays valid while more values are added, because push_back on a deque does
        // not move its elements.
        c.local = &temps_.back();
        return c;
    }
    return c;
  }

  Cell element(const Expr& e, const long* idx) {
    const int rank = static_cast<int>(e.args.size());
    Cell c;
    if (e.kind == Expr::Kind::extra_array) {
      // For the subsystem matrices the row and column extents depend on the third index, so a bad
      // subsystem number is caught before it is used to look up a matrix.
      for (int d = rank; d >= 1; --d)  // later indices first: they choose the extents
        if (idx[d - 1] < 1 || idx[d - 1] > e.extra->extent(d, idx)) index_fault(e.name, idx, rank);
      c.where = Cell::Where::extra;
      c.extra = e.extra;
      for (int d = 0; d < rank; ++d) c.idx[d] = idx[d];
      return c;
    }
    const ArrayBase& a = e.spec->array;
    // Builds the flat offset from the last index down, with the first index fastest. For a(2,3)
    // with extents 3 and 4 it is 0 * 4 + 2 = 2, then 2 * 3 + 1 = 7. An array that is not allocated
    // has extent 0, so each index into it is a fault and data() is never used. describe is the
    // inverse and must keep the same order.
    std::size_t off = 0;
    for (int d = rank - 1; d >= 0; --d) {
      const int ext = a.allocated() ? a.extent(d + 1) : 0;
      if (idx[d] < 1 || idx[d] > ext) index_fault(e.name, idx, rank);
      off = off * static_cast<std::size_t>(ext) + static_cast<std::size_t>(idx[d] - 1);
    }
    c.where = Cell::Where::array;
    c.spec = e.spec;
    c.offset = off;
    return c;
  }

  // A value outside its range, named by the value it was taken from: an
  // element or engine scalar ("e_s7ph::kssph(1) 3 is out of range 1..1
  // (what)"), or the layout's own count ("node count 3 outside 0..2").
  [[noreturn]] void range_fault(const Statement& st, long v, long lo, long hi) {
    const Expr* subject = st.a.get();
    std::string shown = std::to_string(v);
    // Only a call with two array elements as its arguments comes here, as with shorted; the
    // message then gives both elements, both values and the statement's text, without the bounds.
    if (subject->kind == Expr::Kind::call && subject->rhs && subject->lhs->is_array() &&
        subject->rhs->is_array()) {
      // A rule on two stored values: both named.
      const Cell l = cell_of(*subject->lhs), r = cell_of(*subject->rhs);
      sink_.fault(section_, describe(l) + " " + std::to_string(as_int(get(l))) + " and " +
                                describe(r) + " " + std::to_string(as_int(get(r))) + ": " + st.text);
      std::abort();  // a sink's fault ends the run
    }
    // Steps from a one-argument function to its argument, so the message can name the stored value
    // behind the result.
    if (subject->kind == Expr::Kind::call && !subject->rhs) subject = subject->lhs.get();
    const std::string bounds = std::to_string(lo) + ".." + std::to_string(hi);
    const bool named = subject->is_array() || subject->kind == Expr::Kind::int_scalar;
    // Shows the stored value with the function's result behind it: a stored 2.5 checked through
    // nint against 1..2 reads "2.5 (nint 3) is out of range 1..2". The 17 digits keep a real such
    // as 2.4999999999999996 from being shown as 2.5.
    if (named && subject != st.a.get()) {
      // The stored value itself, not the function of it that was compared.
      const Value stored = get(cell_of(*subject));
      std::ostringstream text;
      text.precision(17);
      if (stored.kind == Elem::real) text << stored.r;
      else text << as_int(stored);
      shown = text.str() + " (" + st.a->function->name + " " + shown + ")";
    }
    if (named)
      sink_.fault(section_, describe(cell_of(*subject)) + " " + shown + " is out of range " +
                                bounds + " (" + st.text + ")");
    else
      sink_.fault(section_, st.text + " " + std::to_string(v) + " outside " + bounds);
    std::abort();  // a sink's fault ends the run
  }

  // Takes the indices as evaluated, so the message shows the numbers that failed and not the
  // expressions of the layout.
  [[noreturn]] void index_fault(const std::string& name, const long* idx, int rank) {
    std::string at = name + "(";
    for (int d = 0; d < rank; ++d) at.append(d ? "," : "").append(std::to_string(idx[d]));
    sink_.fault(section_, "index outside its array: " + at + ")");
    std::abort();  // a sink's fault ends the run
  }

  // Every cell of an item, first index fastest over its ranges.
  template <class F>
  void each_cell(const Expr& e, F&& f) {
    // A scalar, a computed value or a single element makes exactly one call to f.
    if (!e.is_array() || !e.has_range()) {
      f(cell_of(e));
      return;
    }
    const int rank = static_cast<int>(e.args.size());
    long lo[4] = {0, 0, 0, 0}, hi[4] = {0, 0, 0, 0}, idx[4] = {0, 0, 0, 0};
    for (int d = 0; d < rank; ++d) {
      const Arg& arg = e.args[static_cast<std::size_t>(d)];
      lo[d] = integer(*arg.lo);
      hi[d] = arg.hi ? integer(*arg.hi) : lo[d];
      // One empty range makes the whole item empty, as with a count of 0: no cell is made and no
      // index is checked, so the array need not be allocated.
      if (hi[d] < lo[d]) return;
      idx[d] = lo[d];
    }
    for (;;) {
      f(element(e, idx));
      int d = 0;
      // Counts up like an odometer: an index that passes its high end goes back to its low end and
      // carries into the next. For a(1:2,3:4) the order is (1,3), (2,3), (1,4), (2,4); the carry
      // out of the last index then ends the loop. This order decides where each value stands in
      // the record.
      while (d < rank && ++idx[d] > hi[d]) {
        idx[d] = lo[d];
        ++d;
      }
      if (d == rank) return;
    }
  }

  // Looks for the first row from lo to hi whose condition is not 0 and leaves its number in the
  // variable. v is a reference to the variable's slot, so the condition sees the row being tried.
  // If no row fits, or lo is above hi, the scan is reported as a fault.
  void scan(const Statement& st) {
    const long lo = integer(*st.a), hi = integer(*st.b);
    long& v = vars_[static_cast<std::size_t>(st.var)];
    for (v = lo; v <= hi; ++v)
      if (integer(*st.c) != 0) return;
    sink_.fault(section_, "no row " + std::to_string(lo) + ".." + std::to_string(hi) +
                              " found for the scan at line " + std::to_string(st.line) +
                              " of the snapshot layout");
  }

  const Schema& schema_;
  const Statement& section_;
  Sink& sink_;
  std::vector<long> vars_;
  // A deque and not a vector, since cells hold pointers to its elements while further ones are
  // added.
  std::deque<long> temps_;  // computed values of the present statement
};

// Writes each statement in its record form.
// The stream is checked after every statement.
class WriteSink final : public Sink {
 public:
  WriteSink(std::ostream& out, const Statement& section) : out_(out), section_(section) {}

  // A text statement goes out exactly as the layout spells it; a label is laid out as a
  // free-format record.
  void text(const Statement& st) override {
    if (st.op == Op::text)
      out_ << st.text << '\n';
    else
      out_ << fmt::free_record(st.text) << '\n';
  }

  void count(const Statement& st, const Cell& value) override {
    fmt::Items items;
    // The value comes first in the record and its label second. The NaN check stands before any
    // output, so a refused value leaves no partial record behind.
    const Value v = get(value);
    if (is_nan(v)) not_a_number(value);
    push_natural(items, v);
    items.emplace_back(st.text);
    out_ << fmt::free_items(items) << '\n';
  }

  void write(const Statement& st, const std::vector<Cell>& cells) override {
    fmt::Items items;
    for (const Cell& c : cells) {
      if (c.where == Cell::Where::text) {
        items.emplace_back(c.text);
        continue;
      }
      // Values are read here, when the record is put together, and each is checked before the
      // record is formatted; literal text has been passed on above without conversion.
      const Value v = get(c);
      if (is_nan(v)) not_a_number(c);
      push(items, st.form, v);
    }
    // Must come before the format lookup below, which has only an empty string for this form.
    if (st.form == Form::free) {
      out_ << fmt::free_items(items) << '\n';
      return;
    }
    const std::string_view format = st.form == Form::explicit_format ? std::string_view(st.text)
                                                                     : form_format(st.form);
    fmt::write_items(out_, format, items);
  }

  void done(const Statement&) override {
    // Output errors are looked for here and not after each line, so a failure is reported with the
    // name and routine of the section that was being written.
    if (!out_) write_failed(section_.text, section_.routine);
  }

  void fault(const Statement& section, const std::string& detail) override {
    write_failed(section.text, section.routine, detail);
  }

 private:
  // A complex value counts as NaN if either of its parts is.
  static bool is_nan(const Value& v) {
    return (v.kind == Elem::real && std::isnan(v.r)) ||
           (v.kind == Elem::complex && (std::isnan(v.c.real()) || std::isnan(v.c.imag())));
  }

  // A NaN could not be read back as the value it stands for: the snapshot is
  // given up and the earlier one of its name kept. Infinities are written.
  [[noreturn]] static void not_a_number(const Cell& c) {
    write_failed("Error occurred while writing snap file", "WRITESNP",
                 describe(c) + " is not a number (NaN): the snapshot is not written");
  }

  // Lets the value's own kind choose the item; a complex value becomes two items, the real part
  // first.
  static void push_natural(fmt::Items& items, const Value& v) {
    switch (v.kind) {
      case Elem::integer: items.emplace_back(static_cast<long long>(v.i)); break;
      case Elem::real: items.emplace_back(v.r); break;
      case Elem::logical: items.emplace_back(v.l); break;
      case Elem::text: items.emplace_back(v.s); break;
      case Elem::complex:
        items.emplace_back(v.c.real());
        items.emplace_back(v.c.imag());
        break;
    }
  }

  static double real_of(const Value& v) {
    switch (v.kind) {
      case Elem::real: return v.r;
      case Elem::complex: return v.c.real();
      default: return static_cast<double>(as_int(v));
    }
  }

  // Here the record's form chooses the item and the value is converted to it, so an integer in a
  // real record goes out as a real. For the free and explicit forms the value keeps its own kind.
  static void push(fmt::Items& items, Form form, const Value& v) {
    switch (form) {
      case Form::header_reals:
      case Form::real:
      case Form::mfdtd_real: items.push_back(fmt::signed_real(real_of(v))); break;
      case Form::integer: items.emplace_back(static_cast<long long>(as_int(v))); break;
      case Form::logical: items.emplace_back(v.kind == Elem::logical ? v.l : as_int(v) != 0); break;
      // Reduced to 0 or 1, so that any nonzero value fits the single digit of the I1 field.
      case Form::sparsity: items.emplace_back(static_cast<long long>(as_int(v) != 0 ? 1 : 0)); break;
      case Form::complex: {
        // A real or integer value gets a zero imaginary part, because the complex format takes two
        // numbers for each value.
        const std::complex<double> c = v.kind == Elem::complex ? v.c : real_of(v);
        items.push_back(fmt::signed_real(c.real()));
        items.push_back(fmt::signed_real(c.imag()));
        break;
      }
      case Form::name: items.emplace_back(v.s); break;
      // Trailing blanks are dropped because the plain A format is as wide as its text, and the
      // stored strings are padded.
      case Form::text_line: items.emplace_back(kv::rtrim(v.s)); break;
      case Form::free:
      case Form::explicit_format: push_natural(items, v); break;
    }
  }

  std::ostream& out_;
  const Statement& section_;
};

// Returns the section statement and puts its index in k, from which the callers start at k + 1. An
// unknown name throws, since it means a mistake in the layout or the call and not in the
// snapshot's data.
const Statement& section_of(const Schema& schema, std::string_view name, int& k) {
  k = schema.find_section(name);
  if (k < 0) throw std::invalid_argument("snapshot schema: no section " + std::string(name));
  return schema.statements[static_cast<std::size_t>(k)];
}

}  // namespace

void walk_section(const Schema& schema, std::string_view name, Sink& sink) {
  int k = 0;
  const Statement& section = section_of(schema, name, k);
  // Runs from the statement after the section heading up to its closing statement, neither of
  // which is executed.
  Walker(schema, section, sink).run(k + 1, section.end);
}

void write_section(const Schema& schema, std::string_view name, std::ostream& out) {
  int k = 0;
  const Statement& section = section_of(schema, name, k);
  WriteSink sink(out, section);
  // The walk reads engine state as it goes, so that state must not change until the section is
  // finished. A fault or an output error does not return here but goes to write_failed.
  Walker(schema, section, sink).run(k + 1, section.end);
}

}  // namespace kv::snap
