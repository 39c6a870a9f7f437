// The Java target: its spelling table, the class layout and the statements.
#include "script/codegen/java.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <utility>

#include "core/text/number_text.hpp"
#include "core/text/unicode.hpp"
#include "script/codegen/depth.hpp"
#include "script/codegen/mod.hpp"
#include "script/codegen/statements.hpp"

namespace korvane::script::codegen {
namespace {

// Reserved words, literals and the restricted names a type cannot take.
constexpr std::array<std::string_view, 61> kReserved{
    "abstract", "assert",     "boolean",   "break",     "byte",      "case",      "catch",    "char",
    "class",    "const",      "continue",  "default",   "do",        "double",    "else",     "enum",
    "extends",  "final",      "finally",   "float",     "for",       "goto",      "if",       "implements",
    "import",   "instanceof", "int",       "interface", "long",      "native",    "new",      "package",
    "private",  "protected",  "public",    "return",    "short",     "static",    "strictfp", "super",
    "switch",   "synchronized", "this",    "throw",     "throws",    "transient", "try",      "void",
    "volatile", "while",      "true",      "false",     "null",      "_",         "var",      "yield",
    "record",   "sealed",     "permits",   "non-sealed", "exports",
};

// The classes the generated file names: no variable and not the class may take them (a
// variable Double would capture Double.NaN).
constexpr std::array<std::string_view, 10> kClassesUsed{
    "Quantity", "KorEquation", "KorFunction", "System", "String", "Double", "AssertionError", "Object", "Math", "java",
};

// The names the generated class itself uses: its classes, main's parameter, and the
// methods of Object, which a static method of no parameters cannot hide.
constexpr std::array<std::string_view, 20> kFileNames{
    "Quantity", "KorEquation", "KorFunction", "System",   "String",    "Double",   "AssertionError",
    "Object",   "Math",        "java",        "args",     "hashCode",  "toString", "getClass",
    "clone",    "wait",        "notify",      "notifyAll", "finalize", "equals",
};

// \uXXXX, a surrogate pair beyond the first plane (Java has no braced escape, and "\0"
// then a digit is an octal escape).
void escape_java(std::string& out, char32_t c) {
  auto code = static_cast<std::uint32_t>(c);
  if (code >= 0x10000) {
    code -= 0x10000;
    fmt::format_to(std::back_inserter(out), "\\u{:04x}\\u{:04x}", 0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF));
    return;
  }
  fmt::format_to(std::back_inserter(out), "\\u{:04x}", code);
}

std::string java_non_finite(double value) {
  // Only NaN compares unequal to itself. The sign test then picks an infinity, so this function
  // expects a non-finite value: any finite positive value would also give POSITIVE_INFINITY.
  if (value != value) return "Double.NaN";
  return value > 0 ? "Double.POSITIVE_INFINITY" : "Double.NEGATIVE_INFINITY";
}

Generated<std::string> java_literal(Walker& walker, const ast::QuantityLiteral& literal) {
  std::string arguments = walker.number(literal.value);
  if (literal.uncertainty) arguments += ", " + walker.number(*literal.uncertainty);
  if (literal.unit) arguments += ", " + walker.quote(*literal.unit);
  // With an uncertainty the literal becomes Quantity.withUncertainty(value, uncertainty[, unit]);
  // without one it becomes Quantity.of(value[, unit]). The unit is written as a quoted string.
  return (literal.uncertainty ? "Quantity.withUncertainty(" : "Quantity.of(") + arguments + ")";
}

// A literal exponent in the plain number form; a whole one beyond `int` as a double literal.
Generated<std::string> java_power(Walker& walker, const ast::BinaryOp& power, std::string left) {
  // A literal exponent is passed to pow as a plain number; any other exponent is generated as a
  // Quantity and passed through getValue().
  if (const auto* exponent = power.right->get_if<ast::QuantityLiteral>()) {
    const double value = exponent->value;
    // Plain number text cannot spell NaN or an infinity, so those are written as Double constants.
    if (!std::isfinite(value)) return fmt::format("{}.pow({})", left, java_non_finite(value));
    std::string text = text::plain_number_text(value);
    // A whole exponent outside the int range gets ".0" appended, so Java reads it as a double
    // literal rather than an int literal out of range; 3e9 takes the suffix, while 2 and 0.5 do
    // not.
    if (std::trunc(value) == value && (value < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
                                       value > static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
      text += ".0";
    }
    return fmt::format("{}.pow({})", left, text);
  }
  KORVANE_TRY(std::string right, walker.expr(*power.right));
  return fmt::format("{}.pow({}.getValue())", left, right);
}

Generated<std::string> java_string(Walker& walker, const std::vector<StrPart>& parts, std::size_t depth) {
  std::vector<std::string> pieces;
  pieces.reserve(parts.size() + 1);
  // A leading "" makes the first + a string concatenation when the text starts with a placeholder.
  // Example: [Embedded x, Literal " m"] gives ("" + <x> + " m"), and a lone placeholder gives (""
  // + <x>).
  if (std::holds_alternative<Embedded>(parts.front())) pieces.emplace_back("\"\"");
  for (const StrPart& part : parts) {
    if (const auto* literal = std::get_if<Literal>(&part)) {
      pieces.push_back(walker.quote(literal->text));
    } else {
      KORVANE_TRY(std::string code, walker.embedded(std::get<Embedded>(part), depth + 1));
      pieces.push_back(std::move(code));
    }
  }
  // A single piece, which can only be a literal here, is returned as the bare quoted text without
  // parentheses.
  if (pieces.size() == 1) return std::move(pieces.front());
  return fmt::format("({})", fmt::join(pieces, " + "));
}

// A raw block is written as a quoted Java string, escaped by the same table.
std::string java_raw_block(Walker& walker, std::string_view text) { return walker.quote(text); }

// Arithmetic becomes Quantity method calls, sums and products become Quantity.sum and
// Quantity.product over comma-joined arguments, and plain equality uses java.util.Objects.equals,
// which accepts null on either side. The string truth test is true only for the texts "1", "true"
// and "True".
const Spelling kJava{
    .word = "Java",
    .escape = escape_java,
    .names = {kSymbolCharacters, kReserved, kFileNames, true},
    .true_text = "true",
    .false_text = "false",
    .arithmetic = {"{0}.add({1})", "{0}.subtract({1})", "{0}.multiply({1})", "{0}.divide({1})"},
    .n_ary = {"Quantity.sum({0})", "Quantity.product({0})"},
    .n_ary_joiner = {", ", ", "},
    .n_ary_term = "{0}",
    // ">=" and "<=" compare the magnitudes themselves: "not less than" would hold for a NaN.
    .comparison = {"{0}.greaterThan({1})", "{0}.lessThan({1})", "({0}.getValue() >= {1}.getValue())",
                   "({0}.getValue() <= {1}.getValue())", "{0}.equals({1})", "!{0}.equals({1})"},
    .plain_equality = {"java.util.Objects.equals({0}, {1})", "(!java.util.Objects.equals({0}, {1}))"},
    .logical_or = "({0} || {1})",
    .logical_and = "({0} && {1})",
    .logical_not = "(!{0})",
    .convert = "{0}.convertTo({1})",
    .for_expr = "",
    .keyword_argument = "",
    .conditional = "({0} ? {1} : {2})",
    .truth_test = "({0}).isTruthy()",
    .string_truth_test = "java.util.List.of(\"1\", \"true\", \"True\").contains({0})",
    .bool_text = "({0} ? \"True\" : \"False\")",
    .one_kind_per_value = true,
    .quantity_literal = java_literal,
    .power = java_power,
    .string_literal = java_string,
    .raw_block = java_raw_block,
    .non_finite = java_non_finite,
    .builtins = kQuantityMethods,
    .language = "Java",
};

// The kind of value `value` gives, and the code it is written with.
ValueKind kind_of(const ast::Expr& value, std::string& code, const TypedScope& scope) {
  // The order of the tests decides the kind. Bools come first and conditionals defer to
  // value_kind. A string literal is a String unless it holds '=' and no '{'. A known plain name
  // keeps its recorded kind. Only after these is the generated code itself inspected.
  if (is_definitely_bool(value, scope.bools)) return ValueKind::Bool;
  if (const auto* call = value.get_if<ast::Call>(); call != nullptr && is_conditional(*call)) {
    return value_kind(value, scope);
  }
  if (const auto* text = value.get_if<ast::StringLit>();
      text != nullptr && (text->text.find('=') == std::string::npos || text->text.find('{') != std::string::npos)) {
    return ValueKind::String;
  }
  if (value.is<ast::Identifier>()) {
    // A name that is not plain is a raw block, which is written as a string.
    if (!is_plain_name(value)) return ValueKind::String;  // a raw block
    if (const auto known = scope.kinds.find(value.get_if<ast::Identifier>()->name); known != scope.kinds.end()) {
      return known->second;
    }
  }
  // Example: the text "x = 2" reaches this test, and its quoted code is rewrapped in place as
  // KorEquation.of("x = 2"). This is why callers must write `code` after this call, not before.
  if ((code.starts_with('"') && code.find('=') != std::string::npos) || code.find(".solve(") != std::string::npos ||
      code.starts_with("KorEquation")) {
    if (code.starts_with('"')) code = fmt::format("KorEquation.of({})", code);
    return ValueKind::Equation;
  }
  // Any code that fits none of the earlier tests is taken as a Quantity.
  if (code.starts_with("KorFunction")) return ValueKind::Function;
  return ValueKind::Quantity;
}

// Quantity is the default for any kind the switch does not return from.
std::string_view type_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::Bool: return "boolean";
    case ValueKind::String: return "String";
    case ValueKind::Equation: return "KorEquation";
    case ValueKind::Function: return "KorFunction";
    case ValueKind::Quantity: break;
  }
  return "Quantity";
}

