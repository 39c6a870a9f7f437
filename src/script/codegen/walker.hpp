// The one walk over the syntax tree that every target shares. A target is a table of
// spellings (Spelling: operator templates, literal words, its name rules) plus the few
// functions where it really differs (quantity literals, powers, strings, raw blocks);
// the walk itself, the names and the checks live here once.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "script/ast/tree.hpp"
#include "script/codegen/helpers.hpp"
#include "script/codegen/kind_flow.hpp"
#include "script/codegen/placeholders.hpp"
#include "script/codegen/resolve.hpp"
#include "script/codegen/scope.hpp"

namespace korvane::script::codegen {

class Walker;

// One row of a target's character table: a character of script names and its text.
struct CharacterRow {
  std::string_view character;
  std::string_view text;
};

// The characters of script names that are no part of a Rust, Java or JavaScript identifier.
inline constexpr std::array<CharacterRow, 2> kSymbolCharacters{{
    {"≈", "_approx"},
    {"±", "_pm"},
}};

// The built-ins every target writes as methods of its Quantity, which keep the unit
// (script name, method): sqrt, abs, sin, cos, tan, exp, ln, log (log10), floor, ceil.
inline constexpr std::array<BuiltinRow, 10> kQuantityMethods{{
    {"sqrt", 1, "({0}).sqrt()"},
    {"abs", 1, "({0}).abs()"},
    {"sin", 1, "({0}).sin()"},
    {"cos", 1, "({0}).cos()"},
    {"tan", 1, "({0}).tan()"},
    {"exp", 1, "({0}).exp()"},
    {"ln", 1, "({0}).ln()"},
    {"log", 1, "({0}).log10()"},
    {"floor", 1, "({0}).floor()"},
    {"ceil", 1, "({0}).ceil()"},
}};

// The rows of `first` followed by those of `second`.
template <std::size_t N, std::size_t M>
constexpr std::array<BuiltinRow, N + M> joined_rows(const std::array<BuiltinRow, N>& first,
                                                    const std::array<BuiltinRow, M>& second) {
  std::array<BuiltinRow, N + M> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = first[i];
  for (std::size_t i = 0; i < M; ++i) out[N + i] = second[i];
  return out;
}

// How a target spells script names.
struct NameRules {
  std::span<const CharacterRow> characters;  // replaced in every name, in table order
  std::span<const std::string_view> reserved;    // words that are never a name
  std::span<const std::string_view> file_names;  // names the generated file itself uses
  bool camel_case = false;                    // snake_to_camel after the characters
  std::span<const std::string_view> predefined = {};  // names the target's language predefines
};

// The table of one target. Templates are fmt format strings with numbered fields.
struct Spelling {
  std::string_view word;  // the target's name in messages ("Python")
  EscapeWriter escape;    // the escape set in string literals
  NameRules names;
  std::string_view true_text;
  std::string_view false_text;
  std::array<std::string_view, 4> arithmetic;  // Add, Sub, Mul, Div: {0} left, {1} right
  // A run of three or more sums (products): {0} the terms, each through `n_ary_term` and
  // joined by the run's joiner; a long run nests no deeper than one call.
  std::array<std::string_view, 2> n_ary;         // Add, Mul
  std::array<std::string_view, 2> n_ary_joiner;  // Add, Mul
  std::string_view n_ary_term;                   // {0} one term
  // Where the target's operators associate to the left: a run of three or more terms of
  // "+" and "-" (of "*" and "/") written as one flat chain through `n_ary`, each term
  // after its operator (Add, Sub, Mul, Div); empty: runs of one operator only.
  std::array<std::string_view, 4> chain_operators = {};
  std::array<std::string_view, 6> comparison;  // >, <, >=, <=, ==, !=: {0} left, {1} right
  std::array<std::string_view, 2> plain_equality;  // ==, != of two Bools or two Strings
  std::string_view logical_or;                 // {0} {1}
  std::string_view logical_and;                // {0} {1}
  std::string_view logical_not;                // {0}
  std::string_view convert;                    // {0} value, {1} the quoted unit text
  std::string_view for_expr;                   // {0} iterable, {1} variable, {2} body; empty: refused
  std::string_view keyword_argument;           // {0} name, {1} value; empty: refused
  std::string_view conditional;                // {0} the test, {1} then, {2} else (evaluated lazily)
  std::string_view truth_test;                 // {0} a Quantity's code as a condition
  std::string_view string_truth_test;          // {0} a String's: true for "1", "true" and "True"
  // {0} a value whose kind only the run tells, through the helper below; empty: the
  // target holds one kind per value and knows it.
  std::string_view run_time_truth_test = {};
  std::string_view truth_helper = {};          // the helper's definition, written once when used
  std::string_view bool_text;                  // {0} a Bool's code inside a text: "True" or "False"
  // {0} the code of a value inside a text that may hold a Bool only the run tells:
  // "True" or "False" for a Bool, any other value as it is; empty: as `bool_text` shows it.
  std::string_view run_time_bool_text = {};
  // A value that may be nothing (what a body ending in `use` or `export` gives) in a text:
  // nothing as no text, a Bool as `run_time_bool_text`, anything else as itself.
  std::string_view run_time_none_text = {};
  // Nothing where a refusal names the kinds compared: "nothing", as the script says, or
  // the target's own word for it ("a None").
  std::string_view nothing_word = "nothing";
  // {0} the code of a value inside a text that may be a vector, through the helper below:
  // "[" and its elements so shown, separated by ", ", and "]"; a Bool as `run_time_bool_text`.
  std::string_view run_time_vector_text = {};
  std::string_view shown_helper = {};  // the helper's definition, written once when used
  // Arithmetic where an operand may be a vector, element by element through the helper
  // below: {0} the left code, {1} the right, {2} the operation on one pair of elements,
  // written with the operand templates over `x` and `y`; empty: the target has no vectors.
  std::string_view elementwise = {};
  std::string_view elementwise_power = {};     // {0} x, {1} y: one element to the power
  std::string_view elementwise_nothing = {};   // the right code of a conversion
  // A run of two or more such operations nested to the left, as one flat call: {0} the
  // first operand, {1} the steps, each `elementwise_step` ({0} the operation, {1} the
  // operand) and separated by ", "; empty: each operation through `elementwise`.
  std::string_view elementwise_chain = {};
  std::string_view elementwise_step = {};
  std::string_view elementwise_helper = {};    // the helper's definition, written once when used
  bool one_kind_per_value = false;             // a value holds one kind: conditionals' branches agree
  // The places where a target differs.
  Generated<std::string> (*quantity_literal)(Walker& walker, const ast::QuantityLiteral& literal);
  Generated<std::string> (*power)(Walker& walker, const ast::BinaryOp& power, std::string left);
  Generated<std::string> (*string_literal)(Walker& walker, const std::vector<StrPart>& parts, std::size_t depth);
  std::string (*raw_block)(Walker& walker, std::string_view text);
  std::string (*non_finite)(double value);  // inf, -inf, NaN
  // A name passed by value (a call argument, a for-iterable): {0} the name; empty: as it is.
  std::string_view by_value = {};
  // The built-in calls the target writes; every other built-in, and a for-expression
  // when `for_expr` is empty, is refused.
  std::span<const BuiltinRow> builtins = {};
  std::string_view language = {};  // the target's name in the refusal of a built-in
  bool writes_imports = false;     // the file imports what the script's `use` statements name
  bool variables_hide_functions = false;  // a variable in scope hides a function of its name from calls
};

// The walk of one program for one target: expressions written through the target's
// table, and every name the code writes checked and converted once.
class Walker {
 public:
  // `program` is the statement list that will be generated: the names it binds
  // (assignments, functions, parameters, for-variables, imported names) take the
  // target's full treatment, every other name only its character table.
  // With `check_reads`, a read of a name that nothing binds on every path to it is
  // refused (for a target that does not check its names when compiling, which would read
  // whatever it predefines, or fail at run time).
  Walker(const Spelling& spelling, const std::vector<ast::Statement>& program, bool check_reads = false);

