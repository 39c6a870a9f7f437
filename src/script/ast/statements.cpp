// The statement builder: dispatch on the statement rule, the simple statements, imports
// and exports, assignments, function definitions with their bodies, decorators with
// the lowering of @range, documentation lines, and while loops.
#include "script/ast/statements.hpp"

#include <fmt/format.h>

#include "core/text/unicode.hpp"
#include "script/ast/build.hpp"
#include "script/ast/expressions.hpp"
#include "script/ast/quantities.hpp"

namespace korvane::script::ast {
namespace {

std::string without_quotes(std::string_view text) {
  // Only one pair of surrounding quotes is removed, and nothing is unescaped: "\"m\"" becomes m,
  // and a lone quote stays.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

ParseNode first_child(const ParseNode& node) {
  const ParseNodes children = node.children();
  // The grammar always gives these rules a child, so an empty one means the builder and the
  // grammar disagree, which is reported as an internal fault, not a script error.
  if (children.empty()) throw InternalFault(fmt::format("statement builder: {} without its part", rule_name(node.rule())));
  return *children.begin();
}

// import_stmt = { "use" ~ import_symbols ~ "from" ~ ( string_lit | identifier )
//               | "import" ~ ( string_lit | identifier ) ~ ( "as" ~ identifier )? }
Statement import_stmt(const ParseNode& node) {
  Import result;
  std::optional<std::string> alias;
  std::optional<ImportSpecifier> symbols;
  for (const ParseNode& child : node.children()) {
    if (child.rule() == Rule::import_symbols) {
      // A symbol list written as "*" means every symbol, the same as no list.
      if (unicode::trim(child.text()) == "*") {
        symbols = ImportAll{};
        continue;
      }
      ImportSymbols list;
      for (const ParseNode& item : child.children()) {
        if (item.rule() != Rule::import_symbol_item) continue;
        const std::vector<ParseNode> names = item.children().to_vector();
        if (names.empty()) throw InternalFault("import symbol without its name");
        ImportSymbol symbol{std::string(names.front().text()), std::nullopt};
        // An item with two names takes the first as the symbol and the last as its alias.
        if (names.size() > 1) symbol.alias = std::string(names.back().text());
        list.symbols.push_back(std::move(symbol));
      }
      symbols = std::move(list);
    } else if (child.rule() == Rule::string_lit) {
      result.path = without_quotes(child.text());
    } else if (child.rule() == Rule::identifier) {
      // The first identifier is the module path. A later one, or any identifier after a string
      // path, is the "as" alias.
      if (result.path.empty()) result.path = std::string(child.text());
      else alias = std::string(child.text());
    }
  }
  // A symbol list wins over an alias; with neither, as in `import "m"`, everything is imported.
  if (symbols) result.specifier = std::move(*symbols);
  else if (alias) result.specifier = ImportAlias{std::move(*alias)};
  else result.specifier = ImportAll{};
  return Statement{std::move(result)};
}

// export_stmt = { "export" ~ identifier ~ ( "as" ~ ( string_lit | identifier ) )? }
Statement export_stmt(const ParseNode& node) {
  ExportNode result;
  for (const ParseNode& child : node.children()) {
    // The first identifier is the exported name and, until an "as" part replaces it, also its
    // alias.
    if (child.rule() == Rule::identifier && result.name.empty()) {
      result.name = std::string(child.text());
      result.alias = result.name;
    } else if (child.rule() == Rule::identifier) {
      result.alias = std::string(child.text());
    } else if (child.rule() == Rule::string_lit) {
      result.alias = without_quotes(child.text());
    }
  }
  return Statement{Export{std::move(result)}};
}

// while_stmt = { _while_kw ~ _nl ~ expr ~ _nl ~ "{" ~ _nl ~ ( stmt ~ _nl )* ~ "}" }
Result<Statement> while_stmt(const ParseNode& node) {
  const ParseNodes children = node.children();
  auto it = children.begin();
  // The keyword node is skipped when present, so the next child must be the condition.
  if (it != children.end() && (*it).rule() == Rule::_while_kw) ++it;
  if (it == children.end()) throw InternalFault("while loop without its condition");
  KORVANE_TRY(Expr condition, parse_expr(*it));
  While result{std::move(condition), {}, {}};
  for (++it; it != children.end(); ++it) {
    // Only `stmt` children form the body; braces and newline nodes are passed over. body_lines is
    // kept parallel to body.
    if ((*it).rule() != Rule::stmt) continue;
    KORVANE_TRY(Statement statement, parse_statement(first_child(*it)));
    result.body.push_back(std::move(statement));
    result.body_lines.push_back((*it).line());
  }
  return Statement{std::move(result)};
}

Result<DecoratorNode> decorator(const ParseNode& node) {
  const ParseNodes children = node.children();
  auto it = children.begin();
  if (it == children.end()) throw InternalFault("decorator without its name");
  // The first child's text is the decorator name; every later child is parsed as one argument
  // expression.
  DecoratorNode result{std::string((*it).text()), {}};
  for (++it; it != children.end(); ++it) {
    KORVANE_TRY(Expr arg, parse_expr(*it));
    result.args.push_back(std::move(arg));
  }
  return result;
}

// @range(variable, min, max) is @requires(variable >= min, ...) and @requires(variable <= max, ...).
Result<void> lower_range(DecoratorNode range, std::vector<DecoratorNode>& out) {
  if (range.args.size() != 3) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("@range expects 3 arguments (variable, min, max), got {}", range.args.size())));
  }
  const auto* variable = range.args[0].get_if<Identifier>();
  if (variable == nullptr)
    return std::unexpected(KorvaneError::generic("@range's first argument must be a bare parameter name"));
  const std::string name = variable->name;
  // Builds @requires(op(name, bound), message). For @range(v, 0, 10), this gives requires(op_>=(v,
  // 0), "v must be >= the @range lower bound") and the matching op_<= one.
  const auto requires_bound = [&](std::string_view op, Expr bound, std::string_view message) {
    std::vector<Expr> condition_args;
    condition_args.push_back(identifier(name));
    condition_args.push_back(std::move(bound));
    std::vector<Expr> args;
    args.push_back(call(std::string(op), std::move(condition_args)));
    // The message is formatted at run time so that its single "{}" takes the parameter name.
    args.push_back(Expr{StringLit{fmt::format(fmt::runtime(message), name)}});
    out.push_back(DecoratorNode{"requires", std::move(args)});
  };
  // The lower bound's requires comes before the upper one's, both appended where the @range stood
  // among the decorators.
  requires_bound("op_>=", std::move(range.args[1]), "{} must be >= the @range lower bound");
  requires_bound("op_<=", std::move(range.args[2]), "{} must be <= the @range upper bound");
  return {};
}