// The statement shapes.
constexpr const StatementForms& kForms = kParenthesisedForms;

// The plain and message forms throw AssertionError when the condition is false; the compare form
// calls korvAssert or korvExactAssert on the first value with the second as the argument.
constexpr AssertForms kAsserts{
    .plain = "if (!({0})) throw new AssertionError(\"assertion failed\")",
    .with_message = "if (!({0})) throw new AssertionError({1})",
    .compare = "{0}.{1}({2})",
    .assert_method = "korvAssert",
    .exact_assert_method = "korvExactAssert",
};

// Main's lines are indented eight spaces, which is the body of a method inside the class.
constexpr MainForms kMain{
    .indent = "        ",
    .function_end = "\n",
    .label_end = ": ",
    .print_assignment = "System.out.println({0} + {1});",
    .print_value = "System.out.println({0});",
};

// A method's code is at most 64 KiB: a long top level is split into methods of about
// this many statements, its variables being static fields that every part reads.
constexpr std::size_t kStatementsPerMethod = 200;

// The statements of a loop body, those of the loops inside it included.
std::size_t statement_count(const std::vector<ast::Statement>& body, std::size_t depth) {
  // Counts every statement of the body plus those of its nested while loops. Example: three
  // statements, one of them a loop of five, give 8. Past kMaxCodegenDepth the nested bodies are no
  // longer added.
  std::size_t count = body.size();
  if (depth > kMaxCodegenDepth) return count;
  for (const ast::Statement& statement : body) {
    if (const auto* loop = statement.get_if<ast::While>()) count += statement_count(loop->body, depth + 1);
  }
  return count;
}

}  // namespace

