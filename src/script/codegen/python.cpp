// The Python target: its spelling table, the program emitter and the statements.
#include "script/codegen/python.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "script/builtins/mod.hpp"
#include "script/codegen/depth.hpp"
#include "script/codegen/statements.hpp"

namespace korvane::script::codegen {
namespace {

// Rows that replace a non-ASCII character of a name with ASCII text. sanitize_identifier applies
// them in table order, and every occurrence is replaced before the next row, so "Δσ" becomes
// "delta_sigma". Each replacement is plain ASCII, so no later row can match text an earlier row
// wrote.
constexpr std::array<CharacterRow, 9> kCharacters{{
    {"≈", "_approx"},
    {"±", "_pm"},
    {"σ", "_sigma"},
    {"π", "pi"},
    {"Δ", "delta"},
    {"μ", "micro"},
    {"λ", "lambda"},
    {"θ", "theta"},
    {"Ω", "omega"},
}};

// The 35 reserved words of Python. They go into the name table of kPython beside the character
// rows, the module's own names and the predefined names.
constexpr std::array<std::string_view, 35> kKeywords{
    "False", "None",   "True",    "and",      "as",     "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",      "elif",   "else",   "except", "finally",  "for",
    "from",  "global", "if",      "import",   "in",     "is",     "lambda", "nonlocal", "not",
    "or",    "pass",   "raise",   "return",   "try",    "while",  "with",   "yield",
};

// The names the generated module defines or imports itself, and the built-ins its
// code calls (a variable format would capture every format code).
constexpr std::array<std::string_view, 23> kFileNames{
    "Q_",     "Quantity", "KorEquation", "KorFunction", "kor_function",   "math",   "print",
    "str",    "vector",   "gradient",    "trapz",       "solve",          "deriv",  "integral",
    "__all_exports__", "format", "list", "AssertionError", "ImportError", "args", "kvn_truth",
    "kvn_each", "kvn_chain",
};

// The names Python predefines: a script name among them is renamed, so that the code
// the generated module writes (and the kind test it relies on) keeps Python's own.
constexpr std::string_view kBuiltinNames[] = {
#include "script/codegen/python_builtins.inc"
};

// The names every Python module's namespace holds before its first line runs.
constexpr std::string_view kModuleNames[] = {
    "__annotations__", "__builtins__", "__cached__", "__doc__",     "__file__",
    "__loader__",      "__name__",     "__package__", "__spec__",
};

// Joins both name lists at compile time into one array whose size is the sum of theirs, so every
// slot is filled.
constexpr auto kPredefined = [] {
  std::array<std::string_view, std::size(kBuiltinNames) + std::size(kModuleNames)> out{};
  // The built-in names fill the front of the array and the module names start right after them, at
  // the offset of the first list's length.
  std::ranges::copy(kBuiltinNames, out.begin());
  std::ranges::copy(kModuleNames, out.begin() + std::size(kBuiltinNames));
  return out;
}();

// \xhh, \uXXXX or \UXXXXXXXX (Python reads "\0" and a digit as an octal escape).
void escape_python(std::string& out, char32_t c) {
  // The code point is widened to an unsigned integer so that fmt writes it as hexadecimal digits.
  // The width then depends only on its range.
  const auto code = static_cast<std::uint32_t>(c);
  // Two hex digits cover every code below 0x100, so U+00E9 becomes \xe9. A zero becomes \x00
  // rather than \0.
  if (code < 0x100) {
    fmt::format_to(std::back_inserter(out), "\\x{:02x}", code);
  } else if (code < 0x10000) {
    fmt::format_to(std::back_inserter(out), "\\u{:04x}", code);
  } else {
    // Anything beyond U+FFFF needs the eight-digit form, for example U+1F600 becomes \U0001f600.
    fmt::format_to(std::back_inserter(out), "\\U{:08x}", code);
  }
}

// NaN is the only double unequal to itself, so value != value picks it out. Any other value is
// written as an infinity whose sign follows the value.
std::string python_non_finite(double value) {
  if (value != value) return "math.nan";
  return value > 0 ? "math.inf" : "-math.inf";
}

// Writes a quantity as a call of Q_ with the number and the quoted unit. A literal without a unit
// passes the quoted empty text. The uncertainty goes in as a keyword argument, and only when the
// literal has one.
Generated<std::string> python_literal(Walker& walker, const ast::QuantityLiteral& literal) {
  std::string out = "Q_(";
  out += walker.number(literal.value);
  out += ", ";
  out += walker.quote(literal.unit.value_or(""));
  if (literal.uncertainty) {
    out += ", uncertainty=";
    out += walker.number(*literal.uncertainty);
  }
  out += ')';
  return out;
}

// `left` arrives already generated. An exponent that is a plain literal with no unit, or an empty
// unit, and no minus uncertainty is written as a bare number, so x squared stays `x ** 2` rather
// than raising to a Q_ quantity. Every other exponent is generated in full.
Generated<std::string> python_power(Walker& walker, const ast::BinaryOp& power, std::string left) {
  if (const auto* exponent = power.right->get_if<ast::QuantityLiteral>();
      exponent != nullptr && (!exponent->unit || exponent->unit->empty()) && !exponent->minus_uncertainty) {
    return fmt::format("({} ** {})", left, walker.number(exponent->value));
  }
  // A refusal while generating the exponent is returned at once, so no partial power text is
  // built.
  KORVANE_TRY(std::string right, walker.expr(*power.right));
  return fmt::format("({} ** {})", left, right);
}

// Each literal piece is quoted. Each placeholder is generated one level deeper and wrapped in
// str(), so a quantity joins the text as its printed form. The pieces are then summed: literal "v
// = " and placeholder v give ("v = " + str(v)) with the walker's quoting.
Generated<std::string> python_string(Walker& walker, const std::vector<StrPart>& parts, std::size_t depth) {
  std::vector<std::string> pieces;
  pieces.reserve(parts.size());
  for (const StrPart& part : parts) {
    if (const auto* literal = std::get_if<Literal>(&part)) {
      pieces.push_back(walker.quote(literal->text));
    } else {
      KORVANE_TRY(std::string code, walker.embedded(std::get<Embedded>(part), depth + 1));
      pieces.push_back(fmt::format("str({})", code));
    }
  }
  // With a single piece there is nothing to join, so a text without placeholders stays one quoted
  // literal with no parentheses.
  if (pieces.size() == 1) return std::move(pieces.front());
  return fmt::format("({})", fmt::join(pieces, " + "));
}

// A triple-quoted literal whose quotes, backslashes and escape set are escaped, so that
// nothing in the block ends it.
std::string python_raw_block(Walker& walker, std::string_view text) {
  // walker.quote's own opening and closing quote marks, together with the two added on each side,
  // give three quote marks at each end.
  const std::string inner = walker.quote(text);
  return "\"\"" + inner + "\"\"";
}

// The built-ins: the Quantity methods, format, and the functions of the prelude.
constexpr auto kBuiltins = joined_rows(kQuantityMethods, std::array<BuiltinRow, 8>{{
                                                             {"format", 1, "format({0})"},
                                                             {"format", 2, "format({0}, {1})"},
                                                             {"vector", BuiltinRow::kAnyArity, "vector({0})"},
                                                             {"gradient", BuiltinRow::kAnyArity, "gradient({0})"},
                                                             {"trapz", BuiltinRow::kAnyArity, "trapz({0})"},
                                                             {"solve", BuiltinRow::kAnyArity, "solve({0})"},
                                                             {"deriv", BuiltinRow::kAnyArity, "deriv({0})"},
                                                             {"integral", BuiltinRow::kAnyArity, "integral({0})"},
                                                         }});

// The table that the shared walker and statement code read to write Python. In each template, {0},
// {1} and {2} are positional: for_expr takes the sequence, the loop name and the body, and
// conditional takes the condition, the value if true and the value if false. Both helper texts are
// only written when the walker reports that it used them.
const Spelling kPython{
    .word = "Python",
    .escape = escape_python,
    .names = {kCharacters, kKeywords, kFileNames, false, kPredefined},
    .true_text = "True",
    .false_text = "False",
    .arithmetic = {"({0} + {1})", "({0} - {1})", "({0} * {1})", "({0} / {1})"},
    .n_ary = {"({0})", "({0})"},
    .n_ary_joiner = {" + ", " * "},
    .n_ary_term = "{0}",
    .chain_operators = {" + ", " - ", " * ", " / "},
    .comparison = {"({0} > {1})", "({0} < {1})", "({0} >= {1})", "({0} <= {1})", "({0} == {1})", "({0} != {1})"},
    .plain_equality = {"({0} == {1})", "({0} != {1})"},
    .logical_or = "({0} or {1})",
    .logical_and = "({0} and {1})",
    .logical_not = "(not {0})",
    .convert = "{0}.to({1})",
    .for_expr = "[{2} for {1} in {0}]",
    .keyword_argument = "{0}={1}",
    .conditional = "({1} if {0} else {2})",
    .truth_test = "{0}",
    .string_truth_test = "(({0}) in (\"1\", \"true\", \"True\"))",
    .run_time_truth_test = "kvn_truth({0})",
    // The script's truth of every kind: a Quantity or a number by its magnitude, a Bool
    // as it is, three texts, and nothing else (a vector, None, a function) is true.
    .truth_helper = "def kvn_truth(value):\n"
                    "    if isinstance(value, bool):\n"
                    "        return value\n"
                    "    if isinstance(value, str):\n"
                    "        return value in (\"1\", \"true\", \"True\")\n"
                    "    if isinstance(value, (int, float)):\n"
                    "        return abs(value) > 1e-15\n"
                    "    return isinstance(value, Quantity) and bool(value)\n",
    .bool_text = "{0}",
    .run_time_none_text = "(lambda v: \"\" if v is None else v)({0})",
    .nothing_word = "a None",
    .elementwise = "kvn_each({0}, {1}, lambda x, y: {2})",
    .elementwise_power = "({0} ** {1})",
    .elementwise_nothing = "None",
    .elementwise_chain = "kvn_chain({0}, [{1}])",
    .elementwise_step = "(lambda x, y: {0}, {1})",
    .elementwise_helper = "def kvn_each(a, b, operation):\n"
                          "    if isinstance(a, list) and isinstance(b, list):\n"
                          "        if len(a) != len(b):\n"
                          "            raise ValueError(\"Vector length mismatch in binary operation\")\n"
                          "        return [kvn_each(x, y, operation) for x, y in zip(a, b)]\n"
                          "    if isinstance(a, list):\n"
                          "        return [kvn_each(x, b, operation) for x in a]\n"
                          "    if isinstance(b, list):\n"
                          "        return [kvn_each(a, y, operation) for y in b]\n"
                          "    return operation(a, b)\n"
                          "\n"
                          "def kvn_chain(value, steps):\n"
                          "    for operation, operand in steps:\n"
                          "        value = kvn_each(value, operand, operation)\n"
                          "    return value\n",
    .quantity_literal = python_literal,
    .power = python_power,
    .string_literal = python_string,
    .raw_block = python_raw_block,
    .non_finite = python_non_finite,
    .builtins = kBuiltins,
    .language = "Python",
    .writes_imports = true,
};

// The prelude after the banner line.
constexpr std::string_view kPrelude =
    "import math\n"
    "from korvane import Q_, Quantity, KorEquation, KorFunction, kor_function\n"
    "\n"
    "try:\n"
    "    from korvane.builtins import vector, gradient, trapz, solve, deriv, integral\n"
    "except ImportError:\n"
    "    def vector(*args): return list(args)\n"
    "\n";

// Whether `statements`, or a body or loop among them at any depth, export a name.
bool exports_anything(const std::vector<ast::Statement>& statements, std::size_t depth) {
  // Past the depth limit, the answer is yes without looking further. An unused table is harmless,
  // but an export written without the table would fail at run time when `__all_exports__[...]` is
  // assigned.
  if (depth > kMaxCodegenDepth) return true;
  return std::ranges::any_of(statements, [depth](const ast::Statement& statement) {
    // Function bodies and loop bodies are searched too, because generate_statement writes an
    // export wherever it stands, so an export nested inside them also needs the module-level
    // table.
    if (statement.is<ast::Export>()) return true;
    if (const auto* def = statement.get_if<ast::FunctionDef>()) return exports_anything(def->node.body, depth + 1);
    const auto* loop = statement.get_if<ast::While>();
    return loop != nullptr && exports_anything(loop->body, depth + 1);
  });
}

// Whether a body's lines hold code (a body of comments alone needs a `pass`).
bool holds_code(std::string_view lines) {
  // A line counts as code when, after its leading spaces, it has something other than a `#`. For
  // example, "    # note" and a line of spaces do not count, and an empty body yields false.
  // Python needs a statement after `def ...:` or `while ...:`.
  for (const std::string_view line : split_lines(lines)) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string_view::npos && line[first] != '#') return true;
  }
  return false;
}

}  // namespace

