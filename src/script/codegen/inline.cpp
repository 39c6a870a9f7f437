// Binding inlining: values substituted for the names that `where` binds, inner bindings
// first, with the checks that keep the generated code's result the script's.
#include "script/codegen/inline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "script/codegen/depth.hpp"

namespace korvane::script::codegen {
namespace {

// `binary`'s operation over new operands, a leading minus and a value before a unit still
// marked as such.
ast::Expr same_operation(const ast::BinaryOp& binary, ast::Expr left, ast::Expr right) {
  // Only the operator and the two operands go to ast::binary; the two marks are set afterwards, so
  // the copy keeps the leading minus and the grouping before a unit that `binary` carried.
  ast::Expr out = ast::binary(binary.op, std::move(left), std::move(right));
  out.get_if<ast::BinaryOp>()->negation = binary.negation;
  out.get_if<ast::BinaryOp>()->group_before_unit = binary.group_before_unit;
  return out;
}

// A where binding is exactly a "let" call with three positional arguments, the first an
// Identifier; any keyword argument or any other arity makes it an ordinary call, which inlining
// copies with its arguments inlined.
bool is_binding_form(const ast::Call& call) {
  return call.name == ast::reserved::let && call.kwargs.empty() && call.args.size() == 3 &&
         call.args[0].is<ast::Identifier>();
}

// What inlining `name` into a body would do: how often the name is evaluated (a use
// inside a for-expression's body counts twice: it runs once per element), whether a
// string placeholder reads it, and which for-variables enclose a use of it.
struct Uses {
  // A weighted count: each use adds its weight, which starts at 1 and doubles inside each
  // enclosing for-body, so a use inside two nested loop bodies adds 4.
  std::size_t count = 0;
  bool in_placeholder = false;
  // Every for-variable that encloses at least one counted use, gathered so that check_inlining can
  // refuse a value that reads one of them.
  std::set<std::string, std::less<>> enclosing_variables;
};

// What a search for a name looks at: its reads as a value, or its calls.
enum class Use : bool { kRead, kCall };

// Declared ahead because placeholder_uses and uses_name call each other.
bool uses_name(const ast::Expr& expr, std::string_view name, Use use, std::size_t depth);

// Whether the placeholders of `text` read (or call) `name`.
bool placeholder_uses(std::string_view text, std::string_view name, Use use, std::size_t depth) {
  // A text without '{' holds no placeholder, so the parse in split_interpolated is skipped.
  if (text.find('{') == std::string_view::npos) return false;
  for (const StrPart& part : split_interpolated(text)) {
    // Only placeholders that parsed into an Embedded part are searched; one kept as literal
    // "{code}" never counts as a use.
    if (const auto* embedded = std::get_if<Embedded>(&part);
        embedded && uses_name(embedded->expr, name, use, depth + 1)) {
      return true;
    }
  }
  return false;
}

bool placeholder_reads(std::string_view text, std::string_view name, std::size_t depth) {
  return placeholder_uses(text, name, Use::kRead, depth);
}

// Whether `expr` reads the name as an Identifier (or calls it), itself or in a
// placeholder, where no for-variable hides it. Trees past the depth limit count as using it.
bool uses_name(const ast::Expr& expr, std::string_view name, Use use, std::size_t depth) {
  // Answering true past the limit sends every caller down the refusing branch, so a use too deep
  // to see is never taken as absent.
  if (!check_depth(depth)) return true;
  // An Identifier is only ever a read; in call mode it never matches, because a called name is
  // held on the Call node.
  if (const auto* identifier = expr.get_if<ast::Identifier>()) return use == Use::kRead && identifier->name == name;
  if (const auto* text = expr.get_if<ast::StringLit>()) return placeholder_uses(text->text, name, use, depth);
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    return uses_name(*binary->left, name, use, depth + 1) || uses_name(*binary->right, name, use, depth + 1);
  }
  if (const auto* call = expr.get_if<ast::Call>()) {
    // The call's own name counts only in call mode; a read search looks at its arguments alone.
    if (use == Use::kCall && call->name == name) return true;
    for (const ast::Expr& arg : call->args) {
      if (uses_name(arg, name, use, depth + 1)) return true;
    }
    for (const auto& [keyword, value] : call->kwargs) {
      if (uses_name(value, name, use, depth + 1)) return true;
    }
    return false;
  }
  if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    // The iterable is searched in all cases, but the body only when the for-variable is another
    // name: in `for name in xs: name` only `xs` can read the outer name.
    return uses_name(*loop->iterable, name, use, depth + 1) ||
           (loop->variable != name && uses_name(*loop->body, name, use, depth + 1));
  }
  return false;
}