const Spelling& java_spelling() { return kJava; }

// The first code point must be '_', '$' or XID_Start, and the rest '$' or XID_Continue. After
// that, reserved words and the classes the generated file uses are rejected. Example: "_" passes
// the character test but is reserved, "Quantity" is taken, and "Main" is accepted.
bool is_java_class_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t pos = 0;
  const char32_t first = unicode::next_code_point(name, pos);
  if (first != '_' && first != '$' && !unicode::is_xid_start(first)) return false;
  while (pos < name.size()) {
    const char32_t c = unicode::next_code_point(name, pos);
    if (c != '$' && !unicode::is_xid_continue(c)) return false;
  }
  const auto listed = [name](std::span<const std::string_view> list) {
    return std::ranges::find(list, name) != list.end();
  };
  return !listed(kReserved) && !listed(kClassesUsed);
}

Generated<std::string> JavaStatements::condition(const ast::Expr& expr, const TypedScope& scope) {
  return codegen::condition(walker_, expr, scope);
}

Generated<std::string> JavaStatements::expression_statement(const ast::Expr& expr, const TypedScope& scope) {
  // Only assertion calls get the kAsserts forms; any other expression is generated as a plain
  // expression.
  const std::optional<AssertCall> assertion = as_assert_call(expr, scope.bools);
  if (!assertion) return walker_.expr(expr);
  return assertion_statement(walker_, kAsserts, *assertion);
}