// Every caller shares the one static table.
const Spelling& python_spelling() { return kPython; }

// Replaces only the characters of kCharacters, with no keyword renaming. import relies on this to
// spell a member by the module's own name.
std::string sanitize_identifier(std::string_view name) {
  std::string out(name);
  for (const CharacterRow& row : kCharacters) {
    std::size_t at = 0;
    while ((at = out.find(row.character, at)) != std::string::npos) {
      out.replace(at, row.character.size(), row.text);
      // The search resumes after the inserted text, so the text just written is never searched
      // again.
      at += row.text.size();
    }
  }
  return out;
}

Generated<std::string> PythonTranspiler::generate_statement(const ast::Statement& statement, std::size_t depth) {
  // The depth is checked before dispatch, so deeply nested bodies are refused before any
  // recursion.
  KORVANE_CHECK(check_depth(depth));
  // functions_ above zero means the statement sits in a function body. There Python rejects `from
  // ... import *`, so import refuses it.
  if (const auto* import = statement.get_if<ast::Import>()) return this->import(*import, functions_ > 0);
  if (const auto* exported = statement.get_if<ast::Export>()) {
    KORVANE_TRY(std::string name, walker_.name(exported->node.name));
    // The export stores the value under the script's alias, quoted, in the table that
    // emit_python_program defines once.
    return fmt::format("__all_exports__[{}] = {}", walker_.quote(exported->node.alias), name);
  }
  if (const auto* def = statement.get_if<ast::FunctionDef>()) return function_def(def->node, depth);
  if (const auto* assignment = statement.get_if<ast::Assignment>()) {
    return generate_assignment(assignment->name, assignment->value);
  }
  if (const auto* expression = statement.get_if<ast::Expression>()) return generate_expr(expression->expr);
  if (const auto* ret = statement.get_if<ast::Return>()) {
    KORVANE_TRY(std::string value, generate_expr(ret->value));
    return "return " + value;
  }
  if (const auto* guard = statement.get_if<ast::GuardIf>()) {
    KORVANE_TRY(std::string condition, walker_.condition(guard->condition));
    KORVANE_TRY(std::string value, generate_expr(guard->value));
    return fmt::format("if {}: return {}", condition, value);
  }
  // Every statement kind not matched above is taken to be a While.
  return while_loop(*statement.get_if<ast::While>(), depth);
}

