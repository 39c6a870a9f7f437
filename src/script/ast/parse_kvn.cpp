// The program entry: the grammar from `program`, one statement per `stmt` node with the
// line and column it starts at, then the two checks over the whole program.
#include "script/ast/parse_kvn.hpp"

#include "script/ast/decorators.hpp"
#include "script/ast/quantities.hpp"
#include "script/ast/shadowing.hpp"
#include "script/ast/statements.hpp"
#include "script/grammar/kvn_parser.hpp"

namespace korvane::script {

Result<ast::Program> parse_kvn(std::string_view source) {
  auto tree = KvnParser::parse(Rule::program, source);
  if (!tree) return std::unexpected(tree.error().to_error());

  ast::Program program;
  std::vector<std::size_t> columns;
  for (const ParseNode& node : tree->top_level()) {
    if (node.rule() != Rule::stmt) continue;
    KORVANE_TRY(ast::Statement statement, ast::parse_statement(node));
    program.statements.push_back(std::move(statement));
    program.lines.push_back(node.line());
    columns.push_back(node.column());
  }

  ast::BoundNames bound;
  for (std::size_t i = 0; i < program.statements.size(); ++i)
    KORVANE_CHECK(ast::check_statement_shadowing(program.statements[i], bound, program.lines[i], columns[i]));
  for (const ast::Statement& statement : program.statements) KORVANE_CHECK(ast::check_statement_decorators(statement));
  return program;
}

Result<ast::Program> parse_kvn(std::string_view source, std::span<const std::string_view> variables) {
  const ast::VariableNames scope(variables);
  return parse_kvn(source);
}

}  // namespace korvane::script