Generated<std::string> JavaStatements::generate_java_assignment(std::string_view name, const ast::Expr& value,
                                                                std::string_view indent, TypedScope& scope,
                                                                std::string* fields) {
  // The code is generated before kind_of runs, because kind_of may rewrite it in place, for
  // example by wrapping an equation text.
  KORVANE_TRY(std::string code, walker_.expr(value));
  KORVANE_TRY(std::string target, walker_.name(name));
  const ValueKind kind = kind_of(value, code, scope);
  // Java variables are typed, so a reassignment must give the kind the first assignment declared;
  // a different kind is refused.
  if (scope.declared.contains(name)) KORVANE_CHECK(check_kind(scope, name, kind, "Java"));
  note_bool(scope, name, kind);
  // Example: a first `x = 2 m` gives "Quantity x = ...;" and a later `x = 3 m` gives just "x =
  // ...;".
  if (scope.declared.contains(name)) return fmt::format("{}{} = {};", indent, target, code);
  declare(scope, name, kind);
  // When main is split, the declaration goes into the class's static fields so that every main
  // part can see it, and the line only assigns.
  if (fields != nullptr) {
    *fields += fmt::format("    static {} {};\n", type_name(kind), target);
    return fmt::format("{}{} = {};", indent, target, code);
  }
  return fmt::format("{}{} {} = {};", indent, type_name(kind), target, code);
}

Generated<std::string> JavaStatements::generate_statement(const ast::Statement& statement, TypedScope& scope,
                                                          std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  // Imports and exports write no Java.
  if (statement.is<ast::Import>() || statement.is<ast::Export>()) return std::string();
  if (const auto* def = statement.get_if<ast::FunctionDef>()) return generate_function_def_stmt(def->node, depth + 1);
  if (const auto* assignment = statement.get_if<ast::Assignment>()) {
    return generate_java_assignment(assignment->name, assignment->value, "", scope);
  }
  if (const auto* expression = statement.get_if<ast::Expression>()) {
    KORVANE_TRY(std::string code, expression_statement(expression->expr, scope));
    // An assertion is already a complete statement, so it is not wrapped.
    if (as_assert_call(expression->expr, scope.bools)) return code;
    // Java takes no bare value as a statement: a value the body drops is still
    // evaluated, as the script does, as the argument of a call.
    return fmt::format("java.util.Objects.requireNonNull({});", code);
  }
  if (const auto* ret = statement.get_if<ast::Return>()) return return_statement(walker_, kForms, *ret);
  if (const auto* guard = statement.get_if<ast::GuardIf>()) return guard_statement(walker_, kForms, *guard, scope);
  // A statement that reaches this point is taken to be a While loop.
  return while_loop(*statement.get_if<ast::While>(), scope, depth);
}

Generated<std::string> JavaStatements::while_loop(const ast::While& loop, TypedScope& scope, std::size_t depth) {
  // A method's code is at most 64 KiB, and a loop cannot be split across methods.
  if (const std::size_t count = statement_count(loop.body, depth); count > kStatementsPerMethod) {
    return refuse(fmt::format("a loop body of {} statements is too large for one Java method", count));
  }
  // The loop's statements share the caller's scope and are generated one level deeper.
  return scoped_while(walker_, kForms, loop, scope,
                      [&](const ast::Statement& statement) { return generate_statement(statement, scope, depth + 1); });
}

Generated<std::string> JavaStatements::generate_function_def_stmt(const ast::FunctionDefNode& function,
                                                                  std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  // functions_ is nonzero only while a definition is being generated, so a definition met inside a
  // function body is refused.
  if (functions_ > 0) {
    return refuse(fmt::format("Nested function definitions are not supported in Java codegen (function '{}')",
                              function.name));
  }
  KORVANE_CHECK(check_ends_in_value(function, "Java"));
  KORVANE_CHECK(check_distinct_parameters(function, "Java"));
  KORVANE_CHECK(check_parameters_not_called(function, "Java"));
  // The checks above run before the count rises. Leave lowers it on every exit from this method,
  // refusals included, so a failed function does not block later ones.
  ++functions_;
  struct Leave {
    std::size_t& count;
    ~Leave() { --count; }
  } leave{functions_};
  KORVANE_TRY(std::string name, walker_.function_name(function));
  // The function gets a fresh scope that holds only its parameters, each declared as a Quantity.
  TypedScope scope;
  scope.in_function = true;
  std::string params;
  for (const std::string& param : function.params) {
    KORVANE_TRY(std::string written, walker_.name(param));
    if (!params.empty()) params += ", ";
    params += "Quantity " + written;
    declare(scope, param, ValueKind::Quantity);
  }
  const ScopeGuard guard(walker_, scope, true);
  // Every generated function is public static and returns a Quantity.
  std::string out = fmt::format("    public static Quantity {}({}) {{\n", name, params);
  KORVANE_CHECK(function_body(
      walker_, function.body, ReturnCheck{.scope = scope, .function = function.name, .target = "Java"},
      [&](const ast::Statement& statement) { return generate_statement(statement, scope, depth + 1); },
      [&out](std::string& text) {
        // Each body line gets a ';' unless it already ends a statement, then an eight-space
        // indent.
        if (!ends_statement(text)) text += ';';
        out += fmt::format("        {}\n", text);
      },
      [&out](std::string_view result) { out += fmt::format("        return {};\n", result); }));
  out += "    }\n";
  return out;
}