// The value is generated first. Its kind is then recorded only while a typed scope is installed,
// which is the case at top level and inside functions.
Generated<std::string> PythonTranspiler::generate_assignment(std::string_view name, const ast::Expr& value) {
  KORVANE_TRY(std::string code, generate_expr(value));
  if (scope_ != nullptr) {
    // A Python name takes any kind: the last one assigned is the one a condition tests.
    const ValueKind kind = value_kind(value, *scope_);
    note_bool(*scope_, name, kind);
    // insert_or_assign replaces an earlier kind, so after x = 1 and then x = true, conditions test
    // x as a Bool.
    scope_->kinds.insert_or_assign(std::string(name), kind);
  }
  KORVANE_TRY(std::string target, walker_.name(name));
  // Generated code that begins with a double quote and contains '=' is a text holding an equation.
  // So eq = "F = m*a" becomes eq = KorEquation(...) around the quoted text. The test is on the
  // generated code, so any '=' within the text triggers it.
  if (!code.empty() && code.front() == '"' && code.find('=') != std::string::npos) {
    return fmt::format("{} = KorEquation({})", target, code);
  }
  return fmt::format("{} = {}", target, code);
}

Generated<std::string> PythonTranspiler::function_def(const ast::FunctionDefNode& function, std::size_t depth) {
  KORVANE_CHECK(check_ends_in_value(function, "Python", false));
  KORVANE_CHECK(check_distinct_parameters(function, "Python"));
  TypedScope scope;
  // Every parameter starts with the Quantity kind, since its real kind is only known at the call.
  for (const std::string& param : function.params) declare(scope, param, ValueKind::Quantity);
  const ScopeGuard guard(walker_, scope, false);
  // The destructor puts the outer scope back on every exit, including an early return from
  // KORVANE_TRY. std::exchange installs the function's scope while saving the old pointer.
  struct Restore {
    TypedScope*& scope;
    TypedScope* outer;
    ~Restore() { scope = outer; }
  } restore{scope_, std::exchange(scope_, &scope)};
  ++functions_;
  // The counter drops again on every exit, even a refusal, so a refused function does not leave
  // later top-level star imports looking as though they were inside a function.
  struct Leave {
    std::size_t& count;
    ~Leave() { --count; }
  } leave{functions_};
  std::string body;
  for (std::size_t i = 0; i < function.body.size(); ++i) {
    const ast::Statement& statement = function.body[i];
    const bool last = i + 1 == function.body.size();
    // A final expression statement becomes the function's return value instead of a bare
    // expression line.
    if (const auto* expression = statement.get_if<ast::Expression>(); last && expression != nullptr) {
      KORVANE_TRY(std::string value, generate_expr(expression->expr));
      append_indented(body, "return " + value, "    ");
      continue;
    }
    KORVANE_TRY(std::string text, generate_statement(statement, depth + 1));
    append_indented(body, text, "    ");
    // A function that ends in an assignment returns the assigned value, as in the script.
    if (const auto* assignment = statement.get_if<ast::Assignment>(); last && assignment != nullptr) {
      KORVANE_TRY(std::string name, walker_.name(assignment->name));
      append_indented(body, "return " + name, "    ");
    }
  }
  // A body that is empty or holds only comments gets `pass`, so the `def` is still valid Python.
  if (!holds_code(body)) append_indented(body, "pass", "    ");
  KORVANE_TRY(std::string name, walker_.function_name(function));
  std::string params;
  for (std::size_t i = 0; i < function.params.size(); ++i) {
    KORVANE_TRY(std::string param, walker_.name(function.params[i]));
    if (i > 0) params += ", ";
    params += param;
  }
  // The decorator records the script's own name and parameter names, quoted, while the `def` line
  // uses the names the walker writes. This lets the runtime function keep the script's names.
  return fmt::format("@kor_function(name={}, params={})\ndef {}({}):\n{}", walker_.quote(function.name),
                     quoted_list(function.params, python_spelling().escape), name, params, body);
}

