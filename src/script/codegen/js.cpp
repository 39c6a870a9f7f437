// The JavaScript and TypeScript target: its spelling table, the module layout and the
// statements.
#include "script/codegen/js.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <utility>

#include "core/text/number_text.hpp"
#include "script/codegen/depth.hpp"
#include "script/codegen/mod.hpp"
#include "script/codegen/statements.hpp"

namespace korvane::script::codegen {
namespace {

// Reserved words, in modules (strict mode) and in TypeScript.
constexpr std::array<std::string_view, 46> kReserved{
    "break",   "case",     "catch",     "class",      "const",   "continue", "debugger",  "default",
    "delete",  "do",       "else",      "export",     "extends", "false",    "finally",   "for",
    "function", "if",      "import",    "in",         "instanceof", "new",   "null",      "return",
    "super",   "switch",   "this",      "throw",      "true",    "try",      "typeof",    "var",
    "void",    "while",    "with",      "yield",      "let",     "static",   "enum",      "await",
    "implements", "package", "protected", "interface", "private", "public",
};

// The names the generated module itself uses, the globals its code relies on (a
// variable Infinity would capture the infinity literal) and those strict mode keeps
// from bindings.
constexpr std::array<std::string_view, 16> kFileNames{
    "eval",  "arguments", "Quantity", "console",    "Infinity", "NaN",     "undefined", "Error",
    "Math",  "Number",    "Object",   "String",     "globalThis", "kvnTruth", "kvnEach",  "kvnShown",
};

// The globals Node gives a module: a script name among them is renamed, so that no
// script function or variable stands for (or reaches) the host's own.
constexpr std::string_view kGlobals[] = {
#include "script/codegen/js_globals.inc"
};

// \u{hex} for every code point of the escape set, NUL included ("\0" then a digit is a
// syntax error in a module).
void escape_js(std::string& out, char32_t c) {
  fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
}

std::string js_non_finite(double value) {
  if (value != value) return "NaN";
  return value > 0 ? "Infinity" : "-Infinity";
}

std::string plain(double value) {
  if (!std::isfinite(value)) return js_non_finite(value);
  return text::plain_number_text(value);
}

Generated<std::string> js_literal(Walker& walker, const ast::QuantityLiteral& literal) {
  std::string arguments = plain(literal.value);
  if (literal.uncertainty) arguments += ", " + plain(*literal.uncertainty);
  if (literal.unit) arguments += ", " + walker.quote(*literal.unit);
  return (literal.uncertainty ? "Quantity.withUncertainty(" : "Quantity.of(") + arguments + ")";
}

Generated<std::string> js_power(Walker& walker, const ast::BinaryOp& power, std::string left) {
  if (const auto* exponent = power.right->get_if<ast::QuantityLiteral>()) {
    return fmt::format("{}.pow({})", left, plain(exponent->value));
  }
  KORVANE_TRY(std::string right, walker.expr(*power.right));
  return fmt::format("{}.pow({}.getValue())", left, right);
}

// The text of a template literal: backslashes doubled, backticks and "${" escaped, and a
// carriage return as \r (a raw one reads back as a line feed).
void append_template_text(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '`') {
      out += "\\`";
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
      out += "\\$";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
}

Generated<std::string> js_string(Walker& walker, const std::vector<StrPart>& parts, std::size_t depth) {
  std::string out = "`";
  for (const StrPart& part : parts) {
    if (const auto* literal = std::get_if<Literal>(&part)) {
      append_template_text(out, literal->text);
    } else {
      KORVANE_TRY(std::string code, walker.embedded(std::get<Embedded>(part), depth + 1));
      out += "${";
      out += code;
      out += '}';
    }
  }
  out += '`';
  return out;
}

std::string js_raw_block(Walker& walker, std::string_view text) { return walker.quote(text); }

// The built-ins: the Quantity methods, and a vector as an array.
constexpr auto kBuiltins = joined_rows(kQuantityMethods, std::array<BuiltinRow, 1>{{
                                                             {"vector", BuiltinRow::kAnyArity, "[{0}]"},
                                                         }});

const Spelling kJs{
    .word = "JavaScript",
    .escape = escape_js,
    .names = {kSymbolCharacters, kReserved, kFileNames, true, kGlobals},
    .true_text = "true",
    .false_text = "false",
    .arithmetic = {"{0}.add({1})", "{0}.subtract({1})", "{0}.multiply({1})", "{0}.divide({1})"},
    .n_ary = {"Quantity.sum({0})", "Quantity.product({0})"},
    .n_ary_joiner = {", ", ", "},
    .n_ary_term = "{0}",
    // The runtime's compareTo fails where the dimensions differ, as the script's orderings
    // do, and gives NaN beside a NaN, which no ordering holds for.
    .comparison = {"({0}.compareTo({1}) > 0)", "({0}.compareTo({1}) < 0)", "({0}.compareTo({1}) >= 0)",
                   "({0}.compareTo({1}) <= 0)", "{0}.equals({1})", "(!{0}.equals({1}))"},
    .plain_equality = {"Object.is({0}, {1})", "(!Object.is({0}, {1}))"},
    .logical_or = "({0} || {1})",
    .logical_and = "({0} && {1})",
    .logical_not = "(!{0})",
    .convert = "{0}.convertTo({1})",
    .for_expr = "({0}).map(({1}) => {2})",
    .keyword_argument = "",
    .conditional = "({0} ? {1} : {2})",
    .truth_test = "({0}).isTruthy()",
    .string_truth_test = "[\"1\", \"true\", \"True\"].includes({0})",
    .run_time_truth_test = "kvnTruth({0})",
    // The script's truth of every kind: a Quantity or a number by its magnitude, a Bool
    // as it is, three texts, and nothing else (an array, undefined, a function) is true.
    .truth_helper = "function kvnTruth(value) {\n"
                    "  if (typeof value === \"boolean\") return value;\n"
                    "  if (typeof value === \"string\") return [\"1\", \"true\", \"True\"].includes(value);\n"
                    "  if (typeof value === \"number\") return Math.abs(value) > 1e-15;\n"
                    "  return value instanceof Quantity && value.isTruthy();\n"
                    "}\n",
    .bool_text = "({0} ? \"True\" : \"False\")",
    .run_time_bool_text = "((v) => typeof v === \"boolean\" ? (v ? \"True\" : \"False\") : v)({0})",
    .run_time_none_text =
        "((v) => v === undefined ? \"\" : typeof v === \"boolean\" ? (v ? \"True\" : \"False\") : v)({0})",
    .run_time_vector_text = "kvnShown({0})",
    .shown_helper = "function kvnShown(value) {\n"
                    "  if (typeof value === \"boolean\") return value ? \"True\" : \"False\";\n"
                    "  return Array.isArray(value) ? `[${value.map(kvnShown).join(\", \")}]` : value;\n"
                    "}\n",
    .elementwise = "kvnEach({0}, {1}, (x, y) => {2})",
    .elementwise_power = "{0}.pow({1}.getValue())",
    .elementwise_nothing = "null",
    .elementwise_helper = "function kvnEach(a, b, operation) {\n"
                          "  if (Array.isArray(a) && Array.isArray(b)) {\n"
                          "    if (a.length !== b.length) throw new Error(\"Vector length mismatch in binary operation\");\n"
                          "    return a.map((x, i) => kvnEach(x, b[i], operation));\n"
                          "  }\n"
                          "  if (Array.isArray(a)) return a.map((x) => kvnEach(x, b, operation));\n"
                          "  if (Array.isArray(b)) return b.map((y) => kvnEach(a, y, operation));\n"
                          "  return operation(a, b);\n"
                          "}\n",
    .quantity_literal = js_literal,
    .power = js_power,
    .string_literal = js_string,
    .raw_block = js_raw_block,
    .non_finite = js_non_finite,
    .builtins = kBuiltins,
    .language = "JavaScript",
};

void collect_assignments(const std::vector<ast::Statement>& statements, DeclarationPlan& plan, bool in_loop,
                         std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  for (const ast::Statement& statement : statements) {
    if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      ++plan.assignments[assignment->name];
      if (in_loop) plan.in_loops.insert(assignment->name);
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      collect_assignments(loop->body, plan, true, depth + 1);
    }
  }
}

// The first assignment of each name in a loop body, at any depth, in order.
void first_assignments(const std::vector<ast::Statement>& statements, std::vector<const ast::Assignment*>& out,
                       std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  for (const ast::Statement& statement : statements) {
    if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      out.push_back(assignment);
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      first_assignments(loop->body, out, depth + 1);
    }
  }
}

