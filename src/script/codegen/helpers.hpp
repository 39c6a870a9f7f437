// The pieces every code generator shares: the failure form of code generation, the
// split of an interpolated string, the recognition of comparisons, statement-level
// assertions and expressions that always give a Bool, the range refusal, the quoted
// string form of texts and the snake_case to camelCase conversion.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/error.hpp"  // KORVANE_TRY, KORVANE_CHECK
#include "script/ast/tree.hpp"

namespace korvane::script::codegen {

// Code generation fails with a plain message; the first failure ends the transpilation.
template <class T>
using Generated = std::expected<T, std::string>;

inline std::unexpected<std::string> refuse(std::string message) { return std::unexpected(std::move(message)); }

// Sets and maps of script names, looked up by string_view without a copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;
template <class Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

// ---- Built-ins ----------------------------------------------------------------------

// One built-in call a target writes: the script's name, the number of arguments, and the
// code (an fmt format string: {0}, {1}, ... the arguments' codes; for `kAnyArity`, {0}
// all of them separated by ", ").
struct BuiltinRow {
  static constexpr std::size_t kAnyArity = static_cast<std::size_t>(-1);
  std::string_view name;
  std::size_t arity;
  std::string_view code;
};

// The row of `name` for `arity` arguments, or null.
const BuiltinRow* find_builtin(std::span<const BuiltinRow> rows, std::string_view name, std::size_t arity);

// Whether some row is named `name`.
bool names_builtin(std::span<const BuiltinRow> rows, std::string_view name);

// ---- Interpolated strings -----------------------------------------------------------

struct Literal {
  std::string text;
};
struct Embedded {
  ast::Expr expr;
};
using StrPart = std::variant<Literal, Embedded>;

// The pieces of a string literal's text: a placeholder whose trimmed code parses and
// starts with an expression statement is Embedded (further statements dropped); any
// other placeholder stays literal as "{code}". Never empty.
std::vector<StrPart> split_interpolated(std::string_view text);

// ---- Comparisons, assertions, Bools -------------------------------------------------

struct Comparison {
  std::string_view op;  // ">", "<", ">=", "<=", "==", "!="
  const ast::Expr* left;
  const ast::Expr* right;
};

// A call of one of the comparison names ("op_>" or "op_gt" and so on) with two
// positional arguments and no keyword arguments; nothing for anything else, the
// approximate comparison included.
std::optional<Comparison> as_comparison_op(const ast::Expr& expr);
std::optional<Comparison> as_comparison_op(const ast::Call& call);

// The names of variables whose last assigned value is definitely a Bool.
using BoolNames = std::set<std::string, std::less<>>;

struct AssertBool {
  const ast::Expr* condition;
};
struct AssertBoolMessage {
  const ast::Expr* condition;
  const ast::Expr* message;
};
struct AssertCompare {
  std::string_view name;  // "assert" or "exact_assert"
  const ast::Expr* first;
  const ast::Expr* second;
};
using AssertCall = std::variant<AssertBool, AssertBoolMessage, AssertCompare>;

// An expression statement's call of "assert" (one definitely-Bool argument; two
// arguments) or "exact_assert" (two arguments) without keyword arguments.
std::optional<AssertCall> as_assert_call(const ast::Expr& expr, const BoolNames& bools);

// True for Bool literals, names in `bools`, comparisons and the logical operators.
bool is_definitely_bool(const ast::Expr& expr, const BoolNames& bools);

// The refusal of a range, which no target can hold in a variable.
std::unexpected<std::string> range_is_not_transpilable();

// The refusal of an assertion that stands inside an expression.
std::unexpected<std::string> assert_not_standalone(std::string_view name);

// The refusal of a literal with two uncertainties.
std::unexpected<std::string> asymmetric_not_transpilable(const ast::QuantityLiteral& literal);

// ---- Texts --------------------------------------------------------------------------

// How a target writes one code point of the escape set (controls, format characters,
// grapheme extenders, unassigned code points; unicode::needs_debug_escape) and NUL.
using EscapeWriter = void (*)(std::string& out, char32_t c);

// `\u{hex}`, lower-case hex without leading zeros; NUL as `\0`.
void escape_braced(std::string& out, char32_t c);

// Appends `text` between double quotes: backslash and double quote escaped, tab, CR and
// LF as \t \r \n, the escape set by `escape`, everything else as it is.
void append_quoted(std::string& out, std::string_view text, EscapeWriter escape = escape_braced);
std::string quoted_string(std::string_view text, EscapeWriter escape = escape_braced);

// ["a", "b"]: the texts quoted, separated by ", ".
std::string quoted_list(const std::vector<std::string>& texts, EscapeWriter escape = escape_braced);

// my_long_name -> myLongName: underscores dropped, an ASCII lower-case letter after one
// upper-cased.
std::string snake_to_camel(std::string_view text);

// The total length of `texts`.
std::size_t text_size(const std::vector<std::string>& texts);

// Appends `texts` separated by `separator`.
void append_joined(std::string& out, const std::vector<std::string>& texts, std::string_view separator);

// `text` split at line feeds (a CR before a LF dropped; a final LF starts no line).
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace korvane::script::codegen
