// The Rust target: its spelling table, the program emitter and the statements.
#include "script/codegen/rust.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "script/codegen/depth.hpp"
#include "script/codegen/statements.hpp"

namespace korvane::script::codegen {
namespace {

// Rust's reserved words (51 entries, "try" among them), handed to the spelling's name rules
// together with kSymbolCharacters and kFileNames so that a script name equal to one of them is not
// written as it stands.
constexpr std::array<std::string_view, 51> kKeywords{
    "as",       "async",  "await",  "break",   "const",    "continue", "crate",   "dyn",   "else",
    "enum",     "extern", "false",  "fn",      "for",      "if",       "impl",    "in",    "let",
    "loop",     "match",  "mod",    "move",    "mut",      "pub",      "ref",     "return", "self",
    "Self",     "static", "struct", "super",   "trait",    "true",     "type",    "unsafe", "use",
    "where",    "while",  "abstract", "become", "box",     "do",       "final",   "macro", "override",
    "priv",     "typeof", "unsized", "virtual", "yield",   "try",
};

// The names the generated file itself uses.
// The names the generated file itself uses, and those of the prelude it relies on
// (a variable None or a function Ok would stand for the enum's variant).
constexpr std::array<std::string_view, 12> kFileNames{
    "Quantity", "main", "None", "Some", "Ok", "Err", "Result", "Box", "Vec", "String", "std", "_",
};

std::string rust_non_finite(double value) {
  // NaN is the only double that is not equal to itself, so this test catches it. Any other value
  // gets an infinity chosen by its sign, so a finite value passed here would also come out as an
  // infinity.
  if (value != value) return "f64::NAN";
  return value > 0 ? "f64::INFINITY" : "f64::NEG_INFINITY";
}

// The Quantity constructors are followed by `.unwrap()`, so each literal yields a Quantity rather
// than a Result. A literal without a unit gets the quoted empty text as its unit.
Generated<std::string> rust_literal(Walker& walker, const ast::QuantityLiteral& literal) {
  const std::string unit = walker.quote(literal.unit.value_or(""));
  if (literal.uncertainty) {
    return fmt::format("Quantity::with_uncertainty({}, {}, {}).unwrap()", walker.number(literal.value),
                       walker.number(*literal.uncertainty), unit);
  }
  return fmt::format("Quantity::new({}, {}).unwrap()", walker.number(literal.value), unit);
}

// `powi` for a whole literal exponent that fits 32 bits, `powf` for any other.
Generated<std::string> rust_power(Walker& walker, const ast::BinaryOp& power, std::string left) {
  // Only a literal exponent can use `powi`. For example, `x ^ 3` gives `x.powi(3).unwrap()`, while
  // `x ^ 2.5` or `x ^ 1e10` (above the 32-bit maximum) falls through to `powf`.
  if (const auto* exponent = power.right->get_if<ast::QuantityLiteral>()) {
    const double value = exponent->value;
    if (std::isfinite(value) && std::trunc(value) == value &&
        value >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
        value <= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
      // The cast is defined only because the range test above keeps the value inside int32.
      return fmt::format("{}.powi({}).unwrap()", left, static_cast<std::int32_t>(value));
    }
  }
  // A non-literal exponent, or a literal that fails the test, is generated as an ordinary value
  // and passed to `powf`.
  KORVANE_TRY(std::string right, walker.value(*power.right));
  return fmt::format("{}.powf({}).unwrap()", left, right);
}

// A `to_string` of the text, or a `format!` whose literal braces are doubled.
Generated<std::string> rust_string(Walker& walker, const std::vector<StrPart>& parts, std::size_t depth) {
  std::string format;
  std::vector<std::string> arguments;
  // Braces are doubled only when some part is embedded, because only then does the text become a
  // `format!` pattern, where `{` opens a placeholder. Text passed to `to_string` keeps its braces
  // single.
  const bool embeds = std::ranges::any_of(parts, [](const StrPart& part) { return std::holds_alternative<Embedded>(part); });
  for (const StrPart& part : parts) {
    if (const auto* literal = std::get_if<Literal>(&part)) {
      for (const char c : literal->text) {
        format += c;
        // Example: the parts "a{" and an embedded x give the pattern "a{{{}" with one argument.
        if (embeds && (c == '{' || c == '}')) format += c;
      }
    } else {
      // An embedded expression is generated one depth level deeper and stands as a `{}`
      // placeholder, its code becoming the matching argument in order.
      KORVANE_TRY(std::string code, walker.embedded(std::get<Embedded>(part), depth + 1));
      format += "{}";
      arguments.push_back(std::move(code));
    }
  }
  // Without embedded parts the text stays a plain literal, so "a{" gives `"a{".to_string()`.
  if (arguments.empty()) return walker.quote(format) + ".to_string()";
  return fmt::format("format!({}, {})", walker.quote(format), fmt::join(arguments, ", "));
}

std::string rust_raw_block(Walker& walker, std::string_view text) { return walker.quote(text) + ".to_string()"; }

// These templates are fmt patterns: `{0}`, `{1}` are the operands and `{{`/`}}` come out as single
// braces. Arithmetic and n-ary terms take `&(...)`, so operands are borrowed rather than moved.
// Ordering compares `canonical_magnitude()`, while equality goes through `kvn_eq`.
const Spelling kRust{
    .word = "Rust",
    .escape = escape_braced,
    .names = {kSymbolCharacters, kKeywords, kFileNames, false},
    .true_text = "true",
    .false_text = "false",
    .arithmetic = {"(&({0}) + &({1}))", "(&({0}) - &({1}))", "(&({0}) * &({1}))", "(&({0}) / &({1}))"},
    .n_ary = {"Quantity::sum(&[{0}])", "Quantity::product(&[{0}])"},
    .n_ary_joiner = {", ", ", "},
    .n_ary_term = "&({0})",
    .comparison = {"({0}.canonical_magnitude() > {1}.canonical_magnitude())",
                   "({0}.canonical_magnitude() < {1}.canonical_magnitude())",
                   "({0}.canonical_magnitude() >= {1}.canonical_magnitude())",
                   "({0}.canonical_magnitude() <= {1}.canonical_magnitude())",
                   "({0}).kvn_eq(&({1}))", "(!({0}).kvn_eq(&({1})))"},
    .plain_equality = {"({0} == {1})", "({0} != {1})"},
    .logical_or = "({0} || {1})",
    .logical_and = "({0} && {1})",
    .logical_not = "(!{0})",
    .convert = "({0}).to({1}).unwrap()",
    .for_expr = "",
    .keyword_argument = "",
    .conditional = "(if {0} {{ {1} }} else {{ {2} }})",
    .truth_test = "({0}).is_truthy()",
    .string_truth_test = "matches!(({0}).as_str(), \"1\" | \"true\" | \"True\")",
    .bool_text = "(if {0} {{ \"True\" }} else {{ \"False\" }})",
    .one_kind_per_value = true,
    .quantity_literal = rust_literal,
    .power = rust_power,
    .string_literal = rust_string,
    .raw_block = rust_raw_block,
    .non_finite = rust_non_finite,
    .by_value = "{0}.clone()",
    .builtins = kQuantityMethods,
    .language = "Rust",
    .variables_hide_functions = true,
};

// Whether a statement list assigns `name` (in loops too; not in nested functions).
bool assigns(const std::vector<ast::Statement>& statements, std::string_view name, std::size_t depth) {
  // Past the depth cap the answer is true, so a parameter is then declared `mut`. An unneeded
  // `mut` only draws a Rust warning, while a missing one would fail to compile.
  if (depth > kMaxCodegenDepth) return true;
  for (const ast::Statement& statement : statements) {
    // Only direct assignments and the bodies of while loops are searched. Guards and nested
    // function definitions are not entered.
    if (const auto* assignment = statement.get_if<ast::Assignment>(); assignment != nullptr && assignment->name == name) {
      return true;
    }
    if (const auto* loop = statement.get_if<ast::While>(); loop != nullptr && assigns(loop->body, name, depth + 1)) {
      return true;
    }
  }
  return false;
}

// The statement shapes.
constexpr StatementForms kForms{
    .return_value = "return {0};",
    .guard = "if {0} {{ return {1}; }}",
    .while_loop = "while {0} {{\n{1}\n}}",
    .returns_by_value = true,
};

// After formatting, `"{{}}"` becomes `"{}"`, the Rust placeholder through which `assert!` prints
// the message in `{1}`.
constexpr AssertForms kAsserts{
    .plain = "assert!({0}, \"assertion failed\")",
    .with_message = "assert!({0}, \"{{}}\", {1})",
    .compare = "({0}).{1}(&({2})){3}",
    .assert_method = "kvn_assert",
    .exact_assert_method = "kvn_exact_assert",
};

// `print_value` likewise becomes `println!("{}", value)`. `label_end` ends a printed label with
// the `{}` for its value.
constexpr MainForms kMain{
    .indent = "    ",
    .function_end = "\n\n",
    .label_end = ": {}",
    .print_assignment = "println!({0}, {1});",
    .print_value = "println!(\"{{}}\", {0});",
};

}  // namespace

const Spelling& rust_spelling() { return kRust; }

Generated<std::string> RustTranspiler::condition(const ast::Expr& expr, const TypedScope& scope) {
  return codegen::condition(walker_, expr, scope);
}

// An assertion in `main` uses `?`, which propagates the failure out of `main`'s Result. Inside a
// function, which returns a bare Quantity, it uses `.unwrap()` instead.
Generated<std::string> RustTranspiler::expression_statement(const ast::Expr& expr, const TypedScope& scope) {
  const std::optional<AssertCall> assertion = as_assert_call(expr, scope.bools);
  if (!assertion) return walker_.expr(expr);
  // `?` needs a function returning a Result: only `main` does.
  return assertion_statement(walker_, kAsserts, *assertion, scope.in_function ? ".unwrap()" : "?");
}

Generated<std::string> RustTranspiler::generate_assignment(std::string_view name, const ast::Expr& value,
                                                           TypedScope& scope) {
  // The kind is taken before the name is declared, so a reassignment is compared with the kind the
  // name already had.
  const ValueKind kind = value_kind(value, scope);
  note_bool(scope, name, kind);
  KORVANE_TRY(std::string code, walker_.value(value));
  KORVANE_TRY(std::string target, walker_.name(name));
  // Example: `x = 1 m` then `x = 2 m` gives `let mut x = ...;` followed by `x = ...;`. A later `x
  // = true` is refused, because one Rust binding holds one type.
  if (scope.declared.contains(name)) {
    KORVANE_CHECK(check_kind(scope, name, kind, "Rust"));
    return fmt::format("{} = {};", target, code);
  }
  declare(scope, name, kind);
  return fmt::format("let mut {} = {};", target, code);
}

Generated<std::string> RustTranspiler::generate_statement(const ast::Statement& statement, TypedScope& scope,
                                                          std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  // Imports and exports produce no Rust text at all.
  if (statement.is<ast::Import>() || statement.is<ast::Export>()) return std::string();
  // A nested definition becomes its own `pub fn` item, generated one depth level deeper.
  if (const auto* def = statement.get_if<ast::FunctionDef>()) return generate_function_def(def->node, depth + 1);
  if (const auto* assignment = statement.get_if<ast::Assignment>()) {
    return generate_assignment(assignment->name, assignment->value, scope);
  }
  if (const auto* expression = statement.get_if<ast::Expression>()) {
    KORVANE_TRY(std::string code, expression_statement(expression->expr, scope));
    // An assertion is already a full statement. Any other expression is wrapped so that its value
    // is dropped.
    if (as_assert_call(expression->expr, scope.bools)) return code;
    // A value the body drops is evaluated and borrowed, never moved: its names stay usable.
    return fmt::format("let _ = &({});", code);
  }
  if (const auto* ret = statement.get_if<ast::Return>()) return return_statement(walker_, kForms, *ret);
  if (const auto* guard = statement.get_if<ast::GuardIf>()) return guard_statement(walker_, kForms, *guard, scope);
  // Every remaining statement is taken to be a While.
  return while_loop(*statement.get_if<ast::While>(), scope, depth);
}

Generated<std::string> RustTranspiler::while_loop(const ast::While& loop, TypedScope& scope, std::size_t depth) {
  // Each body statement is generated one level deeper against the same scope, whose loop-local
  // names `scoped_while` handles.
  return scoped_while(walker_, kForms, loop, scope,
                      [&](const ast::Statement& statement) { return generate_statement(statement, scope, depth + 1); });
}

Generated<std::string> RustTranspiler::generate_function_def(const ast::FunctionDefNode& function, std::size_t depth) {
  // All checks run before any text is produced, so a refused function leaves nothing behind.
  KORVANE_CHECK(check_depth(depth));
  KORVANE_CHECK(check_ends_in_value(function, "Rust"));
  KORVANE_CHECK(check_distinct_parameters(function, "Rust"));
  KORVANE_CHECK(check_parameters_not_called(function, "Rust"));
  KORVANE_TRY(std::string name, walker_.function_name(function));
  // The function gets a scope of its own rather than the top level's, and `in_function` makes its
  // assertions use `.unwrap()`.
  TypedScope scope;
  scope.in_function = true;
  std::string params;
  for (const std::string& param : function.params) {
    KORVANE_TRY(std::string written, walker_.name(param));
    if (!params.empty()) params += ", ";
    // A parameter the body assigns is a mutable binding.
    if (assigns(function.body, param, 0)) params += "mut ";
    params += written;
    params += ": Quantity";
    declare(scope, param, ValueKind::Quantity);
  }
  const ScopeGuard guard(walker_, scope, true);
  std::string body;
  // Every body line is indented four spaces, and lines after the first are preceded by a line
  // feed.
  const auto add = [&body](std::string_view text) { body += fmt::format("{}    {}", body.empty() ? "" : "\n", text); };
  KORVANE_CHECK(function_body(
      walker_, function.body, ReturnCheck{.scope = scope, .function = function.name, .target = "Rust"},
      [&](const ast::Statement& statement) { return generate_statement(statement, scope, depth + 1); },
      [&](std::string& text) {
        // Text that `ends_statement` does not recognise as already terminated gets a `;` before it
        // is added.
        if (!ends_statement(text)) text += ';';
        add(text);
      },
      add));
  // Every function takes and returns Quantity values only.
  return fmt::format("pub fn {}({}) -> Quantity {{\n{}\n}}", name, params, body);
}

Generated<std::string> emit_rust_program(const std::vector<ast::Statement>& statements) {
  Walker walker(rust_spelling(), statements);
  // If the walker is not ready, its refusal is returned before anything is generated.
  KORVANE_CHECK(walker.ready());
  RustTranspiler rust(walker);
  TypedScope top;
  // The top-level scope is held in the guard for the whole walk. Each callback routes one kind of
  // top-level item to the transpiler, with functions starting at depth 0.
  const ScopeGuard guard(walker, top, true);
  KORVANE_TRY(MainProgram program,
              main_walk(
                  walker, kMain, statements, top,
                  [&rust](const ast::FunctionDefNode& function) { return rust.generate_function_def(function); },
                  [&rust](std::string_view name, const ast::Expr& value, TypedScope& scope) {
                    return rust.generate_assignment(name, value, scope);
                  },
                  [&rust](const ast::Expr& expr, const TypedScope& scope) { return rust.expression_statement(expr, scope); },
                  [&rust](const ast::Statement& statement, TypedScope& scope) {
                    return rust.generate_statement(statement, scope);
                  }));
  const std::string& functions = program.functions;
  const std::vector<std::string>& main_lines = program.main_lines;
  std::string out = fmt::format("// {}\nuse korvane_core::Quantity;\n\n", kBanner);
  // The extra 80 bytes cover the fixed text of `main`'s header and its `Ok(())` tail.
  out.reserve(out.size() + functions.size() + text_size(main_lines) + 80);
  out += functions;
  // `main` is written only when the top level has lines. Its `Result` return type is what lets
  // assertions at the top level use `?`.
  if (!main_lines.empty()) {
    out += "fn main() -> Result<(), Box<dyn std::error::Error>> {\n";
    append_joined(out, main_lines, "\n");
    out += "\n    Ok(())\n}\n";
  }
  return out;
}

}  // namespace korvane::script::codegen