std::string_view ts_type(ValueKind kind) {
  if (kind == ValueKind::Bool) return "boolean";
  if (kind == ValueKind::String) return "string";
  return "Quantity";
}

// The statement shapes (TypeScript writes them alike).
constexpr const StatementForms& kForms = kParenthesisedForms;

constexpr AssertForms kAsserts{
    .plain = "if (!({0})) throw new Error(\"assertion failed\")",
    .with_message = "if (!({0})) throw new Error({1})",
    .compare = "{0}.{1}({2})",
    .assert_method = "korvAssert",
    .exact_assert_method = "korvExactAssert",
};

// A module or function body declares each name once: a function and a variable of the
// same name cannot both be declared there.
Generated<void> check_single_declarations(const std::vector<ast::Statement>& body, const DeclarationPlan& plan,
                                          std::string_view target) {
  for (const ast::Statement& statement : body) {
    if (const auto* def = statement.get_if<ast::FunctionDef>(); def != nullptr && plan.assignments.contains(def->node.name)) {
      return refuse(fmt::format("'{}' names both a function and a variable, which {} codegen cannot declare twice in "
                                "one scope",
                                def->node.name, target));
    }
  }
  return {};
}

}  // namespace

const Spelling& js_spelling() { return kJs; }

const Spelling& ts_spelling() {
  // TypeScript writes JavaScript's expressions, a value holds one kind, and lists are
  // refused.
  static const Spelling ts = [] {
    Spelling spelling = kJs;
    spelling.word = "TypeScript";
    spelling.one_kind_per_value = true;
    // Its declarations say Quantity, which a list is not.
    spelling.builtins = kQuantityMethods;
    spelling.for_expr = "";
    spelling.language = "TypeScript";
    // Its functions take and give Quantities, and a name keeps one kind.
    spelling.run_time_truth_test = "";
    spelling.truth_helper = "";
    spelling.run_time_bool_text = "";
    spelling.run_time_none_text = "";
    spelling.run_time_vector_text = "";
    spelling.elementwise = "";
    return spelling;
  }();
  return ts;
}

