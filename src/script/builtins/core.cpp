// The core built-ins: the functions of the rows in core_rows.inc and the table that
// finds a row by name.
#include "script/builtins/core.hpp"

#include <unordered_map>
#include <vector>

namespace korvane::script {

namespace {

// vector(items...): a Vector of the items in order (none: the empty Vector).
BuiltinOutcome builtin_vector(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  return KvnValue::vector(std::vector<KvnValue>(args.begin(), args.end()));
}

constexpr CoreBuiltinRow kRows[] = {
#define KORVANE_CORE_BUILTIN(name, min, max, function, help) {name, Arity{min, max}, function, help},
#include "script/builtins/core_rows.inc"
#undef KORVANE_CORE_BUILTIN
};

}  // namespace

std::span<const CoreBuiltinRow> core_builtin_rows() { return kRows; }

const CoreBuiltinRow* find_core_builtin(std::string_view name) {
  static const std::unordered_map<std::string_view, const CoreBuiltinRow*> index = [] {
    std::unordered_map<std::string_view, const CoreBuiltinRow*> rows;
    for (const CoreBuiltinRow& row : kRows) rows.emplace(row.name, &row);
    return rows;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace korvane::script