// The condition goes through walker.condition, and the body is indented by four spaces like a
// function body, with `pass` for a body that holds no code.
Generated<std::string> PythonTranspiler::while_loop(const ast::While& loop, std::size_t depth) {
  KORVANE_TRY(std::string condition, walker_.condition(loop.condition));
  std::string body;
  for (const ast::Statement& statement : loop.body) {
    KORVANE_TRY(std::string text, generate_statement(statement, depth + 1));
    append_indented(body, text, "    ");
  }
  if (!holds_code(body)) append_indented(body, "pass", "    ");
  return fmt::format("while {}:\n{}", condition, body);
}

Generated<std::string> PythonTranspiler::import(const ast::Import& import, bool in_function) {
  std::string path = import.path;
  // A path such as units/si becomes units.si before the built-in check and the split.
  std::ranges::replace(path, '/', '.');
  // The built-in families' members are the prelude's: a call of one writes it by its own name.
  if (path == "builtins" || domain_members(path)) return fmt::format("# Builtin module '{}' imported", path);
  // Each part of the module path is a Python name, so that no path text becomes code.
  std::string module = "korvane";
  // Each dotted segment goes through walker.name, including an empty one: the loop runs while
  // start <= size. For "units.si", the segments are "units" (ending at 5) and then "si" (ending at
  // 8, after which start = 9 stops the loop). The result is korvane.units.si.
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('.', start), path.size());
    KORVANE_TRY(std::string part, walker_.name(std::string_view(path).substr(start, end - start)));
    module += '.';
    module += part;
    start = end + 1;
  }
  if (std::holds_alternative<ast::ImportAll>(import.specifier)) {
    // Python rejects a star import inside a function body, so it is refused here with the script's
    // path in the message.
    if (in_function) {
      return refuse(fmt::format(
          "An import of all names from '{}' is not supported inside a function in Python codegen", path));
    }
    return fmt::format("from {} import *", module);
  }
  if (const auto* alias = std::get_if<ast::ImportAlias>(&import.specifier)) {
    KORVANE_TRY(std::string name, walker_.name(alias->name));
    return fmt::format("import {} as {}", module, name);
  }
  std::string names;
  // Symbols are joined with ", ". The module's member is spelled by sanitize_identifier alone, and
  // it is bound under walker.name of the alias, or of the name itself when there is no alias.
  for (const ast::ImportSymbol& symbol : std::get<ast::ImportSymbols>(import.specifier).symbols) {
    if (!names.empty()) names += ", ";
    // The module's own name, bound under the name the code writes for the script's.
    const std::string member = sanitize_identifier(symbol.name);
    KORVANE_TRY(std::string bound, walker_.name(symbol.alias.value_or(symbol.name)));
    names += member;
    // `as` is added only when the bound name differs, so a member whose two spellings agree is
    // imported plainly.
    if (bound != member) names += " as " + bound;
  }
  return fmt::format("from {} import {}", module, names);
}

