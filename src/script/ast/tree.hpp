// The syntax tree of a KorvaneScript program: plain owned data. Seven expression kinds
// and eight statement kinds, each listed once (expr_kinds.inc, stmt_kinds.inc); every
// other construct arrives as a call of a reserved name. Copying a tree copies it deeply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace korvane::script::ast {

struct Expr;

// Releases the expression tree `root` owns with a loop instead of a recursion (tree.cpp):
// a tree as deep as the builders allow must not exhaust a small stack on its way out.
void release_tree(std::unique_ptr<Expr>& root) noexcept;

// An owned pointer with value semantics: a copy copies the pointee.
template <class T>
class Box {
 public:
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit like the value
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) {
      std::unique_ptr<T> copy = std::make_unique<T>(*other.ptr_);
      drop();
      ptr_ = std::move(copy);
    }
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      drop();
      ptr_ = std::move(other.ptr_);
    }
    return *this;
  }
  ~Box() { drop(); }

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  // Only a moved-from box is empty.
  bool empty() const noexcept { return ptr_ == nullptr; }

 private:
  void drop() noexcept {
    if constexpr (std::is_same_v<T, Expr>) {
      release_tree(ptr_);
    } else {
      ptr_.reset();
    }
  }

  std::unique_ptr<T> ptr_;  // never null, except in a moved-from box
};

namespace detail {
// std::variant of the listed types; the list ends in `void` (the kind lists leave a
// trailing comma).
template <class Done, class... Rest>
struct VariantOf;
template <class... Done>
struct VariantOf<std::tuple<Done...>, void> {
  using type = std::variant<Done...>;
};
template <class... Done, class Next, class... Rest>
struct VariantOf<std::tuple<Done...>, Next, Rest...> : VariantOf<std::tuple<Done..., Next>, Rest...> {};

// A node of one of the kinds of a list: the variant and its kind number.
template <class Kind, class Variant>
struct Tagged {
  Variant node;

  Kind kind() const { return static_cast<Kind>(node.index()); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(node); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&node); }
  template <class T>
  T* get_if() { return std::get_if<T>(&node); }
};
}  // namespace detail

// ---- Expressions --------------------------------------------------------------------

struct KeywordArg;

// The operator of a BinaryOp: name, the text it is written with.
#define KORVANE_BIN_OPS(X) \
  X(Add, "+")              \
  X(Sub, "-")              \
  X(Mul, "*")              \
  X(Div, "/")              \
  X(Pow, "^")              \
  X(Convert, "=>")         \
  X(Range, "..")

enum class BinOp : std::uint8_t {
#define KORVANE_BIN_OP_ENUM(name, text) name,
  KORVANE_BIN_OPS(KORVANE_BIN_OP_ENUM)
#undef KORVANE_BIN_OP_ENUM
};

std::string_view bin_op_text(BinOp op);

// A number with an optional uncertainty and unit. With `sigma_bound`, `uncertainty`
// is a multiple of sigma (1 when absent) rather than an absolute amount.
struct QuantityLiteral {
  double value = 0.0;
  std::optional<double> uncertainty;        // the plus side when two are written
  std::optional<double> minus_uncertainty;  // the minus side, only when two are written
  std::optional<std::string> unit;          // registered unit text as written, trimmed
  bool sigma_bound = false;
};

// A name; also the raw text of a conversion target, a format string, a vector
// literal's unit, and a raw block statement.
struct Identifier {
  std::string name;
};

struct StringLit {
  std::string text;  // between the quotes, no escapes processed
};

struct BoolLit {
  bool value = false;
};

struct BinaryOp {
  BinOp op;
  Box<Expr> left;
  Box<Expr> right;
  // A leading minus as written (`-x`): the product of the literal -1 and the operand,
  // which the interpreter takes as a negation (a quantity keeps its own unit). A
  // product written out (`-1 * x`) is not one.
  bool negation = false;
  // A value in parentheses or a vector literal before a unit as written (`(x) degC`,
  // `[20, 22] degC`): the product of the value and the unit's name, which the interpreter
  // takes, for a unit with an offset, as the value read as a number of that unit (a
  // temperature, not a product), a vector's elements each on their own.
  bool group_before_unit = false;
};

// A call; conditionals, logic, comparisons, where-bindings, formats, vectors and
// method calls are calls of reserved names (`reserved` below).
struct Call {
  std::string name;
  std::vector<Expr> args;                            // positional, in order
  std::vector<KeywordArg> kwargs;  // in source order, duplicates kept
};