bool reads_name(const ast::Expr& expr, std::string_view name, std::size_t depth) {
  return uses_name(expr, name, Use::kRead, depth);
}

// Walks the same node kinds as uses_name but gathers Uses: `loop_variables` is a stack pushed and
// popped around each for-body, so each use records exactly the for-variables around it. Example:
// in `x + (for v in xs: x)`, the first x adds 1 and the one in the body adds 2, giving count 3 and
// enclosing_variables {v}.
void count_uses(const ast::Expr& expr, std::string_view name, std::size_t weight,
                std::vector<std::string_view>& loop_variables, Uses& uses, std::size_t depth) {
  if (const auto* identifier = expr.get_if<ast::Identifier>()) {
    if (identifier->name == name) {
      uses.count += weight;
      // The whole stack is added at each use, so variables around different uses all end up in the
      // set.
      uses.enclosing_variables.insert(loop_variables.begin(), loop_variables.end());
    }
  } else if (const auto* text = expr.get_if<ast::StringLit>()) {
    // A placeholder read is flagged, not counted, because check_inlining refuses any such use
    // whatever the count.
    if (placeholder_reads(text->text, name, depth)) uses.in_placeholder = true;
  } else if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    count_uses(*binary->left, name, weight, loop_variables, uses, depth + 1);
    count_uses(*binary->right, name, weight, loop_variables, uses, depth + 1);
  } else if (const auto* call = expr.get_if<ast::Call>()) {
    for (const ast::Expr& arg : call->args) count_uses(arg, name, weight, loop_variables, uses, depth + 1);
    for (const auto& [keyword, value] : call->kwargs) count_uses(value, name, weight, loop_variables, uses, depth + 1);
  } else if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    count_uses(*loop->iterable, name, weight, loop_variables, uses, depth + 1);
    // A body whose for-variable is `name` holds no use of the outer name, so it is skipped and its
    // variable is not pushed.
    if (loop->variable != name) {
      loop_variables.push_back(loop->variable);
      // The doubled weight marks a use that runs once per element; the pop after the call restores
      // the stack for the next sibling.
      count_uses(*loop->body, name, 2 * weight, loop_variables, uses, depth + 1);
      loop_variables.pop_back();
    }
  }
}

// True when any QuantityLiteral in the tree carries either uncertainty, searched through operands,
// arguments, keyword values and both parts of a for; identifiers and strings count as none.
bool holds_uncertain_literal(const ast::Expr& expr) {
  if (const auto* literal = expr.get_if<ast::QuantityLiteral>()) {
    return literal->uncertainty.has_value() || literal->minus_uncertainty.has_value();
  }
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    return holds_uncertain_literal(*binary->left) || holds_uncertain_literal(*binary->right);
  }
  if (const auto* call = expr.get_if<ast::Call>()) {
    for (const ast::Expr& arg : call->args) {
      if (holds_uncertain_literal(arg)) return true;
    }
    for (const auto& [keyword, value] : call->kwargs) {
      if (holds_uncertain_literal(value)) return true;
    }
    return false;
  }
  if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    return holds_uncertain_literal(*loop->iterable) || holds_uncertain_literal(*loop->body);
  }
  return false;
}

std::unexpected<std::string> binding_refusal(std::string_view name, std::string_view reason) {
  // Every refusal of a binding shares this prefix, followed by a reason specific to the check that
  // failed.
  return refuse(fmt::format("The where binding '{}' cannot be inlined without changing the result: {}", name, reason));
}

