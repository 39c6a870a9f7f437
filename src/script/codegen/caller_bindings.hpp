// The names a function body reads from where it is called, decided by name. The script
// reads a name a body does not bind from the innermost binding where the body runs (a
// for-expression's variable, a `where` name, a caller's parameter or assignment); the
// generated code reads the binding around the place the body is written. So a body's
// read of a name that anything but the top level binds somewhere is written only where
// no call can run the body inside such a binding: not a direct call, a call through a
// parameter (which may run any function the program reads as a value), nor a call from
// a placeholder.
#pragma once

#include <cstddef>
#include <span>
#include <span>
#include <string_view>
#include <vector>

#include "script/ast/tree.hpp"
#include "script/codegen/helpers.hpp"

namespace korvane::script::codegen {

// Nothing when no binding of a name other than the top level's (a for-expression's
// variable, a `where` name, a parameter, or an assignment, definition or import inside a
// body) may be in force where a body reading that name without binding it runs, other
// than the binding of a body around the reader; else the refusal of the first such
// binding (caller_binding_refusal), naming `target`. A function that reads a name of a
// body around it and is read as a value may run outside that body: refused as well.
// `equations` are the functions that equations called with named arguments become,
// defined at the top level before the statements (every call of their names runs them).
// The names a body binds itself, in the order written (a name may come more than once):
// what it assigns, defines or imports, at any depth of its loops, not in the functions
// it defines.
void own_bindings(const std::vector<ast::Statement>& body, std::vector<std::string_view>& order, std::size_t depth);

Generated<void> check_caller_bindings(const std::vector<ast::Statement>& statements, std::string_view target,
                                      std::span<const ast::Statement> equations = {});

}  // namespace korvane::script::codegen