NameSet names_reassigned_in_loops(const std::vector<ast::Statement>& statements) {
  DeclarationPlan plan;
  collect_assignments(statements, plan, false, 0);
  return std::move(plan.in_loops);
}

bool DeclarationPlan::needs_let(std::string_view name) const {
  if (in_loops.contains(name)) return true;
  const auto count = assignments.find(name);
  return count != assignments.end() && count->second > 1;
}

DeclarationPlan plan_declarations(const std::vector<ast::Statement>& statements) {
  DeclarationPlan plan;
  collect_assignments(statements, plan, false, 0);
  return plan;
}

Generated<std::string> JsStatements::condition(const ast::Expr& expr, const TypedScope& scope) {
  return codegen::condition(walker_, expr, scope);
}

Generated<std::string> JsStatements::assignment(std::string_view name, const ast::Expr& value, TypedScope& scope,
                                                const DeclarationPlan& plan, bool typed) {
  KORVANE_TRY(std::string code, walker_.expr(value));
  KORVANE_TRY(std::string target, walker_.name(name));
  const ValueKind kind = value_kind(value, scope);
  if (typescript_) KORVANE_CHECK(check_kind(scope, name, kind, "TypeScript"));
  note_bool(scope, name, kind);
  if (scope.declared.contains(name)) return fmt::format("{} = {}", target, code);
  declare(scope, name, kind);
  const std::string_view keyword = plan.needs_let(name) ? "let" : "const";
  if (typed && typescript_) return fmt::format("{} {}: {} = {}", keyword, target, ts_type(kind), code);
  return fmt::format("{} {} = {}", keyword, target, code);
}

