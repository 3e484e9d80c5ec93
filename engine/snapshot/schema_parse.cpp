// The parser of the snapshot layout: its statement language (schema.h) into
// statements and expressions.
#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "runctl/array_table.h"
#include "snapshot/schema.h"
#include "snapshot/schema_names.h"

namespace kv::snap {

namespace {

// One lexical unit of a schema line. A number fills only n and leaves s empty; a word, text or
// operator fills only s, a text without its quotes. The default kind, end, doubles as the mark
// that the line is used up, so the parser needs no separate end test.
struct Token {
  enum class Kind { word, number, text, op, end } kind = Kind::end;
  std::string s;
  long n = 0;
};

// Splits one line into tokens with a single token of lookahead: tok_ is already read while the
// parser decides what to do with it. A malformed token is therefore reported when the token before
// it is taken, or by the constructor when it is the first on the line.
class Lexer {
 public:
  // The body reads the first token, which may fault; the message needs line_, so the members must
  // be set before advance() runs.
  Lexer(std::string_view line, int line_no) : s_(line), line_(line_no) { advance(); }
  const Token& peek() const { return tok_; }
  // Copies the token before advancing, because advance() overwrites tok_.
  Token take() {
    Token t = tok_;
    advance();
    return t;
  }
  // Ends the whole parse by an exception that carries the line number. Being noreturn, it lets
  // callers such as atom() finish on a fault without returning a value.
  [[noreturn]] void fault(const std::string& what) const {
    throw std::invalid_argument("snapshot schema line " + std::to_string(line_) + ": " + what);
  }
  bool at_end() const { return tok_.kind == Token::Kind::end; }
  // Consumes the token only on a match, so callers can try one operator after another and leave a
  // foreign token for the next rule. The kind test keeps a quoted text whose content happens to be
  // "+" from passing as an operator.
  bool take_op(std::string_view op) {
    if (tok_.kind == Token::Kind::op && tok_.s == op) {
      advance();
      return true;
    }
    return false;
  }
  void expect_op(std::string_view op) {
    if (!take_op(op)) fault("expected " + std::string(op));
  }

 private:
  // Reads the next token into tok_, choosing its kind by the first character that is not a space.
  // Two-character operators are tried before single characters, and whatever fits no rule is a
  // fault, a lone "=" or "." among them.
  void advance() {
    while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
    // The reset serves two ends: at the end of the line the kind stays end, and a number starts
    // adding up from n = 0.
    tok_ = Token{};
    if (p_ >= s_.size()) return;
    const char c = s_[p_];
    if (c == '"') {
      // A text runs to the very next quote on the same line. There is no escape, so a schema text
      // cannot contain a double quote; single quotes, as in the explicit formats, pass through
      // unchanged.
      const std::size_t q = s_.find('"', p_ + 1);
      if (q == std::string_view::npos) fault("unterminated text");
      tok_.kind = Token::Kind::text;
      tok_.s = std::string(s_.substr(p_ + 1, q - p_ - 1));
      p_ = q + 1;
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      tok_.kind = Token::Kind::number;
      // Only digits are taken, so 1..23 splits into 1, the operator .. and 23 instead of being
      // read as a decimal. The digits build up from the left: for 23, n goes 0, 2, 2 * 10 + 3. A
      // sign is never part of the number; atom() deals with it.
      while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_])))
        tok_.n = tok_.n * 10 + (s_[p_++] - '0');
      return;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      tok_.kind = Token::Kind::word;
      std::size_t q = p_;
      // A colon belongs to the word only beside another colon: in e_s0::vdc the first is accepted
      // for the one after it, the second for the one before it. The qualified name thus arrives as
      // one token, which atom() recognises by its "::". In a:b the word stops at a, and the single
      // colon then faults.
      while (q < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[q])) || s_[q] == '_' ||
                               (s_[q] == ':' && q + 1 < s_.size() && s_[q + 1] == ':') ||
                               (s_[q] == ':' && q > 0 && s_[q - 1] == ':')))
        ++q;
      tok_.s = std::string(s_.substr(p_, q - p_));
      p_ = q;
      return;
    }
    // These must be tried before the single characters, or >= would come out as > and the
    // remaining = would be an unexpected character. Near the end of the line substr yields just
    // one character, which matches none of them.
    static const char* const two[] = {"..", ">=", "<=", "==", "!=", "&&", "||"};
    for (const char* t : two)
      if (s_.substr(p_, 2) == t) {
        tok_.kind = Token::Kind::op;
        tok_.s = t;
        p_ += 2;
        return;
      }
    if (std::string_view("()+-*<>,").find(c) != std::string_view::npos) {
      tok_.kind = Token::Kind::op;
      tok_.s = std::string(1, c);
      ++p_;
      return;
    }
    fault(std::string("unexpected character ") + c);
  }

  // A view into the schema text, not a copy; the lexer is only good while that text exists. Tokens
  // hold their own strings and may outlive it.
  std::string_view s_;
  std::size_t p_ = 0;
  int line_;
  Token tok_;
};