// "///" repeated, then one blank, taken off a documentation line.
std::string doc_line(std::string_view text) {
  while (text.starts_with("///")) text.remove_prefix(3);
  if (text.starts_with(' ')) text.remove_prefix(1);
  return std::string(text);
}

}  // namespace

Result<Statement> parse_statement(const ParseNode& node) {
  // The recursion depth is checked before any nested statement is built, its failure returned.
  KORVANE_CHECK(build::check_stack(node));
  switch (node.rule()) {
    case Rule::stmt:
      // A `stmt` wrapper is unwrapped to the statement rule it holds.
      return parse_statement(first_child(node));
    case Rule::expr: {
      KORVANE_TRY(Expr expr, parse_expr(node));
      return Statement{Expression{std::move(expr)}};
    }
    case Rule::import_stmt:
      return import_stmt(node);
    case Rule::export_stmt:
      return export_stmt(node);
    case Rule::assignment:
      return parse_assignment(node);
    case Rule::function_def:
    case Rule::assignment_fn:
      return parse_function_def(node);
    case Rule::raw_block:
      // A raw block is kept whole as an identifier whose name is its full source text.
      return Statement{Expression{identifier(std::string(node.text()))}};
    case Rule::return_stmt: {
      KORVANE_TRY(Expr value, parse_expr(first_child(node)));
      return Statement{Return{std::move(value)}};
    }
    case Rule::guard_if_stmt: {
      const std::vector<ParseNode> parts = node.children().to_vector();
      // parts[0] is the condition; parts[1] is the return node, whose first child is the returned
      // value.
      if (parts.size() < 2) throw InternalFault("guarded return without its condition or return");
      KORVANE_TRY(Expr condition, parse_expr(parts[0]));
      KORVANE_TRY(Expr value, parse_expr(first_child(parts[1])));
      return Statement{GuardIf{std::move(condition), std::move(value)}};
    }
    case Rule::while_stmt:
      return while_stmt(node);
    case Rule::decorated_stmt:
      return parse_decorated_stmt(node);
    case Rule::documented_stmt:
      return parse_documented_stmt(node);
    // An unlisted rule is an ordinary error rather than an internal fault, so the caller can
    // report it.
    default:
      return std::unexpected(
          KorvaneError::generic(fmt::format("Unexpected statement rule: {}", rule_name(node.rule()))));
  }
}

// assignment = { identifier ~ "=" ~ _nl ~ expr }
Result<Statement> parse_assignment(const ParseNode& node) {
  std::string name;
  std::optional<Expr> value;
  for (const ParseNode& child : node.children()) {
    // If several identifier or expr children appear, the last one of each wins. Decorators start
    // empty and are filled by parse_decorated_stmt.
    if (child.rule() == Rule::identifier) name = std::string(child.text());
    if (child.rule() == Rule::expr) {
      KORVANE_TRY(value, parse_expr(child));
    }
  }
  if (!value) throw InternalFault("assignment without its value");
  return Statement{Assignment{std::move(name), {}, std::move(*value)}};
}