Generated<std::string> JsStatements::generate_statement(const ast::Statement& statement, TypedScope& scope,
                                                        const DeclarationPlan& plan, std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  if (statement.is<ast::Import>() || statement.is<ast::Export>()) return std::string();
  if (const auto* def = statement.get_if<ast::FunctionDef>()) return generate_function_def_stmt(def->node, depth + 1);
  if (const auto* assigned = statement.get_if<ast::Assignment>()) {
    return assignment(assigned->name, assigned->value, scope, plan, false);
  }
  if (const auto* expression = statement.get_if<ast::Expression>()) return walker_.expr(expression->expr);
  if (const auto* ret = statement.get_if<ast::Return>()) return return_statement(walker_, kForms, *ret);
  if (const auto* guard = statement.get_if<ast::GuardIf>()) return guard_statement(walker_, kForms, *guard, scope);
  return while_loop(*statement.get_if<ast::While>(), scope, plan, depth);
}

// A loop: the names it assigns first are declared before it (`let x;`, in TypeScript
// `let x!: T;`), so that they are declared once and outlive the loop.
Generated<std::string> JsStatements::while_loop(const ast::While& loop, TypedScope& scope, const DeclarationPlan& plan,
                                                std::size_t depth) {
  std::string out;
  std::vector<const ast::Assignment*> assigned;
  first_assignments(loop.body, assigned, depth);
  for (const ast::Assignment* first : assigned) {
    if (scope.declared.contains(first->name)) continue;
    KORVANE_TRY(std::string target, walker_.name(first->name));
    const ValueKind kind = value_kind(first->value, scope);
    declare(scope, first->name, kind);
    out += typescript_ ? fmt::format("let {}!: {};\n", target, ts_type(kind)) : fmt::format("let {};\n", target);
  }
  KORVANE_TRY(std::string test, condition(loop.condition, scope));
  KORVANE_TRY(std::string body, loop_body(loop.body, [&](const ast::Statement& statement) {
                return generate_statement(statement, scope, plan, depth + 1);
              }));
  out += while_text(kForms, test, body);
  return out;
}

Generated<std::string> JsStatements::generate_function_def_stmt(const ast::FunctionDefNode& function,
                                                                std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  KORVANE_CHECK(check_ends_in_value(function, typescript_ ? "TypeScript" : "JavaScript", typescript_));
  KORVANE_CHECK(check_distinct_parameters(function, walker_.spelling().word));
  // TypeScript types every parameter as a Quantity; JavaScript calls whatever is passed.
  if (typescript_) KORVANE_CHECK(check_parameters_not_called(function, "TypeScript"));
  KORVANE_TRY(std::string name, walker_.function_name(function));
  TypedScope scope;
  scope.in_function = true;
  std::string params;
  for (const std::string& param : function.params) {
    KORVANE_TRY(std::string written, walker_.name(param));
    if (!params.empty()) params += ", ";
    params += written;
    if (typescript_) params += ": Quantity";
    declare(scope, param, ValueKind::Quantity);
  }
  const DeclarationPlan plan = plan_declarations(function.body);
  KORVANE_CHECK(check_single_declarations(function.body, plan, walker_.spelling().word));
  const ScopeGuard guard(walker_, scope, false);
  std::string out = fmt::format("function {}({}){} {{\n", name, params, typescript_ ? ": Quantity" : "");
  KORVANE_CHECK(function_body(
      walker_, function.body,
      ReturnCheck{.scope = scope, .function = function.name, .target = typescript_ ? "TypeScript" : ""},
      [&](const ast::Statement& statement) { return generate_statement(statement, scope, plan, depth + 1); },
      [&out](std::string_view text) { out += fmt::format("    {};\n", text); },
      [&out](std::string_view result) { out += fmt::format("    return {};\n", result); }));
  out += "}\n";
  return out;
}