  const Spelling& spelling() const { return spelling_; }

  // Nothing when every text of the program can be written, else the first refusal.
  Generated<void> ready() const;

  // Whether the code written so far tests a value through the target's truth helper,
  // which the file must then define.
  bool uses_truth_helper() const { return uses_truth_helper_; }
  // Whether the code written so far applies arithmetic element by element, through the
  // target's helper that the file must then define.
  bool uses_elementwise_helper() const { return uses_elementwise_helper_; }
  // Whether the code written so far shows a value through the target's shown helper.
  bool uses_shown_helper() const { return uses_shown_helper_; }

  // The expression's code.
  Generated<std::string> expr(const ast::Expr& expr, std::size_t depth = 0);
  // The code of a placeholder's expression: a Bool shows as the script shows it. Refused
  // where it applies arithmetic, a conversion, a format or a Quantity method to a Bool,
  // a String or a name the program gives values of more than one kind (the script keeps
  // such a placeholder as its text, or shows the value unchanged).
  Generated<std::string> embedded(const Embedded& part, std::size_t depth);
  // The code of a printed or embedded value of `kind`: a Bool's through the target's
  // `bool_text` ("True" or "False", as the script shows it), any other as it is.
  std::string shown(std::string code, ValueKind kind) const;
  // The code of a printed or embedded value that may be a vector, through the target's
  // helper that shows it as the script does; nothing where the target writes no such
  // helper or no vector reaches the value.
  std::optional<std::string> shown_vector(const std::string& code, const ast::Expr& value);
  // The code of an expression handed over by value: a plain name through the target's
  // `by_value` template, anything else as `expr` writes it.
  Generated<std::string> value(const ast::Expr& expr, std::size_t depth = 0);

