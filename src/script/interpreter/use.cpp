// The use statement: names from a built-in domain, a script module found by the
// resolver, or a native plug-in library under the base folder, tried in that order.
#include <fmt/format.h>

#include "core/text/escape.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {

namespace {

KorvaneError alias_unsupported() { return KorvaneError::generic("Module aliases not yet supported by interpreter"); }

KorvaneError no_such_module(std::string_view path) {
  return KorvaneError::generic(fmt::format("No such module or domain '{}'", path));
}

KorvaneError symbol_not_found(std::string_view symbol, std::string_view path) {
  return KorvaneError::generic(fmt::format("Symbol {} not found in module {}", symbol, path));
}

// The alias when one is written, otherwise the symbol's own name.
const std::string& bound_name(const ast::ImportSymbol& symbol) { return symbol.alias ? *symbol.alias : symbol.name; }

Result<void> use_domain(std::string_view domain, std::span<const std::string_view> members,
                        const ast::ImportSpecifier& specifier, Guarded<KvnInterpreter::DomainImports>& imports) {
  // An aliased import is refused before the lock is taken, so the table is left untouched.
  if (std::holds_alternative<ast::ImportAlias>(specifier)) return std::unexpected(alias_unsupported());
  return imports.with([&](KvnInterpreter::DomainImports& table) -> Result<void> {
    if (std::holds_alternative<ast::ImportAll>(specifier)) {
      for (const std::string_view member : members) {
        // Every member is bound under its own name. A name imported earlier from another domain is
        // replaced.
        table.insert_or_assign(std::string(member), DomainMember{std::string(domain), std::string(member)});
      }
      return {};
    }
    for (const ast::ImportSymbol& symbol : std::get<ast::ImportSymbols>(specifier).symbols) {
      // The symbols are checked one at a time inside the lock. On an unknown symbol the call
      // fails, but the symbols listed before it stay in the table.
      if (std::find(members.begin(), members.end(), symbol.name) == members.end()) {
        return std::unexpected(
            KorvaneError::generic(fmt::format("no such function '{}' in domain '{}'", symbol.name, domain)));
      }
      table.insert_or_assign(bound_name(symbol), DomainMember{std::string(domain), symbol.name});
    }
    return {};
  });
}

}  // namespace

// Lets are evaluated in the importing environment, one after another in the module's
// source order, each bound at once; then the functions are bound.
Result<void> KvnInterpreter::use_module(const ast::Import& statement, const ModuleExport& module,
                                        Environment& env) const {
  if (std::holds_alternative<ast::ImportAlias>(statement.specifier)) return std::unexpected(alias_unsupported());
  if (std::holds_alternative<ast::ImportAll>(statement.specifier)) {
    // Each let is evaluated in `env` after the ones before it are bound. This lets a let refer to
    // an earlier one, or to a name of the importer. The first failing let stops the import.
    for (const auto& [name, expr] : module.lets) {
      KORVANE_TRY(KvnValue value, eval_expr(expr, env));
      env.bind(name, std::move(value));
    }
    for (const auto& [name, definition] : module.functions) env.bind(name, KvnValue::function(definition));
    return {};
  }
  for (const ast::ImportSymbol& symbol : std::get<ast::ImportSymbols>(statement.specifier).symbols) {
    // A let is looked up before a function of the same name. Its expression is evaluated only when
    // it is imported.
    if (const ast::Expr* let = module.find_let(symbol.name)) {
      KORVANE_TRY(KvnValue value, eval_expr(*let, env));
      env.bind(bound_name(symbol), std::move(value));
    } else if (auto it = module.functions.find(symbol.name); it != module.functions.end()) {
      env.bind(bound_name(symbol), KvnValue::function(it->second));
    } else {
      return std::unexpected(symbol_not_found(symbol.name, statement.path));
    }
  }
  return {};
}