namespace {

// A printed value as the script shows it. A JavaScript function may give a Bool where the
// generator sees only a call, or nothing (as a body ending in `use` gives the script
// None), so a call's value, or a name's that holds one, shows by its kind at run time,
// and a vector its elements.
std::string shown_at_top(Walker& walker, std::string code, const ast::Expr& value, ValueKind kind,
                         bool typescript) {
  if (kind == ValueKind::Quantity) {
    if (std::optional<std::string> vector = walker.shown_vector(code, value)) return std::move(*vector);
  }
  if (typescript || kind != ValueKind::Quantity || !(value.is<ast::Call>() || walker.kind_known_at_run_time(value))) {
    return walker.shown(std::move(code), kind);
  }
  return fmt::format(
      "((v) => v === undefined ? \"None\" : typeof v === \"boolean\" ? (v ? \"True\" : \"False\") : v)({})", code);
}

}  // namespace

Generated<std::string> JsTranspiler::generate_program(const std::vector<ast::Statement>& statements) const {
  Walker walker(typescript ? ts_spelling() : js_spelling(), statements, check_reads);
  KORVANE_CHECK(walker.ready());
  JsStatements js(walker, typescript);
  TypedScope top;
  const ScopeGuard guard(walker, top, false);
  const DeclarationPlan plan = plan_declarations(statements);
  KORVANE_CHECK(check_single_declarations(statements, plan, walker.spelling().word));
  std::string functions;
  std::string main;
  main.reserve(80 * statements.size());  // about a line and its print per statement
  for (const ast::Statement& statement : statements) {
    if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      KORVANE_TRY(std::string text, js.generate_function_def_stmt(def->node));
      functions += text;
      functions += '\n';
    } else if (const auto* assigned = statement.get_if<ast::Assignment>()) {
      const ValueKind kind = value_kind(assigned->value, top);
      KORVANE_TRY(std::string line, js.assignment(assigned->name, assigned->value, top, plan, true));
      KORVANE_TRY(std::string name, walker.name(assigned->name));
      std::string label;
      append_template_text(label, assigned->name);
      fmt::format_to(std::back_inserter(main), "{};\nconsole.log(`{}: ${{{}}}`);\n", line, label,
                     shown_at_top(walker, std::move(name), assigned->value, kind, typescript));
    } else if (const auto* expression = statement.get_if<ast::Expression>()) {
      const std::optional<AssertCall> assertion = as_assert_call(expression->expr, top.bools);
      if (!assertion) {
        KORVANE_TRY(std::string value, walker.expr(expression->expr));
        fmt::format_to(std::back_inserter(main), "console.log({});\n",
                       shown_at_top(walker, std::move(value), expression->expr,
                                    value_kind(expression->expr, top), typescript));
      } else {
        KORVANE_TRY(std::string line, assertion_statement(walker, kAsserts, *assertion));
        main += line;
        main += ";\n";
      }
    } else if (statement.is<ast::While>()) {
      KORVANE_TRY(std::string text, js.generate_statement(statement, top, plan));
      main += text;
      main += '\n';
    }
    // Imports, exports, returns and guarded returns mean nothing at the top of a module.
  }
  std::string out = fmt::format("// {}\nimport {{ Quantity }} from \"korvane\";\n\n", kBanner);
  out.reserve(out.size() + functions.size() + main.size() + 200);
  if (walker.uses_truth_helper()) {
    out += walker.spelling().truth_helper;
    out += '\n';
  }
  if (walker.uses_elementwise_helper()) {
    out += walker.spelling().elementwise_helper;
    out += '\n';
  }
  if (walker.uses_shown_helper()) {
    out += walker.spelling().shown_helper;
    out += '\n';
  }
  out += functions;
  out += main;
  return out;
}

}  // namespace korvane::script::codegen