  // While set, a name read must be in `readable` or a for-variable around it, else
  // "'{}' is not a variable in scope here ({} codegen reads only parameters and earlier
  // variables of the same function)". Null: any name may be read.
  void set_scope(const NameSet* readable) { readable_ = readable; }
  const NameSet* scope() const { return readable_; }

  // The kinds of the names in scope (Bools, Strings, ...), for conditions and branches.
  // Null: no name's kind is known.
  void set_kinds(const TypedScope* kinds) { kinds_ = kinds; }
  const TypedScope* kinds() const { return kinds_; }
  // The kinds set, or a scope that knows no name.
  const TypedScope& known_kinds() const;

  // A condition's code: a Bool as it is, any other value through the script's truth
  // test for its kind. `scope` (else the walker's kinds) tells the kinds of names.
  Generated<std::string> condition(const ast::Expr& expr, const TypedScope* scope = nullptr, std::size_t depth = 0);

  // A script name as the code writes it. A name the program binds gets the character
  // table and, when it is a reserved word or a name of the file, a trailing "_"; other
  // names (built-ins the code calls) only the character table. Refused when the result is no identifier ("'{}'
  // cannot be written as a {} identifier") or when two names would be written alike
  // ("'{}' and '{}' would both be written as '{}' in {} codegen").
  Generated<std::string> name(std::string_view script_name);

  bool binds(std::string_view script_name) const { return bound_.contains(script_name); }

  // Whether the kind of the value `expr` gives is known only when the code runs: that of
  // a parameter, a for-variable, a call's result or a name holding one of those.
  bool kind_known_at_run_time(const ast::Expr& expr, std::size_t depth = 0) const;

  // The name a function definition is written under: its own, or a fresh one where the
  // program defines the name before it or around it.
  Generated<std::string> function_name(const ast::FunctionDefNode& def);

  // A text as the target's string literal.
  std::string quote(std::string_view text) const { return quoted_string(text, spelling_.escape); }
  // A number in the float literal form, or the target's word for a non-finite one.
  std::string number(double value) const;

