// String interpolation: placeholders parsed and run afresh each time, failures left in
// the text, except those of the depth guards.
#include "script/interpreter/interpolate.hpp"

#include <optional>
#include <variant>

#include "core/text/unicode.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/depth.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {

namespace {

// Whether a parse failed for want of stack (the parser's own guard), not for its text.
bool parser_ran_out_of_stack(const KorvaneError& error) {
  const auto* generic = std::get_if<error::Generic>(&error.variant());
  return generic != nullptr && generic->text.starts_with("Parse error: nesting too deep for the parser's stack");
}

// The display of the first statement of `code` run in a copy of `env`; nothing when it
// does not parse, holds no statement or fails; a depth guard's failure as the error.
Result<std::optional<std::string>> placeholder_value(std::string_view code, const KvnInterpreter& interpreter,
                                                     const Environment& env) {
  Result<ast::Program> program = parse_kvn(code);
  if (!program) {
    if (parser_ran_out_of_stack(program.error())) return std::unexpected(stack_exhausted_error());
    return std::nullopt;
  }
  if (program->statements.empty()) return std::nullopt;
  Environment scratch = env;
  Result<KvnValue> value = interpreter.eval_statement_with_env_at(program->statements.front(), scratch, 0);
  if (!value) {
    if (is_depth_guard_failure(value.error())) return std::unexpected(std::move(value).error());
    return std::nullopt;
  }
  return value->display();
}

}  // namespace

Result<std::string> interpolate(std::string_view text, const KvnInterpreter& interpreter, const Environment& env) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    const std::size_t open = text.find('{');
    if (open == std::string_view::npos) break;
    out.append(text.substr(0, open));
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      text.remove_prefix(open);
      break;
    }
    const std::string_view code = unicode::trim(text.substr(open + 1, close - open - 1));
    KORVANE_TRY(const std::optional<std::string> shown, placeholder_value(code, interpreter, env));
    if (shown) {
      out += *shown;
    } else {
      out += '{';
      out.append(code);
      out += '}';
    }
    text.remove_prefix(close + 1);
  }
  out.append(text);
  return out;
}

}  // namespace korvane::script
