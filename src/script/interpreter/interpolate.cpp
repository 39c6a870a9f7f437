// String interpolation: placeholders parsed and run afresh each time, failures left in
// the text.
#include "script/interpreter/interpolate.hpp"

#include <optional>

#include "script/ast/parse_kvn.hpp"
#include "script/ast/placeholders.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {

namespace {

// The display of the first statement of `code` run in a copy of `env`, or nothing.
std::optional<std::string> placeholder_value(std::string_view code, const KvnInterpreter& interpreter,
                                             const Environment& env) {
  Result<ast::Program> program = parse_kvn(code);
  if (!program || program->statements.empty()) return std::nullopt;
  Environment scratch = env;
  Result<KvnValue> value = interpreter.eval_statement_with_env_at(program->statements.front(), scratch, 0);
  if (!value) return std::nullopt;
  return value->display();
}

}  // namespace

std::string interpolate(std::string_view text, const KvnInterpreter& interpreter, const Environment& env) {
  std::string out;
  out.reserve(text.size());
  ast::scan_placeholders(
      text, [&](std::string_view literal) { out.append(literal); },
      [&](std::string_view code) {
        if (std::optional<std::string> shown = placeholder_value(code, interpreter, env)) {
          out += *shown;
        } else {
          out += '{';
          out.append(code);
          out += '}';
        }
      });
  return out;
}

}  // namespace korvane::script
