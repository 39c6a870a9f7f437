// ModuleResolver: turns the dotted module name of a `use` statement into what the
// module offers. Interpreters hold one as a shared, thread-safe handle.
#pragma once

#include <map>
#include <string>
#include <variant>

#include "script/ast/tree.hpp"

namespace korvane::script {

// What one module offers: its top-level lets (unevaluated) and function definitions.
struct ModuleExport {
  std::map<std::string, ast::Expr> lets;
  std::map<std::string, ast::FunctionDefNode> functions;
};

struct ResolveNotFound {
  std::string name;
};
struct ResolveUnparsable {
  std::string debug_text;  // the front end's error in its debug form
};
using ResolveError = std::variant<ResolveNotFound, ResolveUnparsable>;

class ModuleResolver {
 public:
  virtual ~ModuleResolver() = default;
  // May run on several threads at once.
  virtual std::variant<ModuleExport, ResolveError> resolve(const std::string& name) const = 0;
};

}  // namespace korvane::script
