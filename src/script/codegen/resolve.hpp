// What each name of a program stands for where the code reads or calls it. The script
// binds a name from where its binding stands and a function body sees the names of the
// place it is called from; generated code binds a function name for the whole of its
// scope and a body sees the names of the place it is written in. So a later definition
// of a name the program already defines is written under a fresh name, every call and
// read of a function is written under the name of the definition in force where it
// runs, and a read is written only where every path that reaches it has bound the name.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/ast/tree.hpp"
#include "script/codegen/helpers.hpp"
#include "script/codegen/placeholders.hpp"

namespace korvane::script::codegen {

struct NameResolution {
  // The script name written in place of a node's own name, keyed by the address of a
  // FunctionDefNode, a Call or an Identifier: only where the two differ.
  std::unordered_map<const void*, std::string> written;
  NameSet fresh;  // the fresh names given to later definitions
  // The calls of a name that a `use` binds to a member of a built-in family and a
  // function definition binds as well, keyed like `written`: whether the member is the
  // one in force there (a call without an entry calls the member).
  std::unordered_map<const void*, bool> calls_import;
};

// The resolution of `statements` (which must outlive it), or the first refusal. With
// `check_reads`, every read of a name is checked as well: a read at the top level needs
// the name bound on every path before it; one in a function body a parameter, a binding
// of the body on every path before it, or a name of an enclosing scope that the body
// does not bind itself and that is bound before every call of the function on every
// path (the refusal names the read and `target`). `plan`, when given, holds the
// placeholders, whose calls and reads of functions are resolved like the others.
Generated<NameResolution> resolve_names(const std::vector<ast::Statement>& statements, std::string_view target,
                                        bool check_reads, const PlaceholderPlan* plan);

}  // namespace korvane::script::codegen
