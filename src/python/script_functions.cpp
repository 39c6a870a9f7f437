// The module functions that reach the script language without an Interpreter:
// tokenize_kvn_expression.
#include <string>

#include "python/binding/entry.hpp"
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

}  // namespace

PyMethodDef tokenize_kvn_expression_row() {
  return function_row<"tokenize_kvn_expression", tokenize_kvn_expression, "", "stmt">();
}

}  // namespace korvane::python