// The text is built in this order: banner, prelude, an optional export table, then each statement.
// The helpers are inserted last, at the point after the export table, because which helpers are
// needed is only known once every statement has been generated.
Generated<std::string> emit_python_program(const std::vector<ast::Statement>& statements, bool check_reads) {
  Walker walker(python_spelling(), statements, check_reads);
  // A walker that is not ready makes the whole program refuse before any text is written.
  KORVANE_CHECK(walker.ready());
  PythonTranspiler python(walker);
  std::string out;
  // About a line of 40 characters and its print per statement: the text grows in place
  // instead of being copied at every doubling.
  out.reserve(kPrelude.size() + 80 * statements.size());
  out += "# ";
  out += kBanner;
  out += '\n';
  out += kPrelude;
  // The table the exports fill, defined once when the script exports anything, a body too.
  if (exports_anything(statements, 0)) {
    out += "__all_exports__ = {}\n";
  }
  // Records where the helper definitions will go, ahead of every statement line that may call
  // them.
  const std::size_t helpers_at = out.size();
  TypedScope top;
  const ScopeGuard guard(walker, top, false);
  python.set_scope(&top);
  // A reference into the live scope, so each assertion sees the Bool names noted by the
  // assignments before it.
  const BoolNames& bools = top.bools;
  for (const ast::Statement& statement : statements) {
    if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      KORVANE_TRY(std::string line, python.generate_assignment(assignment->name, assignment->value));
      KORVANE_TRY(std::string name, walker.name(assignment->name));
      out += line;
      // Each top-level assignment is followed by a print of "name: value". The label is the
      // script's name and the f-string braces hold the Python name. For example, x = 3 also writes
      // print(f"x: {x}").
      fmt::format_to(std::back_inserter(out), "\nprint(f\"{}: {{{}}}\")\n", assignment->name, name);
    } else if (const auto* expression = statement.get_if<ast::Expression>()) {
      // An expression statement that is an assertion call becomes an `if not ... raise` line. Any
      // other expression is printed.
      const std::optional<AssertCall> assertion = as_assert_call(expression->expr, bools);
      if (!assertion) {
        KORVANE_TRY(std::string value, python.generate_expr(expression->expr));
        fmt::format_to(std::back_inserter(out), "print({})\n", value);
      } else if (const auto* plain = std::get_if<AssertBool>(&*assertion)) {
        KORVANE_TRY(std::string condition, python.generate_expr(*plain->condition));
        out += fmt::format("if not ({}): raise AssertionError(\"assertion failed\")\n", condition);
      } else if (const auto* with_message = std::get_if<AssertBoolMessage>(&*assertion)) {
        KORVANE_TRY(std::string condition, python.generate_expr(*with_message->condition));
        KORVANE_TRY(std::string message, python.generate_expr(*with_message->message));
        out += fmt::format("if not ({}): raise AssertionError({})\n", condition, message);
      } else {
        const auto& compare = std::get<AssertCompare>(*assertion);
        KORVANE_TRY(std::string a, python.generate_expr(*compare.first));
        KORVANE_TRY(std::string b, python.generate_expr(*compare.second));
        // `assert` compares approximately, using the tolerances 1e-9 and 1e-12. Any other compare
        // name uses exact_eq. Both messages show the two values through str.format.
        if (compare.name == "assert") {
          out += fmt::format(
              "if not ({0}).approx_eq({1}, 1e-9, 1e-12): raise AssertionError(\"assert failed: {{}} != "
              "{{}}\".format({0}, {1}))\n",
              a, b);
        } else {
          out += fmt::format(
              "if not ({0}).exact_eq({1}): raise AssertionError(\"exact_assert failed: {{}} != {{}}\".format({0}, "
              "{1}))\n",
              a, b);
        }
      }
    } else if (statement.is<ast::Return>() || statement.is<ast::GuardIf>()) {
      // A return or a guard at top level writes nothing.
      continue;  // a return outside a function means nothing in a module
    } else {
      KORVANE_TRY(std::string text, python.generate_statement(statement));
      // A statement whose text is empty adds no blank line.
      if (!text.empty()) {
        out += text;
        out += '\n';
      }
    }
  }
  std::string helpers;
  if (walker.uses_truth_helper()) fmt::format_to(std::back_inserter(helpers), "{}\n", python_spelling().truth_helper);
  if (walker.uses_elementwise_helper()) {
    fmt::format_to(std::back_inserter(helpers), "{}\n", python_spelling().elementwise_helper);
  }
  // Inserting at helpers_at puts the helper definitions after the prelude and export table but
  // before every statement line.
  out.insert(helpers_at, helpers);
  return out;
}

}  // namespace korvane::script::codegen