// The library is ext/<path>.dylib under the base folder; an unchanged file reuses the
// cached library, a changed one is loaded anew and replaces it.
Result<void> KvnInterpreter::use_plugin(const ast::Import& statement) const {
  // Without a base folder, the failure is reported as a missing module.
  if (!base_dir_) return std::unexpected(no_such_module(statement.path));
  const std::filesystem::path file =
      std::filesystem::path(*base_dir_) / "ext" / fmt::format("{}.{}", statement.path, "dylib");
  const std::string key = file.string();
  // The plug-in lock is held through the status check, the load and the binding below, so two
  // imports of one file never load it twice at once.
  return plugins_->with([&](PluginState& state) -> Result<void> {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    // A missing file or a path component that is not a folder falls through to the regular-file
    // check and reads as "no such module". Any other status error is reported with its message.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
      return std::unexpected(KorvaneError::generic(error.message()));
    }
    if (!std::filesystem::is_regular_file(status)) return std::unexpected(no_such_module(statement.path));
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(file, error);
    if (error) return std::unexpected(KorvaneError::generic(error.message()));
    const FileTime modified = file_time_of(written);

    auto cached = state.libraries.find(key);
    // The cache key is the full path, and the modification time decides whether the entry is still
    // good. A new load replaces the old entry through insert_or_assign.
    if (cached == state.libraries.end() || cached->second.modified != modified) {
      KORVANE_TRY(PluginLibrary library, load_plugin_file(file, modified));
      LoadedPlugin loaded{{}, std::move(library.library), modified, library.copy_number};
      for (auto& [name, function] : library.functions) loaded.functions.insert_or_assign(name, std::move(function));
      cached = state.libraries.insert_or_assign(key, std::move(loaded)).first;
    }
    const LoadedPlugin& plugin = cached->second;

    // This lock is taken while the plug-in lock is still held, so the order is always plugins_
    // first, then plugin_functions_.
    return plugin_functions_->with([&](NativeTable& functions) -> Result<void> {
      // The alias check comes after the library is loaded and cached, so even a refused aliased
      // import loads the file.
      if (std::holds_alternative<ast::ImportAlias>(statement.specifier)) return std::unexpected(alias_unsupported());
      if (std::holds_alternative<ast::ImportAll>(statement.specifier)) {
        // Every function is bound under its own name, replacing a native function of that name
        // from another plug-in.
        for (const auto& [name, function] : plugin.functions) functions.insert_or_assign(name, function);
        return {};
      }
      for (const ast::ImportSymbol& symbol : std::get<ast::ImportSymbols>(statement.specifier).symbols) {
        auto found = plugin.functions.find(symbol.name);
        // On an unknown symbol the call fails, but the symbols listed before it have already been
        // bound.
        if (found == plugin.functions.end()) return std::unexpected(symbol_not_found(symbol.name, statement.path));
        functions.insert_or_assign(bound_name(symbol), found->second);
      }
      return {};
    });
  });
}

Result<KvnValue> KvnInterpreter::resolve_use(const ast::Import& statement, Environment& env) const {
  // Built-in domains come first, so a domain name shadows a module or plug-in of the same name.
  // Domain imports go into the shared table, not into `env`.
  if (std::optional<std::span<const std::string_view>> members = domain_members(statement.path)) {
    KORVANE_CHECK(use_domain(statement.path, *members, statement.specifier, *domain_imports_));
    return KvnValue::none();
  }
  // The path check comes before both the resolver and the plug-in lookup, and the message shows
  // any NUL byte in a readable form.
  if (!is_module_path_inside(statement.path)) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("Module name '{}' is not a path inside the module folder", text::with_nul_shown(statement.path))));
  }
  if (resolver_) {
    // A resolver error, even an unparsable module, is dropped here. When the plug-in lookup then
    // fails, its error is the one reported.
    std::variant<ModuleExport, ResolveError> resolved = resolver_->resolve(statement.path);
    // A resolver failure of any kind is not reported: plug-ins are tried next.
    if (const auto* module = std::get_if<ModuleExport>(&resolved)) {
      KORVANE_CHECK(use_module(statement, *module, env));
      return KvnValue::none();
    }
  }
  // Without a resolver, plug-ins are tried at once. Like every successful use, this one yields
  // None.
  KORVANE_CHECK(use_plugin(statement));
  return KvnValue::none();
}

}  // namespace korvane::script