struct ForExpr {
  std::string variable;
  Box<Expr> iterable;
  Box<Expr> body;
};

enum class ExprKind : std::uint8_t {
#define KORVANE_EXPR_KIND(name) name,
#include "script/ast/expr_kinds.inc"
#undef KORVANE_EXPR_KIND
};

using ExprVariant = detail::VariantOf<std::tuple<>,
#define KORVANE_EXPR_KIND(name) name,
#include "script/ast/expr_kinds.inc"
#undef KORVANE_EXPR_KIND
                                      void>::type;

struct Expr : detail::Tagged<ExprKind, ExprVariant> {};

// A keyword argument of a call, `name=value`.
struct KeywordArg {
  std::string name;
  Expr value;
};

std::string_view expr_kind_name(ExprKind kind);

// ---- Statements ---------------------------------------------------------------------

struct Statement;

struct DecoratorNode {
  std::string name;  // without the "@"
  std::vector<Expr> args;
};

struct FunctionDefNode {
  std::string name;
  std::vector<std::string> params;
  std::vector<std::optional<std::string>> param_units;  // trimmed; same length as params
  std::vector<Statement> body;
  std::vector<std::size_t> body_lines;                  // 1-based; same length as body
  std::vector<DecoratorNode> decorators;                // in source order, @range lowered
  std::optional<std::string> doc;                       // the /// lines joined with "\n"
};

struct ImportSymbol {
  std::string name;
  std::optional<std::string> alias;
};

// What an import brings in: every exported name, the listed names, or the whole module
// under one name.
struct ImportAll {};
struct ImportSymbols {
  std::vector<ImportSymbol> symbols;
};
struct ImportAlias {
  std::string name;
};
using ImportSpecifier = std::variant<ImportAll, ImportSymbols, ImportAlias>;

struct ExportNode {
  std::string name;
  std::string alias;  // equal to name when none was written
};

struct Import {
  std::string path;  // the module name, or the quoted path without its quotes
  ImportSpecifier specifier;
};

struct Export {
  ExportNode node;
};

struct FunctionDef {
  FunctionDefNode node;
};

struct Assignment {
  std::string name;
  std::vector<DecoratorNode> decorators;
  Expr value;
};

// An expression statement; a raw block is an Identifier holding the whole block.
struct Expression {
  Expr expr;
};

struct Return {
  Expr value;
};

// `if condition then return value`
struct GuardIf {
  Expr condition;
  Expr value;
};

struct While {
  Expr condition;
  std::vector<Statement> body;
  std::vector<std::size_t> body_lines;  // 1-based; same length as body
};

enum class StmtKind : std::uint8_t {
#define KORVANE_STMT_KIND(name) name,
#include "script/ast/stmt_kinds.inc"
#undef KORVANE_STMT_KIND
};

using StmtVariant = detail::VariantOf<std::tuple<>,
#define KORVANE_STMT_KIND(name) name,
#include "script/ast/stmt_kinds.inc"
#undef KORVANE_STMT_KIND
                                      void>::type;

struct Statement : detail::Tagged<StmtKind, StmtVariant> {};

std::string_view stmt_kind_name(StmtKind kind);

// A parsed script: its statements and the 1-based line on which each starts.
struct Program {
  std::vector<Statement> statements;
  std::vector<std::size_t> lines;
};

// The names of the calls the builders make for constructs without a node kind of their
// own (a comparison is "op_" followed by its operator, "op_<" for instance; a method
// call is a call of the method with the receiver first).
namespace reserved {
inline constexpr std::string_view if_then_else = "if_then_else";  // condition, then, else
inline constexpr std::string_view ternary = "ternary";            // condition, then, else
inline constexpr std::string_view let = "let";                    // Identifier, value, body
inline constexpr std::string_view op_or = "op_or";
inline constexpr std::string_view op_and = "op_and";
inline constexpr std::string_view op_not = "op_not";
inline constexpr std::string_view format = "format";              // value, Identifier spec
inline constexpr std::string_view vector = "vector";              // the elements
}  // namespace reserved

// ---- Making nodes ---------------------------------------------------------------------

// The plain number `value`: no uncertainty, no unit.
Expr number(double value);
Expr identifier(std::string name);
Expr binary(BinOp op, Expr left, Expr right);
// A leading minus on `operand`: Mul(-1, operand) marked as a negation.
Expr negation(Expr operand);
Expr call(std::string name, std::vector<Expr> args);

}  // namespace korvane::script::ast