 private:
  Generated<std::string> call(const ast::Call& call, std::size_t depth);
  Generated<std::string> conditional(const ast::Call& call, std::size_t depth);
  // A run of sums or products written as one n-ary form; nothing for a shorter run.
  Generated<std::optional<std::string>> n_ary(const ast::BinaryOp& binary, std::size_t depth);
  // A binary operation of which an operand may be a vector, element by element.
  Generated<std::string> elementwise(const ast::BinaryOp& binary, std::string left, std::size_t depth);
  // A run of arithmetic where vectors may be, nested to the left, as one flat call;
  // nothing for a shorter run or where the target writes each operation alone.
  Generated<std::optional<std::string>> elementwise_chain(const ast::BinaryOp& binary, std::size_t depth);
  // Whether `expr` may give a vector when the code runs.
  bool may_be_vector(const ast::Expr& expr) const;
  // The arguments' codes, keyword arguments after the positional ones.
  Generated<std::vector<std::string>> arguments(const ast::Call& call, std::size_t depth);
  // The kind `expr` gives as the names in scope tell it; a for-variable's is its own, not
  // that of a name of the scope it hides.
  ValueKind kind_here(const ast::Expr& expr) const;
  // The kinds an operand of a comparison may hold when the code runs: its one kind, or
  // where only the run tells, those the kind flow finds; none for an equation or a function.
  Kinds compared_kinds(const ast::Expr& operand, ValueKind kind, std::size_t depth) const;
  // Enters the names `statements` assign a value of a kind the run tells.
  void collect_run_time_kinds(const std::vector<ast::Statement>& statements, std::size_t depth);
  // Whether `name` calls one of the script's built-ins rather than a script function.
  bool is_script_builtin(std::string_view name) const;
  std::unexpected<std::string> builtin_not_supported(std::string_view name) const;
  // Nothing when every operation of a placeholder's expression takes operands the
  // generated code can compute as the script does, else the refusal (`embedded`).
  // In a placeholder, a conversion of what shows dimensions the unit does not have: the
  // script keeps the text.
  Generated<void> check_converted_dimensions(const ast::BinaryOp& binary, std::string_view code) const;
  // In a placeholder, an exponent or the argument of a built-in that takes only a plain
  // number (`operation`; or an angle, where `angle`) that shows other dimensions: the
  // script keeps the text.
  Generated<void> check_plain_operand(const ast::Expr& value, std::string_view operation, std::string_view code,
                                      bool angle = false) const;
  // In a placeholder, arithmetic of two vectors whose lengths the paths show may differ:
  // the script keeps the text.
  Generated<void> check_combined_lengths(const ast::BinaryOp& binary, std::string_view operation,
                                         std::string_view code) const;
  Generated<void> check_shown_operands(const ast::Expr& expr, std::string_view code, std::size_t depth) const;
  // Nothing unless `value`, an operand of `operation` in the placeholder `code`, holds a
  // value whose kind only the run tells (a parameter, a call's result) and may hold a Bool,
  // a String or nothing there, which the script would show otherwise than the code does.
  Generated<void> check_run_time_operand(const ast::Expr& value, std::string_view operation, std::string_view code,
                                         Kinds refused = kBoolKind | kStringKind | kNoneKind) const;
  // Nothing unless the program shows that the comparison (or the sum or difference), in
  // the placeholder `code`, may meet a plain number on one side and a quantity with
  // dimensions on the other, or two dimensions that differ, which the script cannot
  // compare (or add: `verb`) and keeps the text for.
  Generated<void> check_compared_dimensions(const Comparison& comparison, std::string_view code,
                                            std::string_view verb = "compare") const;
  // Nothing unless `value`, an operand of `operation` in the placeholder `code`, may hold a
  // vector that the operation cannot take as the script does: arithmetic or a conversion
  // on one holding a Bool, a String or nothing (element by element), a format or a
  // Quantity method on any.
  Generated<void> check_vector_operand(const ast::Expr& value, std::string_view operation, std::string_view code) const;
  // Nothing unless `call`, in the placeholder `code`, calls a calc member that takes texts
  // (deriv, integral, solve) with an expression or variable that may be other than a
  // String: the script keeps the placeholder's text where that call fails.
  Generated<void> check_texts_passed(const ast::Call& call, std::string_view code) const;
  // Nothing unless a text argument of `call`, a call of the calc member `member`, holds a
  // placeholder that may give a number or a quantity: the script reads such a text with
  // the value itself (its unit, sign and uncertainty kept, all its digits), not the text
  // generated code would show, so it is refused.
  Generated<void> check_calc_texts(const ast::Call& call, std::string_view member) const;
  // Nothing unless `element`, of a vector or of a for-expression's result, may be nothing
  // (kNoneKind) on a target that tells it at run time, which the script holds in the
  // vector and shows as no text.
  Generated<void> check_element_not_nothing(const ast::Expr& element) const;
  // Nothing unless `operand`, of the arithmetic `binary`, holds a value whose kind only the
  // run tells and may hold a Bool or nothing there, or may hold a vector holding one, on
  // which the script's arithmetic fails (a run that reaches it fails, or a placeholder
  // keeps its text) where Python's would compute with a Bool as a number.
  Generated<void> check_arithmetic_operand(const ast::Expr& operand, const ast::BinaryOp& binary,
                                           std::size_t depth) const;
  // A text's code from its pieces: the planned ones of a text of the program (which the
  // kind flow knows by address), else the pieces of `text` split where they are written.
  // `raw`: a raw block, which keeps its own form when it has no placeholder.
  Generated<std::string> text_code(const void* key, std::string_view text, std::size_t depth, bool raw);
  std::string characters(std::string_view script_name) const;
  // The script name `node` (a call or a read of a function) is written under.
  std::string_view written_name(const void* node, std::string_view script_name) const;
  // Whether the call `node` of a name a `use` binds calls the imported member rather
  // than a function of the script.
  bool calls_import(const void* node) const;

