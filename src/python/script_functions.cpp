// The module functions that reach the script language without an Interpreter:
// tokenize_kvn_expression, evaluate_kvn_native and transpile_kvn_native.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/unicode.hpp"
#include "python/binding/entry.hpp"
#include "python/convert_script.hpp"
#include "python/script_interrupt.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/codegen/mod.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/lexer.hpp"

namespace korvane::python {
namespace {

// One (kind, text, byte offset) tuple per token of the expression tokenizer.
Ref tokenize_kvn_expression(const std::string& stmt) {
  script::KvnLexer lexer{stmt};
  Result<std::vector<script::KvnToken>> tokens = lexer.tokenize();
  if (!tokens) return raise(PyExc_ValueError, tokens.error());
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(tokens->size())));
  if (!list) return list;
  for (std::size_t i = 0; i < tokens->size(); ++i) {
    const script::KvnToken& token = (*tokens)[i];
    Ref kind = to_py(script::token_kind_word(token.kind));
    Ref text = to_py(token.text);
    Ref column = to_py(static_cast<std::int64_t>(token.column));
    if (!kind || !text || !column) return error_set();
    Ref tuple = Ref::steal(PyTuple_Pack(3, kind.get(), text.get(), column.get()));
    if (!tuple) return tuple;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), tuple.release());
  }
  return list;
}

// Runs `source` once in a fresh default interpreter, with the interpreter lock held, and
// returns the values of its statements other than None. Nothing outlives the call.
Ref evaluate_kvn_native(const std::string& source) {
  Result<script::ast::Program> program = script::parse_kvn(source);
  if (!program) return raise(PyExc_ValueError, program.error());
  std::vector<script::KvnValue> values;
  {
    script::KvnInterpreter interpreter = script::KvnInterpreter::make_default();
    ScriptInterrupt interrupt;
    for (const script::ast::Statement& statement : program->statements) {
      Result<script::KvnValue> value = interpreter.eval_statement(statement);
      if (interrupt.restore_exception()) return error_set();
      if (!value) return raise(PyExc_ValueError, value.error());
      if (!value->is(script::ValueKind::None)) values.push_back(std::move(*value));
    }
  }
  return kvn_values_to_list(std::move(values));
}

// The target a name selects: exact spellings for Python, Rust and Java, and any
// capitalisation of the prefix "java:" before a class name.
std::optional<script::codegen::TranspileTarget> target_named(std::string_view name) {
  namespace codegen = script::codegen;
  if (name == "py" || name == "python" || name == "Python" || name == "PYTHON") return codegen::Python{};
  if (name == "rs" || name == "rust" || name == "Rust" || name == "RUST") return codegen::Rust{};
  if (name == "java" || name == "Java" || name == "JAVA") return codegen::Java{};
  // Only ASCII lower-cases to "java:", so the prefix is the first five bytes.
  if (unicode::to_lower(name).starts_with("java:")) return codegen::JavaNamed{std::string(name.substr(5))};
  return std::nullopt;
}

// The source as a program of the named target. The scratch run of the script happens
// here, with the interpreter lock held.
Ref transpile_kvn_native(const std::string& source, const std::string& target_str) {
  Result<script::ast::Program> program = script::parse_kvn(source);
  if (!program) return raise(PyExc_ValueError, program.error());
  const std::optional<script::codegen::TranspileTarget> target = target_named(target_str);
  if (!target) return raise(PyExc_ValueError, "Unsupported target: " + target_str);
  ScriptInterrupt interrupt;
  script::codegen::Generated<std::string> text = script::codegen::transpile(*program, *target);
  if (interrupt.restore_exception()) return error_set();
  if (!text) return raise(PyExc_ValueError, "Codegen error: " + text.error());
  return to_py(*text);
}

}  // namespace

PyMethodDef evaluate_kvn_native_row() { return function_row<"evaluate_kvn_native", evaluate_kvn_native, "", "source">(); }

PyMethodDef transpile_kvn_native_row() {
  return function_row<"transpile_kvn_native", transpile_kvn_native, "", "source", "target_str">();
}

PyMethodDef tokenize_kvn_expression_row() {
  return function_row<"tokenize_kvn_expression", tokenize_kvn_expression, "", "stmt">();
}

}  // namespace korvane::python