// function_def = { "fn" ~ identifier ~ "(" ~ params? ~ ")" ~ "=" ~ ( block_body | expr ) }
// assignment_fn = { identifier ~ "(" ~ params? ~ ")" ~ "=" ~ ( block_body | expr ) }
Result<Statement> parse_function_def(const ParseNode& node) {
  FunctionDefNode result;
  for (const ParseNode& child : node.children()) {
    switch (child.rule()) {
      case Rule::params:
        for (const ParseNode& param : child.children()) {
          // A bare parameter has no unit; an empty entry is pushed so param_units stays as long as
          // params.
          if (param.rule() != Rule::param_item) {
            result.params.emplace_back(param.text());
            result.param_units.emplace_back();
            continue;
          }
          const std::vector<ParseNode> parts = param.children().to_vector();
          if (parts.empty()) throw InternalFault("parameter without its name");
          result.params.emplace_back(parts[0].text());
          // The unit text has any trailing comment cut off and is trimmed before it is stored.
          result.param_units.push_back(parts.size() > 1 ? std::optional<std::string>(without_comment(parts[1].text()))
                                                        : std::nullopt);
        }
        break;
      case Rule::identifier:
        result.name = std::string(child.text());
        break;
      case Rule::expr: {
        // An expression body becomes a single Expression statement, labelled with the definition's
        // own line.
        KORVANE_TRY(Expr body, parse_expr(child));
        result.body.push_back(Statement{Expression{std::move(body)}});
        result.body_lines.push_back(node.line());
        break;
      }
      case Rule::block_body:
        for (const ParseNode& line : child.children()) {
          // Indentation markers are skipped. A line may be a `stmt` wrapper or the statement node
          // itself.
          if (line.rule() == Rule::_nl_indent) continue;
          const ParseNode statement_node = line.rule() == Rule::stmt ? first_child(line) : line;
          KORVANE_TRY(Statement statement, parse_statement(statement_node));
          result.body.push_back(std::move(statement));
          result.body_lines.push_back(line.line());
        }
        break;
      default:
        break;
    }
  }
  return Statement{FunctionDef{std::move(result)}};
}

// decorated_stmt = { ( decorator ~ _nl )+ ~ ( function_def | assignment_fn | assignment ) }
Result<Statement> parse_decorated_stmt(const ParseNode& node) {
  std::vector<DecoratorNode> decorators;
  std::optional<Statement> target;
  for (const ParseNode& child : node.children()) {
    switch (child.rule()) {
      case Rule::function_def:
      case Rule::assignment_fn: {
        KORVANE_TRY(target, parse_function_def(child));
        break;
      }
      case Rule::assignment: {
        KORVANE_TRY(target, parse_assignment(child));
        break;
      }
      case Rule::decorator: {
        KORVANE_TRY(DecoratorNode d, decorator(child));
        // @range never reaches the tree itself; its two requires decorators take its place in
        // order, and a malformed @range fails the whole statement.
        if (d.name == "range") KORVANE_CHECK(lower_range(std::move(d), decorators));
        else decorators.push_back(std::move(d));
        break;
      }
      default:
        break;
    }
  }
  if (!target)
    return std::unexpected(KorvaneError::generic("decorated statement is missing its function or assignment"));
  // The collected decorators attach to either a function or an assignment, replacing its empty
  // list.
  if (auto* function = target->get_if<FunctionDef>()) function->node.decorators = std::move(decorators);
  else if (auto* assignment = target->get_if<Assignment>()) assignment->decorators = std::move(decorators);
  else throw InternalFault("decorated statement is neither a function nor an assignment");
  return std::move(*target);
}

// documented_stmt = { ( doc_comment ~ _nl )+ ~ ( decorated_stmt | function_def | assignment_fn | assignment ) }
Result<Statement> parse_documented_stmt(const ParseNode& node) {
  std::vector<std::string> lines;
  std::optional<Statement> target;
  for (const ParseNode& child : node.children()) {
    switch (child.rule()) {
      case Rule::assignment:
      case Rule::function_def:
      case Rule::assignment_fn:
      case Rule::decorated_stmt: {
        // parse_statement is used here so that a decorated target goes through
        // parse_decorated_stmt and keeps its decorators.
        KORVANE_TRY(target, parse_statement(child));
        break;
      }
      case Rule::doc_comment:
        lines.push_back(doc_line(child.text()));
        break;
      default:
        break;
    }
  }
  if (!target)
    return std::unexpected(KorvaneError::generic("documented statement is missing its function or assignment"));
  // Doc lines are joined with "\n" and kept only for functions; for an assignment target, they are
  // dropped.
  if (auto* function = target->get_if<FunctionDef>()) {
    std::string doc;
    for (std::size_t i = 0; i < lines.size(); ++i) doc += (i > 0 ? "\n" : "") + lines[i];
    function->node.doc = std::move(doc);
  }
  return std::move(*target);
}

}  // namespace korvane::script::ast