// Nothing when substituting `value` for `name` in `body` keeps the result, else the refusal.
Generated<void> check_inlining(std::string_view name, const ast::Expr& value, const ast::Expr& body) {
  Uses uses;
  std::vector<std::string_view> loop_variables;
  // The count starts at weight 1 with no enclosing for-variables, from the root of the body.
  count_uses(body, name, 1, loop_variables, uses, 0);
  const auto refused = [&](const std::string& reason) { return binding_refusal(name, reason); };
  // A call of the name calls what its value names (replaced): a value that is no
  // name leaves the call nothing to call by name.
  const auto* named = value.get_if<ast::Identifier>();
  // Calls of the name can be redirected only to a plain name. With `f(2)` as the body, `f = g` is
  // accepted, but `f = 3 m` is refused, as is a name that is_raw_block accepts.
  if ((named == nullptr || is_raw_block(named->name)) && uses_name(body, name, Use::kCall, 0)) {
    return refused(fmt::format("the body calls '{}', and its value names no function the call could call", name));
  }
  // Checked before the capture and count checks, so a placeholder read gives this reason even when
  // other checks would also fail.
  if (uses.in_placeholder) {
    return refused("a string placeholder reads it, and text is never substituted");
  }
  for (const std::string& variable : uses.enclosing_variables) {
    // Example: inlining `x = v` into `(for v in xs: x)` would place v inside the loop, where it
    // reads the loop's element rather than the outer v.
    if (reads_name(value, variable, 0)) {
      return refused(fmt::format("the for-variable '{}' around a use would capture that name in its value", variable));
    }
  }
  // Because uses inside a for-body count double, an uncertain value used once inside a loop is
  // refused too: it would be evaluated again for each element.
  if (uses.count > 1 && holds_uncertain_literal(value)) {
    return refused("its value holds an uncertain literal and it is used more than once, which would make each use "
                   "an independent measurement");
  }
  return {};
}

// Whether inlining `expr` gives `expr` again (see inlining_keeps); trees past the depth
// limit count as changed, for inlining to refuse them.
bool inlining_keeps(const ast::Expr& expr, std::size_t depth) {
  // Past the limit the tree is reported as changed, so the caller takes the statement as needing
  // inlining rather than using it as it stands.
  if (!check_depth(depth)) return false;
  if (const auto* call = expr.get_if<ast::Call>()) {
    // A binding form is always replaced, so its presence anywhere means the copy differs.
    if (is_binding_form(*call)) return false;
    for (const ast::Expr& arg : call->args) {
      if (!inlining_keeps(arg, depth + 1)) return false;
    }
    for (const auto& [keyword, value] : call->kwargs) {
      if (!inlining_keeps(value, depth + 1)) return false;
    }
    return true;
  }
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    // Any operation marked as grouped before a unit counts as changed, whatever its operands.
    return !binary->group_before_unit && inlining_keeps(*binary->left, depth + 1) &&
           inlining_keeps(*binary->right, depth + 1);
  }
  if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    return inlining_keeps(*loop->iterable, depth + 1) && inlining_keeps(*loop->body, depth + 1);
  }
  // Identifiers, literals and strings are kept as they are.
  return true;
}

// Declared ahead because the statement overload and the body overload call each other.
bool inlining_keeps(const std::vector<ast::Statement>& body, std::size_t depth);

bool inlining_keeps(const ast::Statement& statement, std::size_t depth) {
  if (!check_depth(depth)) return false;
  if (const auto* def = statement.get_if<ast::FunctionDef>()) return inlining_keeps(def->node.body, depth + 1);
  // Expressions restart at depth 0; only nested statement bodies advance `depth`, so statement
  // nesting and expression nesting are limited separately.
  if (const auto* assignment = statement.get_if<ast::Assignment>()) return inlining_keeps(assignment->value, 0);
  if (const auto* expression = statement.get_if<ast::Expression>()) return inlining_keeps(expression->expr, 0);
  if (const auto* ret = statement.get_if<ast::Return>()) return inlining_keeps(ret->value, 0);
  if (const auto* guard = statement.get_if<ast::GuardIf>()) {
    return inlining_keeps(guard->condition, 0) && inlining_keeps(guard->value, 0);
  }
  if (const auto* loop = statement.get_if<ast::While>()) {
    return inlining_keeps(loop->condition, 0) && inlining_keeps(loop->body, depth + 1);
  }
  // Imports and exports hold no expression, so they are kept.
  return true;
}

bool inlining_keeps(const std::vector<ast::Statement>& body, std::size_t depth) {
  // An empty body counts as kept.
  return std::ranges::all_of(body, [&](const ast::Statement& statement) { return inlining_keeps(statement, depth); });
}

// Keeps the order of `exprs`; the first refusal is returned and the partial result is dropped.
Generated<std::vector<ast::Expr>> inline_all(const std::vector<ast::Expr>& exprs, std::size_t depth) {
  std::vector<ast::Expr> out;
  out.reserve(exprs.size());
  for (const ast::Expr& expr : exprs) {
    KORVANE_TRY(ast::Expr inlined, inline_bindings(expr, depth));
    out.push_back(std::move(inlined));
  }
  return out;
}

