// Module files: a dotted module name to a .kvn file under the root folder, read, parsed,
// and sorted into the lets and functions the module offers.
#include "script/interpreter/resolver.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/text/utf8.hpp"
#include "script/ast/parse_kvn.hpp"

namespace korvane::script {

// A linear scan that stops at the first match. Because set_let keeps one entry per name, that
// match is the only one. The pointer points into `lets` and is invalidated by any later set_let.
const ast::Expr* ModuleExport::find_let(std::string_view name) const {
  for (const auto& [let_name, value] : lets) {
    if (let_name == name) return &value;
  }
  return nullptr;
}

void ModuleExport::set_let(std::string name, ast::Expr value) {
  // Removing before appending keeps one entry per name and moves a rebound name to the end. With
  // lets a, b, calling set_let("a") leaves the order b, a.
  std::erase_if(lets, [&](const auto& let) { return let.name == name; });
  lets.push_back(ModuleLet{std::move(name), std::move(value)});
}

bool is_module_path_inside(std::string_view name) {
  std::size_t start = 0;
  // The loop runs one step past the end so that the last piece is checked too. For "a..b", the
  // second '.' sits at i=2, which equals start=2, so the result is false. An empty name fails at
  // i=0.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '.' && name[i] != '/') {
      if (name[i] == '\\' || name[i] == '\0') return false;
      continue;
    }
    if (i == start) return false;  // an empty piece: a leading or doubled separator, or ".."
    start = i + 1;
  }
  return true;
}

namespace {

// Returns nullopt for a missing or non-regular file, a failed open, a read error, or text that is
// not valid UTF-8. The error_code form of is_regular_file keeps the filesystem check from
// throwing.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

std::variant<ModuleExport, ResolveError> FsModuleResolver::resolve(const std::string& name) const {
  // A name that would leave the root is no module here.
  if (!is_module_path_inside(name)) return ResolveNotFound{name};
  std::string relative = name;
  // Only dots become slashes, and slashes already in the name stay. Both "a.b.c" and "a/b.c" map
  // to root/a/b/c.kvn.
  std::replace(relative.begin(), relative.end(), '.', '/');
  const std::optional<std::string> source = read_utf8_file(root_ / (relative + ".kvn"));
  if (!source) return ResolveNotFound{name};
  Result<ast::Program> program = parse_kvn(*source);
  if (!program) return ResolveUnparsable{program.error().debug()};

  ModuleExport all;
  std::vector<ast::ExportNode> exports;
  // Statements are read in source order. A later function or let of the same name replaces the
  // earlier one, and other statement kinds are ignored.
  for (const ast::Statement& statement : program->statements) {
    if (const auto* exported = statement.get_if<ast::Export>()) {
      exports.push_back(exported->node);
    } else if (const auto* definition = statement.get_if<ast::FunctionDef>()) {
      all.functions.insert_or_assign(definition->node.name, definition->node);
    } else if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      all.set_let(assignment->name, assignment->value);
    }
  }
  // A module with no export statement offers every let and function it defines.
  if (exports.empty()) return all;

  ModuleExport offered;
  for (const ast::ExportNode& exported : exports) {
    // A let wins over a function of the same name. Each entry is offered under its alias.
    if (const ast::Expr* let = all.find_let(exported.name)) {
      offered.set_let(exported.alias, *let);
    } else if (auto it = all.functions.find(exported.name); it != all.functions.end()) {
      offered.functions.insert_or_assign(exported.alias, it->second);
    } else {
      // An export naming nothing defined fails the whole module, and the error reports the
      // exported name rather than the module name.
      return ResolveNotFound{exported.name};
    }
  }
  return offered;
}

}  // namespace korvane::script