// A recursive descent parser with one method per level of precedence, from || (loosest) through
// &&, comparisons, + and - and * down to atom(). Each method returns at the first token it cannot
// use, which is what allows several expressions to stand side by side in a statement without
// separators.
class Parser {
 public:
  explicit Parser(Schema& schema) : schema_(schema) {}

  // Gives the slot of a local variable, adding the name on first sight. One table serves the whole
  // schema, so the same name in two sections shares a slot, and in "let nb nb + 1" the target and
  // the operand are the same variable. Slots are positions in schema_.variables, so entries must
  // not be reordered or removed.
  int slot(const std::string& name) {
    for (std::size_t k = 0; k < schema_.variables.size(); ++k)
      if (schema_.variables[k] == name) return static_cast<int>(k);
    schema_.variables.push_back(name);
    return static_cast<int>(schema_.variables.size() - 1);
  }

  // Entry point for a complete expression, also used for parenthesised parts, indices and function
  // arguments. It stops where an expression can go no further: "r + 1 ndde::nd(58)" yields r + 1
  // and leaves the lexer at ndde::nd for the next call.
  std::shared_ptr<Expr> expr(Lexer& lx) {
    auto left = conjunction(lx);
    while (lx.take_op("||")) left = binary("||", left, conjunction(lx));
    return left;
  }

  // Reads one array index. With 1..n both lo and hi are set; with a plain j, hi stays null, and
  // that null is what has_range() tests. Both ends are full expressions, since .. is not an
  // operator that expr() would consume.
  Arg arg(Lexer& lx) {
    Arg a;
    a.lo = expr(lx);
    if (lx.take_op("..")) a.hi = expr(lx);
    return a;
  }

 private:
  // Builds an operator node that takes over both operands; the operator is kept as its text.
  static std::shared_ptr<Expr> binary(const std::string& op, std::shared_ptr<Expr> l,
                                      std::shared_ptr<Expr> r) {
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Kind::binary;
    e->op = op;
    e->lhs = std::move(l);
    e->rhs = std::move(r);
    return e;
  }

  std::shared_ptr<Expr> conjunction(Lexer& lx) {
    auto left = comparison(lx);
    while (lx.take_op("&&")) left = binary("&&", left, comparison(lx));
    return left;
  }

  // Takes at most one comparison, so a < b < c is not chained: the second < is left over and no
  // caller accepts it, which ends in a fault. Parentheses are needed to compare the result of a
  // comparison. The order of the list does not matter, as the lexer has already made >= a single
  // token.
  std::shared_ptr<Expr> comparison(Lexer& lx) {
    auto left = sum(lx);
    static const char* const cmp[] = {">=", "<=", "==", "!=", ">", "<"};
    for (const char* op : cmp)
      if (lx.take_op(op)) return binary(op, left, sum(lx));
    return left;
  }