// Statements are inlined one by one, in order, and the first refusal ends the body.
Generated<std::vector<ast::Statement>> inline_body(const std::vector<ast::Statement>& body) {
  std::vector<ast::Statement> out;
  out.reserve(body.size());
  for (const ast::Statement& statement : body) {
    KORVANE_TRY(ast::Statement inlined, inline_bindings_stmt(statement));
    out.push_back(std::move(inlined));
  }
  return out;
}

// `expr` with every Identifier `name` replaced by a copy of `replacement` (see
// substitute) and, given `callee`, every call of `name` made a call of `callee`, the name
// a `where` binds it to: the script calls the function (or equation) that name holds
// where the binding stands, which a call of that name there calls as well. Refused where
// a placeholder calls the name (text is never rewritten) or a for-variable named
// `callee` would capture the call.
Generated<ast::Expr> replaced(const ast::Expr& expr, std::string_view name, const ast::Expr& replacement,
                              std::optional<std::string_view> callee, std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  // An Identifier equal to `name` becomes a copy of the whole replacement; any other Identifier is
  // returned as it is.
  if (const auto* identifier = expr.get_if<ast::Identifier>()) return identifier->name == name ? replacement : expr;
  // Strings are only checked when calls are being redirected; for substitute (no callee) they
  // reach the final return unchanged. Placeholder reads were already refused by check_inlining, so
  // only calls are looked for here.
  if (const auto* text = expr.get_if<ast::StringLit>(); text != nullptr && callee) {
    if (placeholder_uses(text->text, name, Use::kCall, depth)) {
      return binding_refusal(name, "a string placeholder calls it, and text is never substituted");
    }
    return expr;
  }
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    KORVANE_TRY(ast::Expr left, replaced(*binary->left, name, replacement, callee, depth + 1));
    KORVANE_TRY(ast::Expr right, replaced(*binary->right, name, replacement, callee, depth + 1));
    return same_operation(*binary, std::move(left), std::move(right));
  }
  if (const auto* call = expr.get_if<ast::Call>()) {
    // The call is renamed only when a callee is given and its name matches; its arguments and
    // keyword values are rewritten in either case, keeping their order.
    ast::Call out{callee && call->name == name ? std::string(*callee) : call->name, {}, {}};
    out.args.reserve(call->args.size());
    for (const ast::Expr& arg : call->args) {
      KORVANE_TRY(ast::Expr done, replaced(arg, name, replacement, callee, depth + 1));
      out.args.push_back(std::move(done));
    }
    for (const auto& [keyword, value] : call->kwargs) {
      KORVANE_TRY(ast::Expr done, replaced(value, name, replacement, callee, depth + 1));
      out.kwargs.emplace_back(keyword, std::move(done));
    }
    return ast::Expr{std::move(out)};
  }
  if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    KORVANE_TRY(ast::Expr iterable, replaced(*loop->iterable, name, replacement, callee, depth + 1));
    // A for-variable equal to `name` shadows it, so the iterable is rewritten but the body is
    // copied verbatim.
    if (loop->variable == name) return ast::Expr{ast::ForExpr{loop->variable, std::move(iterable), *loop->body}};
    // Example: redirecting calls of f to g inside `for g in xs: f(g)` would make the call name the
    // loop variable g rather than the outer g, so this is refused.
    if (callee && loop->variable == *callee && uses_name(*loop->body, name, Use::kCall, depth + 1)) {
      return binding_refusal(
          name, fmt::format("the for-variable '{}' around a call would capture the name of its value", *callee));
    }
    KORVANE_TRY(ast::Expr body, replaced(*loop->body, name, replacement, callee, depth + 1));
    return ast::Expr{ast::ForExpr{loop->variable, std::move(iterable), std::move(body)}};
  }
  // Literals and other leaves are returned unchanged.
  return expr;
}


}  // namespace