Generated<std::string> JavaTranspiler::generate_program(const std::vector<ast::Statement>& statements) const {
  // The split depends only on the number of top-level statements; with 200 or fewer, all variables
  // stay locals of main.
  const bool split = statements.size() > kStatementsPerMethod;
  Walker walker(java_spelling(), statements);
  KORVANE_CHECK(walker.ready());
  JavaStatements java(walker);
  TypedScope top;
  const ScopeGuard guard(walker, top, true);
  std::string fields;
  KORVANE_TRY(MainProgram program,
              main_walk(
                  walker, kMain, statements, top,
                  [&java](const ast::FunctionDefNode& function) { return java.generate_function_def_stmt(function); },
                  [&](std::string_view name, const ast::Expr& value, TypedScope& scope) {
                    // Fields are passed only when splitting, which turns every top-level variable
                    // into a static field that each main part can read.
                    return java.generate_java_assignment(name, value, "", scope, split ? &fields : nullptr);
                  },
                  [&java](const ast::Expr& expr, const TypedScope& scope) { return java.expression_statement(expr, scope); },
                  [&java](const ast::Statement& statement, TypedScope& scope) {
                    return java.generate_statement(statement, scope);
                  }));
  const std::string& methods = program.functions;
  const std::vector<std::string>& main_lines = program.main_lines;
  std::string out = fmt::format(
      "// {}\nimport com.korvane.Quantity;\nimport com.korvane.KorEquation;\nimport com.korvane.KorFunction;\nimport "
      "java.util.*;\n\n",
      kBanner);
  // Reserves room for the parts and about 80 characters of fixed text, to avoid growing the string
  // repeatedly.
  out.reserve(out.size() + class_name.size() + fields.size() + methods.size() + text_size(main_lines) + 80);
  out += fmt::format("public class {} {{\n", class_name);
  out += fields;
  out += methods;
  // A program with no main lines gets a class without a main method.
  if (main_lines.empty()) {
    out += "}\n";
    return out;
  }
  if (!split) {
    out += "    public static void main(String[] args) {\n";
    append_joined(out, main_lines, "\n");
    out += "\n    }\n}\n";
    return out;
  }
  // No script name holds "$": the parts' names are the class's own. A part holds lines
  // of main up to kStatementsPerMethod lines of code, or one loop alone.
  std::string calls;
  // Each main line weighs its own number of lines. A part takes lines until the next would pass
  // 200, but always takes at least one, so a longer loop stands alone. Example: weights 150, 60
  // and 30 give part 0 = [150] and part 1 = [60, 30].
  for (std::size_t start = 0, part = 0; start < main_lines.size(); ++part) {
    std::size_t end = start;
    for (std::size_t lines = 0; end < main_lines.size(); ++end) {
      const auto weight = static_cast<std::size_t>(std::ranges::count(main_lines[end], '\n')) + 1;
      if (end > start && lines + weight > kStatementsPerMethod) break;
      lines += weight;
    }
    fmt::format_to(std::back_inserter(out), "    private static void main${}() {{\n", part);
    append_joined(out, std::vector<std::string>(main_lines.begin() + static_cast<std::ptrdiff_t>(start),
                                                main_lines.begin() + static_cast<std::ptrdiff_t>(end)),
                  "\n");
    out += "\n    }\n";
    // Main calls the parts in order, so the statements run in the script's order.
    fmt::format_to(std::back_inserter(calls), "        main${}();\n", part);
    start = end;
  }
  out += "    public static void main(String[] args) {\n";
  out += calls;
  out += "    }\n}\n";
  return out;
}

}  // namespace korvane::script::codegen
