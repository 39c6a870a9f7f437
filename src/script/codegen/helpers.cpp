// The pieces every code generator shares.
#include "script/codegen/helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/text/number_text.hpp"
#include "core/text/unicode.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/ast/placeholder_parses.hpp"
#include "script/ast/placeholders.hpp"

namespace korvane::script::codegen {
namespace {

// The words that are no name on their own: the keywords, which no identifier may be,
// and the words that start a number.
constexpr std::array<std::string_view, 16> kNoName{
    "for", "while", "let", "if", "then", "else", "where", "return", "not", "and", "or", "True", "False",
    "inf", "infinity", "oo",
};

}  // namespace

// A text is raw when it starts with a backtick or spans more than one line; one-line text without
// a leading backtick is not.
bool is_raw_block(std::string_view text) { return text.starts_with('`') || text.find('\n') != std::string_view::npos; }

// Only an ASCII name outside kNoName counts, so "oo" or "while" alone is rejected even though it
// passes is_ascii_name.
bool is_lone_ascii_name(std::string_view code) {
  return is_ascii_name(code) && std::ranges::find(kNoName, code) == kNoName.end();
}

// Rows are scanned in order and the first row whose name matches and whose arity is equal or
// kAnyArity wins, so row order decides between overlapping entries; nullptr means no row fits.
const BuiltinRow* find_builtin(std::span<const BuiltinRow> rows, std::string_view name, std::size_t arity) {
  for (const BuiltinRow& row : rows) {
    if (row.name == name && (row.arity == arity || row.arity == BuiltinRow::kAnyArity)) return &row;
  }
  return nullptr;
}

// Matches on name alone, whatever the arity.
bool names_builtin(std::span<const BuiltinRow> rows, std::string_view name) {
  return std::ranges::any_of(rows, [name](const BuiltinRow& row) { return row.name == name; });
}

// Literal text collects in buffer until a placeholder becomes its own part, so parts keep the
// order of the source text.
std::vector<StrPart> split_interpolated(std::string_view text) {
  std::vector<StrPart> parts;
  std::string buffer;
  ast::scan_placeholders(
      text, [&](std::string_view literal) { buffer.append(literal); },
      [&](std::string_view code) {
        // A lone name becomes an identifier directly, without going through the parser.
        if (is_lone_ascii_name(code)) {
          // The pending literal is flushed first so it stays ahead of the embedded part.
          if (!buffer.empty()) parts.emplace_back(Literal{std::exchange(buffer, {})});
          parts.emplace_back(Embedded{ast::identifier(std::string(code)), std::string(code)});
          return;
        }
        Result<ast::Program> program = parse_kvn(code);
        const ast::Expression* first = nullptr;
        // Only the first statement of the parsed placeholder is looked at, and only if it is an
        // expression.
        if (program && !program->statements.empty()) first = program->statements.front().get_if<ast::Expression>();
        // A placeholder that fails to parse or is not an expression goes back into the literal
        // with its braces, e.g. "{let x}" stays text.
        if (first == nullptr) {
          buffer += '{';
          buffer.append(code);
          buffer += '}';
          return;
        }
        if (!buffer.empty()) parts.emplace_back(Literal{std::exchange(buffer, {})});
        parts.emplace_back(Embedded{std::move(first->expr), std::string(code)});
      });
  // The result always has at least one part, so an empty text gives one empty Literal.
  if (!buffer.empty() || parts.empty()) parts.emplace_back(Literal{std::move(buffer)});
  return parts;
}

namespace {

// Maps a reserved comparison call name to the operator text it stands for.
struct ComparisonName {
  std::string_view name;
  std::string_view op;
};

constexpr std::array<ComparisonName, 12> kComparisons{{
    {"op_>", ">"},   {"op_gt", ">"},   {"op_<", "<"},   {"op_lt", "<"},   {"op_>=", ">="}, {"op_gte", ">="},
    {"op_<=", "<="}, {"op_lte", "<="}, {"op_==", "=="}, {"op_eq", "=="},  {"op_!=", "!="}, {"op_neq", "!="},
}};

// Requires the exact positional count and no keyword arguments.
bool is_call(const ast::Call& call, std::string_view name, std::size_t arity) {
  return call.name == name && call.args.size() == arity && call.kwargs.empty();
}

}  // namespace

// Anything other than a call is not a comparison.
std::optional<Comparison> as_comparison_op(const ast::Expr& expr) {
  const auto* call = expr.get_if<ast::Call>();
  if (call == nullptr) return std::nullopt;
  return as_comparison_op(*call);
}

// Only two positional arguments and no keywords qualify; the returned pointers point into `call`,
// so they are valid only while it lives.
std::optional<Comparison> as_comparison_op(const ast::Call& call) {
  if (!call.kwargs.empty() || call.args.size() != 2) return std::nullopt;
  for (const ComparisonName& row : kComparisons) {
    if (row.name == call.name) return Comparison{row.op, &call.args[0], &call.args[1]};
  }
  return std::nullopt;
}

// One-argument assert is accepted only for a value known to be Bool. With two arguments, a Bool
// first argument makes the second a message; otherwise both are compared. For example, assert(x >
// 1, m) is the message form and assert(a, b) with a not in bools is a comparison. exact_assert
// with two arguments is always a comparison.
std::optional<AssertCall> as_assert_call(const ast::Expr& expr, const BoolNames& bools) {
  const auto* call = expr.get_if<ast::Call>();
  if (call == nullptr || !call->kwargs.empty()) return std::nullopt;
  const std::vector<ast::Expr>& args = call->args;
  if (call->name == "assert") {
    if (args.size() == 1) {
      if (is_definitely_bool(args[0], bools)) return AssertBool{&args[0]};
      return std::nullopt;
    }
    if (args.size() == 2) {
      if (is_definitely_bool(args[0], bools)) return AssertBoolMessage{&args[0], &args[1]};
      return AssertCompare{"assert", &args[0], &args[1]};
    }
    return std::nullopt;
  }
  if (call->name == "exact_assert" && args.size() == 2) return AssertCompare{"exact_assert", &args[0], &args[1]};
  return std::nullopt;
}

// Returns true only for literals, names listed in bools, comparisons, and two-argument or/and or
// one-argument not; any other expression answers false even if it would evaluate to a Bool.
bool is_definitely_bool(const ast::Expr& value, const BoolNames& bools) {
  // The script converts a Bool to any unit as the Bool itself.
  const ast::Expr* converted = &value;
  // Nested conversions are peeled down to their innermost left operand, so a converted comparison
  // still counts as Bool.
  while (const auto* binary = converted->get_if<ast::BinaryOp>()) {
    if (binary->op != ast::BinOp::Convert) break;
    converted = &*binary->left;
  }
  const ast::Expr& expr = *converted;
  if (expr.is<ast::BoolLit>()) return true;
  if (const auto* identifier = expr.get_if<ast::Identifier>()) return bools.contains(identifier->name);
  const auto* call = expr.get_if<ast::Call>();
  if (call == nullptr) return false;
  if (as_comparison_op(expr)) return true;
  return is_call(*call, ast::reserved::op_or, 2) || is_call(*call, ast::reserved::op_and, 2) ||
         is_call(*call, ast::reserved::op_not, 1);
}

std::unexpected<std::string> range_is_not_transpilable() {
  return refuse(
      "A range (`a .. b`) has no equivalent in the generated code: it is an interval for a builtin to sample, not a "
      "value a variable can hold. Pass it to the call that consumes it, or transpile its endpoints separately.");
}

std::unexpected<std::string> assert_not_standalone(std::string_view name) {
  return refuse(fmt::format("'{}' can only be used as a standalone statement, not nested inside an expression", name));
}

// A missing bound is printed as 0, and the upper bound is reused in the suggested symmetric form.
std::unexpected<std::string> asymmetric_not_transpilable(const ast::QuantityLiteral& literal) {
  const std::string plus = text::plain_number_text(literal.uncertainty.value_or(0.0));
  return refuse(fmt::format(
      "An asymmetric uncertainty (+{}, -{}) parses but cannot be evaluated yet: nothing propagates the third moment "
      "it needs, and using only the upper half would report the measurement as symmetric. Write a single value like "
      "`+/- {}` if that is what you meant.",
      plus, text::plain_number_text(literal.minus_uncertainty.value_or(0.0)), plus));
}

void escape_braced(std::string& out, char32_t c) {
  if (c == 0) {
    out += "\\0";
    return;
  }
  fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
}

// Text is walked code point by code point. Backslash, quote, tab, CR and LF get fixed escapes.
void append_quoted(std::string& out, std::string_view text, EscapeWriter escape) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = unicode::next_code_point(text, pos);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        // Printable ASCII never reaches needs_debug_escape. Other code points are escaped only
        // when NUL or when that check asks for it; otherwise their original UTF-8 bytes are copied
        // unchanged.
        if (c == 0 || ((c < 0x20 || c >= 0x7F) && unicode::needs_debug_escape(c))) {
          escape(out, c);
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
}

std::string quoted_string(std::string_view text, EscapeWriter escape) {
  std::string out;
  // Two extra bytes cover the quotes; escapes may still grow the string.
  out.reserve(text.size() + 2);
  append_quoted(out, text, escape);
  return out;
}

// An empty vector gives "[]".
std::string quoted_list(const std::vector<std::string>& texts, EscapeWriter escape) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, texts[i], escape);
  }
  out += ']';
  return out;
}

// Underscores are dropped, and a lowercase ASCII letter right after one is uppercased. For
// example, "max_value" becomes "maxValue", "_x" becomes "X", and "a_1" becomes "a1".
std::string snake_to_camel(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool upper_next = false;
  for (const char c : text) {
    if (c == '_') {
      upper_next = true;
      continue;
    }
    out += upper_next && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper_next = false;
  }
  return out;
}

// Sums byte lengths only, with no allowance for separators.
std::size_t text_size(const std::vector<std::string>& texts) {
  std::size_t size = 0;
  for (const std::string& text : texts) size += text.size();
  return size;
}

// The separator goes between items only, never at either end.
void append_joined(std::string& out, const std::vector<std::string>& texts, std::string_view separator) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
}

// Splits on LF. A trailing newline adds no empty last line, so "a\r\nb\n" gives ["a", "b"], "\n\n"
// gives ["", ""] and "" gives none.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // CR is stripped only before an LF, so a final line without a newline keeps its CR.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace korvane::script::codegen