// Works bottom-up: the value and the body are inlined first, so inner bindings are gone before the
// check runs and before the name is replaced in the body.
Generated<ast::Expr> inline_bindings(const ast::Expr& expr, std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  if (const auto* call = expr.get_if<ast::Call>()) {
    if (is_binding_form(*call)) {
      // is_binding_form has already required an Identifier as the first argument.
      const std::string& name = call->args[0].get_if<ast::Identifier>()->name;
      KORVANE_TRY(const ast::Expr value, inline_bindings(call->args[1], depth + 1));
      KORVANE_TRY(const ast::Expr body, inline_bindings(call->args[2], depth + 1));
      // A refusal from the check becomes the result of the whole inlining.
      KORVANE_CHECK(check_inlining(name, value, body));
      // A call of the name calls what its value names (check_inlining refused any other value).
      std::optional<std::string_view> callee;
      // When the body calls the name, check_inlining has already required the value to be an
      // Identifier that is not a raw block, so get_if returns that Identifier here.
      if (uses_name(body, name, Use::kCall, depth)) callee = value.get_if<ast::Identifier>()->name;
      // With no callee, replaced only swaps the reads of the name and leaves call names alone.
      return replaced(body, name, value, callee, depth);
    }
    // Any other call keeps its name; its arguments and keyword values are inlined, keeping their
    // order.
    ast::Call out{call->name, {}, {}};
    KORVANE_TRY(out.args, inline_all(call->args, depth + 1));
    out.kwargs.reserve(call->kwargs.size());
    for (const auto& [keyword, value] : call->kwargs) {
      KORVANE_TRY(ast::Expr inlined, inline_bindings(value, depth + 1));
      out.kwargs.emplace_back(keyword, std::move(inlined));
    }
    return ast::Expr{std::move(out)};
  }
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    KORVANE_TRY(ast::Expr left, inline_bindings(*binary->left, depth + 1));
    KORVANE_TRY(ast::Expr right, inline_bindings(*binary->right, depth + 1));
    return same_operation(*binary, std::move(left), std::move(right));
  }
  if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    KORVANE_TRY(ast::Expr iterable, inline_bindings(*loop->iterable, depth + 1));
    KORVANE_TRY(ast::Expr body, inline_bindings(*loop->body, depth + 1));
    return ast::Expr{ast::ForExpr{loop->variable, std::move(iterable), std::move(body)}};
  }
  // Identifiers, literals and strings are copied as they are; placeholders inside strings are
  // never inlined.
  return expr;
}


Generated<ast::Expr> substitute(const ast::Expr& expr, std::string_view name, const ast::Expr& replacement,
                                std::size_t depth) {
  // Passing no callee leaves call names and string texts untouched, as the header promises.
  return replaced(expr, name, replacement, std::nullopt, depth);
}

// The public entry starts at depth 0.
bool inlining_keeps(const ast::Statement& statement) { return inlining_keeps(statement, 0); }

Generated<ast::Statement> inline_bindings_stmt(const ast::Statement& statement) {
  using ast::Statement;
  if (const auto* def = statement.get_if<ast::FunctionDef>()) {
    // The node is copied with an empty body, which the next line fills; decorators are copied
    // untouched.
    ast::FunctionDefNode node{def->node.name, def->node.params,     def->node.param_units, {},
                              def->node.body_lines, def->node.decorators, def->node.doc};
    KORVANE_TRY(node.body, inline_body(def->node.body));
    return Statement{ast::FunctionDef{std::move(node)}};
  }
  if (const auto* assignment = statement.get_if<ast::Assignment>()) {
    KORVANE_TRY(ast::Expr value, inline_bindings(assignment->value));
    return Statement{ast::Assignment{assignment->name, assignment->decorators, std::move(value)}};
  }
  if (const auto* expression = statement.get_if<ast::Expression>()) {
    KORVANE_TRY(ast::Expr expr, inline_bindings(expression->expr));
    return Statement{ast::Expression{std::move(expr)}};
  }
  if (const auto* ret = statement.get_if<ast::Return>()) {
    KORVANE_TRY(ast::Expr value, inline_bindings(ret->value));
    return Statement{ast::Return{std::move(value)}};
  }
  if (const auto* guard = statement.get_if<ast::GuardIf>()) {
    KORVANE_TRY(ast::Expr condition, inline_bindings(guard->condition));
    KORVANE_TRY(ast::Expr value, inline_bindings(guard->value));
    return Statement{ast::GuardIf{std::move(condition), std::move(value)}};
  }
  if (const auto* loop = statement.get_if<ast::While>()) {
    KORVANE_TRY(ast::Expr condition, inline_bindings(loop->condition));
    // The loop keeps its body_lines; its body is filled with the inlined statements next.
    ast::While out{std::move(condition), {}, loop->body_lines};
    KORVANE_TRY(out.body, inline_body(loop->body));
    return Statement{std::move(out)};
  }
  return statement;  // imports and exports
}

}  // namespace korvane::script::codegen
