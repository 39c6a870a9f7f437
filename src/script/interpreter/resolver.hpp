// ModuleResolver: turns the dotted module name of a `use` statement into what the
// module offers. Interpreters hold one as a shared, thread-safe handle; FsModuleResolver
// reads modules from .kvn files under a root folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "script/ast/tree.hpp"

namespace korvane::script {

// A top-level let of a module: its name and its unevaluated value.
struct ModuleLet {
  std::string name;
  ast::Expr value;
};

// What one module offers: its top-level lets (unevaluated, in source order, one per name)
// and function definitions.
struct ModuleExport {
  std::vector<ModuleLet> lets;
  std::map<std::string, ast::FunctionDefNode> functions;

  // The let named `name`, or null.
  const ast::Expr* find_let(std::string_view name) const;
  // Binds `name` to `value`; a later binding of a name replaces the earlier one and takes
  // its place in the order.
  void set_let(std::string name, ast::Expr value);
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

// Whether a `use` path names a place inside the module folder: split at "." and "/",
// every piece is non-empty and holds no backslash and no NUL byte.
bool is_module_path_inside(std::string_view name);

// Module a.b.c is the file a/b/c.kvn under the root; every resolution reads the file anew.
class FsModuleResolver final : public ModuleResolver {
 public:
  explicit FsModuleResolver(std::filesystem::path root) : root_(std::move(root)) {}
  std::variant<ModuleExport, ResolveError> resolve(const std::string& name) const override;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace korvane::script