  // What a `use … from` statement binds a name to: the member of a built-in family, or
  // the function or value of a script module.
  struct Imported {
    std::string_view path;
    std::string_view member;
    bool family = false;
  };
  // Enters the names the imports of `statements` bind, at any depth.
  void collect_imports(const std::vector<ast::Statement>& statements, std::size_t depth);
  // Nothing unless `name` is imported from a script module, which a target that writes
  // no imports cannot reach.
  Generated<void> check_not_from_a_module(std::string_view name) const;

  const Spelling& spelling_;
  Generated<PlaceholderPlan> placeholders_;
  Generated<NameResolution> resolution_;
  NameMap<Imported> imports_;
  NameSet bound_;
  NameSet mixed_kinds_;     // names assigned values of more than one kind
  NameSet run_time_kinds_;  // names whose kind only the run tells (untyped targets)
  bool uses_truth_helper_ = false;
  bool uses_elementwise_helper_ = false;
  bool uses_shown_helper_ = false;
  KindFlow flow_;  // the kinds values may hold at run time (untyped targets), else none known
  // The calls of one positional argument that may compose two functions, with the code of
  // the placeholder each is in (empty outside texts).
  std::vector<std::pair<const ast::Call*, std::string_view>> one_argument_calls_;
  NameMap<std::string> written_;       // script name -> code
  NameMap<std::string> normal_owner_;  // NFKC of the code -> script name
  // The words of the spelling's name rules: the reserved ones, and those with the file's
  // own names and the predefined ones (a bound name among them takes a trailing "_").
  std::unordered_set<std::string_view> reserved_words_;
  std::unordered_set<std::string_view> kept_words_;
  const NameSet* readable_ = nullptr;
  const TypedScope* kinds_ = nullptr;
  std::vector<std::string_view> loop_variables_;  // for-variables around the expression
};

// Whether `call` is a conditional (`if c then a else b`, `c ? a : b`).
bool is_conditional(const ast::Call& call);

// The text of a raw block: its backticks at both ends removed, then trimmed of white space.
std::string_view raw_block_text(std::string_view block);

// Whether `expr` is a plain name (not a raw block).
bool is_plain_name(const ast::Expr& expr);

// `text` with each line (split_lines) after `indent`; the lines joined by line feeds.
void append_indented(std::string& out, std::string_view text, std::string_view indent);

// Whether a format code has this shape: "." then digits then letters, or one
// of the words "base", "frac", "ifrac".
bool is_format_spec(std::string_view text);

}  // namespace korvane::script::codegen