  // Groups from the left, so ndde::nd(63) - 3 * e - 1 is (nd(63) - 3 * e) - 1. A minus after a
  // finished operand is read here as subtraction, whatever the spacing: "0 -1" is one expression
  // with value -1, not two. That is why a negative bound written after another expression needs
  // its parentheses.
  std::shared_ptr<Expr> sum(Lexer& lx) {
    auto left = term(lx);
    for (;;) {
      if (lx.take_op("+"))
        left = binary("+", left, term(lx));
      else if (lx.take_op("-"))
        left = binary("-", left, term(lx));
      else
        return left;
    }
  }

  std::shared_ptr<Expr> term(Lexer& lx) {
    auto left = atom(lx);
    while (lx.take_op("*")) left = binary("*", left, atom(lx));
    return left;
  }

  // Reads a parenthesised expression, a negation, a number or a name. A name without "::" is a
  // function call or a local variable; a name with it belongs to the engine and must be found in
  // one of the lookup tables, so a misspelt engine name faults while parsing and not during a
  // walk.
  std::shared_ptr<Expr> atom(Lexer& lx) {
    auto e = std::make_shared<Expr>();
    if (lx.take_op("(")) {
      e = expr(lx);
      lx.expect_op(")");
      return e;
    }
    // Negation becomes 0 - x, using the fresh node, whose defaults are kind number and value 0.
    // Because the operand is an atom, the minus binds tighter than *: -a * b is (0 - a) * b.
    if (lx.take_op("-")) return binary("-", e, atom(lx));  // e is the number 0
    const Token t = lx.take();
    if (t.kind == Token::Kind::number) {
      e->kind = Expr::Kind::number;
      e->number = t.n;
      return e;
    }
    if (t.kind != Token::Kind::word) lx.fault("expected a value");
    e->name = t.s;
    if (t.s.find("::") == std::string::npos) {
      // The parenthesis is consumed only when the name is a known function. After a plain variable
      // it stays unread, so "n (-1)" is two expressions, the variable n and the value -1. A
      // function name without a parenthesis is taken as a variable.
      if (const Function* f = find_function(t.s); f != nullptr && lx.take_op("(")) {
        e->kind = Expr::Kind::call;
        e->function = f;
        e->lhs = expr(lx);
        // Any arity other than 2 is read as a single argument, and rhs then stays null.
        if (f->arity == 2) {
          lx.expect_op(",");
          e->rhs = expr(lx);
        }
        lx.expect_op(")");
        return e;
      }
      e->kind = Expr::Kind::variable;
      e->slot = slot(t.s);
      return e;
    }
    // After an engine name an opening parenthesis starts an index list, even across a space. An
    // engine scalar can therefore not be followed directly by a parenthesised expression: the name
    // would be looked up as an array.
    if (lx.take_op("(")) {
      // The engine array table is asked first, so it wins if a name is also known as an extra
      // array. Just one of spec and extra ends up set, and the rank below is taken from that one.
      if ((e->spec = find_array(t.s)) != nullptr)
        e->kind = Expr::Kind::table_array;
      else if ((e->extra = find_extra(t.s)) != nullptr)
        e->kind = Expr::Kind::extra_array;
      else
        lx.fault("unknown array " + t.s);
      do e->args.push_back(arg(lx));
      while (lx.take_op(","));
      lx.expect_op(")");
      // An index range counts as one index: e_s0::vdc(1..n,i) has two and needs an array of rank
      // 2. Checking here means a table array or extra array node in a parsed schema has as many
      // args as its array has dimensions.
      const int rank = e->spec ? e->spec->rank() : e->extra->rank;
      if (static_cast<int>(e->args.size()) != rank) lx.fault("wrong number of indices for " + t.s);
      return e;
    }
    // Without a parenthesis the name must be a scalar, integer or text; an array name on its own
    // ends in the unknown name fault unless a scalar bears it too.
    if ((e->scalar = find_int_scalar(t.s)) != nullptr) {
      e->kind = Expr::Kind::int_scalar;
      return e;
    }
    if ((e->text = find_text_scalar(t.s)) != nullptr) {
      e->kind = Expr::Kind::text_scalar;
      return e;
    }
    lx.fault("unknown name " + t.s);
  }

