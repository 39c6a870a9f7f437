// String interpolation: placeholders parsed and run afresh each time, failures left in
// the text, except those that end the evaluation (the depth guards, the interrupt).
#include "script/interpreter/interpolate.hpp"

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "script/ast/placeholder_parses.hpp"
#include "script/ast/placeholders.hpp"
#include "script/interpreter/depth.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::script {

namespace {

// Whether a parse failed for want of stack (the parser's own guard), not for its text.
bool parser_ran_out_of_stack(const KorvaneError& error) {
  const auto* generic = std::get_if<error::Generic>(&error.variant());
  return generic != nullptr && generic->text.starts_with("Parse error: nesting too deep for the parser's stack");
}

// The value of the first statement of `code` run in a copy of `env`; nothing when it
// does not parse, holds no statement or fails; a failure that ends the evaluation
// (ends_evaluation) as the error.
Result<std::optional<KvnValue>> placeholder_value(std::string_view code, const KvnInterpreter& interpreter,
                                                  const Environment& env) {
  const std::shared_ptr<const Result<ast::Program>> parsed = parse_placeholder(code);
  const Result<ast::Program>& program = *parsed;
  if (!program) {
    if (parser_ran_out_of_stack(program.error())) return std::unexpected(stack_exhausted_error());
    return std::nullopt;
  }
  if (program->statements.empty()) return std::nullopt;
  Environment scratch = env;
  Result<KvnValue> value = interpreter.eval_statement_with_env_at(program->statements.front(), scratch, 0);
  if (!value) {
    if (ends_evaluation(value.error())) return std::unexpected(std::move(value).error());
    return std::nullopt;
  }
  return std::move(*value);
}

}  // namespace

Result<KvnValue> interpolate(std::string_view text, const KvnInterpreter& interpreter, const Environment& env) {
  std::string out;
  out.reserve(text.size());
  std::vector<PlaceholderValue> kept;
  // A failure that ends the evaluation ends the whole text: the placeholders after it
  // are not run.
  std::optional<KorvaneError> failure;
  ast::scan_placeholders(
      text, [&](std::string_view literal) { out.append(literal); },
      [&](std::string_view code) {
        if (failure) return;
        Result<std::optional<KvnValue>> value = placeholder_value(code, interpreter, env);
        if (!value) {
          failure = std::move(value).error();
        } else if (*value) {
          const std::size_t offset = out.size();
          out += (*value)->display();
          if ((*value)->is(ValueKind::Number) || (*value)->is(ValueKind::Quantity)) {
            kept.push_back(PlaceholderValue{offset, out.size() - offset, std::string(code), std::move(**value)});
          }
        } else {
          out += '{';
          out.append(code);
          out += '}';
        }
      });
  if (failure) return std::unexpected(std::move(*failure));
  return KvnValue::string(std::move(out), std::move(kept));
}

}  // namespace korvane::script
