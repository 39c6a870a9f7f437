// KvnModule: building a module from source and calling its functions by name.
#include "script/interpreter/module.hpp"

#include <fmt/format.h>

#include "core/units/conf.hpp"
#include "script/ast/parse_kvn.hpp"

namespace korvane::script {

namespace {

// Builds a function's signature from its definition, pairing each parameter with its declared unit
// text or none.
FunctionSignature signature_of(const ast::FunctionDefNode& definition) {
  FunctionSignature signature{definition.name, {}, definition.doc};
  signature.params.reserve(definition.params.size());
  for (std::size_t i = 0; i < definition.params.size(); ++i) {
    // A definition may list fewer unit texts than parameters; the parameters past the end get no
    // unit (three parameters and one unit text: the last two have none).
    std::optional<std::string> unit = i < definition.param_units.size() ? definition.param_units[i] : std::nullopt;
    signature.params.emplace_back(definition.params[i], std::move(unit));
  }
  return signature;
}

}  // namespace

Result<KvnModule> KvnModule::from_source(std::string name, std::string_view source) {
  KORVANE_TRY(const ast::Program program, parse_kvn(source));
  std::map<std::string, FunctionSignature, std::less<>> signatures;
  for (const ast::Statement& statement : program.statements) {
    if (const auto* definition = statement.get_if<ast::FunctionDef>()) {
      // insert_or_assign: a later definition of the same name replaces the earlier signature.
      signatures.insert_or_assign(definition->node.name, signature_of(definition->node));
    }
  }
  KvnInterpreter interpreter = KvnInterpreter::make_default();
  for (const ast::Statement& statement : program.statements) {
    // Each statement is committed to the globals only if it succeeds; the first failure returns
    // here and no module is made.
    KORVANE_CHECK(interpreter.eval_statement(statement));
  }
  return KvnModule(std::move(name), std::move(interpreter), std::move(signatures));
}

Result<KvnValue> KvnModule::invoke(std::string_view function, std::span<const KvnValue> args) const {
  // A call from outside is a top-level evaluation: korvane.conf's settings hold for it.
  const ConfigurationRun run;
  // Only names recorded as definitions can be called, even when the globals bind other functions.
  if (!signatures_.contains(function)) {
    return std::unexpected(
        KorvaneError::generic(fmt::format("'{}' is not a function this module ('{}') exports", function, name_)));
  }
  const KvnValue* bound = interpreter_.globals().find(function);
  // A later top-level statement may have rebound the name, so its current binding is checked.
  if (bound == nullptr || !bound->is(ValueKind::Function)) {
    return std::unexpected(KorvaneError::generic(fmt::format(
        "'{}' is listed as a function in module '{}' but its binding was reassigned to a non-function value after "
        "definition",
        function, name_)));
  }
  // The arguments are copied into a new vector because call_function_node_at takes its vector by
  // value.
  return interpreter_.call_function_node_at(bound->as_function(), std::vector<KvnValue>(args.begin(), args.end()),
                                            interpreter_.globals());
}

}  // namespace korvane::script