  // The schema being built. The parser only adds variable names to it; statements are appended by
  // parse_schema, which must keep the schema alive as long as the parser.
  Schema& schema_;
};

// Looks up a record form and writes form only on a match, so the caller's default survives a miss.
// Neither fmt nor inf is in the table: fmt needs a format text first, and inf must be followed by
// one of these words, which makes "inf fmt" a fault.
bool form_word(const std::string& w, Form& form) {
  static const std::pair<const char*, Form> words[] = {
      {"hreal", Form::header_reals}, {"real", Form::real},     {"int", Form::integer},
      {"log", Form::logical},        {"cplx", Form::complex},  {"name", Form::name},
      {"mreal", Form::mfdtd_real},   {"spars", Form::sparsity}, {"atext", Form::text_line},
      {"free", Form::free},
  };
  for (const auto& [word, f] : words)
    if (w == word) {
      form = f;
      return true;
    }
  return false;
}

}  // namespace

// Searches in file order and returns the first match, so a second section of the same name would
// not be reached through it.
int Schema::find_section(std::string_view name) const {
  for (std::size_t k = 0; k < statements.size(); ++k)
    if (statements[k].op == Op::section && statements[k].word == name) return static_cast<int>(k);
  return -1;
}

// Parses line by line, one statement per line, into a flat list. Nesting is kept only as indices:
// each opening statement gets the position of its end, so a walker can skip or repeat a block
// without a tree. A first fault ends the parse by exception and no partial schema is returned.
Schema parse_schema(std::string_view text) {
  Schema schema;
  Parser parser(schema);
  // Holds statement indices, innermost block last, so that each end closes the block opened most
  // recently. Indices are used because the statement vector may move its elements as it grows.
  std::vector<int> open;  // for/if awaiting their end
  int section = -1;
  int line_no = 0;
  std::size_t pos = 0;
  // With <= a last line without a newline is still read, and an empty text makes one pass. A text
  // that ends in a newline gives one extra empty line, skipped below; pos is then size + 1 and the
  // loop stops.
  while (pos <= text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++line_no;
    Lexer lx(line, line_no);
    if (lx.at_end()) continue;
    const Token head = lx.take();
    if (head.kind != Token::Kind::word) lx.fault("statement word expected");
    Statement st;
    st.line = line_no;
    const std::string& w = head.s;
    auto word = [&] {
      const Token t = lx.take();
      if (t.kind != Token::Kind::word) lx.fault("name expected");
      return t.s;
    };
    auto quoted = [&] {
      const Token t = lx.take();
      if (t.kind != Token::Kind::text) lx.fault("quoted text expected");
      return t.s;
    };
    if (w == "section") {
      // Every block must close within its own section. Otherwise a walk over one section could
      // follow an end index into the next.
      if (!open.empty()) lx.fault("section inside a block");
      st.op = Op::section;
      st.word = word();
      st.routine = word();
      st.text = quoted();
      // A section has no end statement of its own; it stops where the next one starts. With
      // sections at 0 and 6, the first gets end = 6 and its body is statements 1 to 5. Unlike a
      // block's end, this index does not point at an end statement.
      if (section >= 0) schema.statements[static_cast<std::size_t>(section)].end =
          static_cast<int>(schema.statements.size());
      section = static_cast<int>(schema.statements.size());
    } else if (w == "for") {
      st.op = Op::for_;
      st.word = word();
      st.var = parser.slot(st.word);
      st.a = parser.expr(lx);
      st.b = parser.expr(lx);
    } else if (w == "if") {
      st.op = Op::if_;
      st.a = parser.expr(lx);
    } else if (w == "optional") {
      st.op = Op::optional;
      st.text = quoted();
    } else if (w == "end") {
      if (open.empty()) lx.fault("end without for, if or optional");
      st.op = Op::end;
      // The current size is the index this end statement will have once it is appended below. With
      // a for at 5, an if at 6 and one statement at 7, the first end lands at 8 and closes the if,
      // and the second lands at 9 and closes the for.
      schema.statements[static_cast<std::size_t>(open.back())].end =
          static_cast<int>(schema.statements.size());
      open.pop_back();
    } else if (w == "let") {
      st.op = Op::let;
      st.word = word();
      st.var = parser.slot(st.word);
      st.a = parser.expr(lx);
    } else if (w == "set") {
      st.op = Op::set;
      st.word = word();
      // Only the name is stored, so it is looked up here just to report an unknown scalar while
      // parsing.
      if (find_int_scalar(st.word) == nullptr) lx.fault("unknown scalar " + st.word);
      st.a = parser.expr(lx);
    } else if (w == "scan") {
      st.op = Op::scan;
      st.word = word();
      st.var = parser.slot(st.word);
      // Three expressions in a row, told apart by where each one stops. In "scan r r + 1
      // ndde::nd(58) e_s7::linemodel(r,4) == 2" the first r is the variable, then a is r + 1, b is
      // ndde::nd(58) and c is the comparison.
      st.a = parser.expr(lx);
      st.b = parser.expr(lx);
      st.c = parser.expr(lx);
    } else if (w == "range") {
      st.op = Op::range;
      // Here a is the value under test and b and c are its bounds, unlike for and scan, where the
      // bounds begin at a. "range n 0 ndde::nd(1)" gives a = n, b = 0, c = ndde::nd(1).
      st.a = parser.expr(lx);
      st.b = parser.expr(lx);
      st.c = parser.expr(lx);
      st.text = quoted();
    } else if (w == "text" || w == "label") {
      st.op = w == "text" ? Op::text : Op::label;
      st.text = quoted();
    } else if (w == "count") {
      st.op = Op::count;
      st.a = parser.expr(lx);
      st.text = quoted();
    } else if (w == "fmt") {
      st.op = Op::write;
      st.form = Form::explicit_format;
      st.text = quoted();
    } else if (form_word(w, st.form)) {
      // The condition itself stores the form in st.form, so only the operation is left to set.
      st.op = Op::write;
    } else if (w == "inf") {
      st.op = Op::write;
      st.infinite = true;
      if (!form_word(word(), st.form)) lx.fault("record form expected after inf");
    } else {
      lx.fault("unknown statement " + w);
    }
    if (st.op == Op::write) {
      // Items follow each other without commas up to the end of the line. A quoted text leaves
      // expr null, which is how it is later told from a value: free "!STOL:" ndde::e_ndim(23)
      // becomes a text item and an array item.
      while (!lx.at_end()) {
        ValueItem item;
        if (lx.peek().kind == Token::Kind::text)
          item.text = lx.take().s;
        else
          item.expr = parser.expr(lx);
        st.items.push_back(std::move(item));
      }
    }
    // Catches leftovers of the statements that take a fixed number of parts; a write has already
    // used up its line.
    if (!lx.at_end()) lx.fault("unexpected words at the end");
    // A section has set its own index by now, so it is exempt by its kind; anything else before
    // the first section has nothing to belong to.
    if (st.op != Op::section && section < 0) lx.fault("statement outside a section");
    // Must run before the push below: the size is still the index this statement is about to take.
    if (st.op == Op::for_ || st.op == Op::if_ || st.op == Op::optional)
      open.push_back(static_cast<int>(schema.statements.size()));
    schema.statements.push_back(std::move(st));
  }
  // Found only after the last line, so the message names no line; the open block may lie anywhere
  // in the last section.
  if (!open.empty()) throw std::invalid_argument("snapshot schema: a for, if or optional without end");
  // The last section has no successor to close it, so it ends one past the last statement. A text
  // without sections leaves section at -1 and is skipped here.
  if (section >= 0)
    schema.statements[static_cast<std::size_t>(section)].end =
        static_cast<int>(schema.statements.size());
  return schema;
}

const Schema& snapshot_schema() {
  // A function-local static is initialised on the first call, and concurrent first callers wait
  // for it. Should the parse throw, the initialisation does not count as done and the next call
  // parses again.
  static const Schema schema = parse_schema(snapshot_schema_text());
  return schema;
}

}  // namespace kv::snap
