// The core built-ins: the functions of the rows in core_rows.inc and the table that
// finds a row by name.
#include "script/builtins/core.hpp"

#include "script/builtins/core_functions.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace korvane::script {

// vector(items...): a Vector of the items in order (none: the empty Vector).
BuiltinOutcome builtin_vector(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  return KvnValue::vector(std::vector<KvnValue>(args.begin(), args.end()));
}

namespace {

constexpr CoreBuiltinRow kRows[] = {
#define KORVANE_CORE_BUILTIN(name, min, max, function, help) {name, Arity{min, max}, function, help},
#include "script/builtins/core_rows.inc"
#undef KORVANE_CORE_BUILTIN
};

}  // namespace

std::span<const CoreBuiltinRow> core_builtin_rows() { return kRows; }

const CoreBuiltinRow* find_core_builtin(std::string_view name) {
  // Every call by name asks here first, and most names are no built-in's: the lengths
  // of the rows' names answer most of them before any hashing.
  struct Index {
    std::unordered_map<std::string_view, const CoreBuiltinRow*, NameHash, NameEqual> rows;
    std::uint64_t lengths = 0;  // bit k: a name of k characters (k < 64)
  };
  static const Index index = [] {
    Index built;
    for (const CoreBuiltinRow& row : kRows) {
      built.rows.emplace(row.name, &row);
      if (row.name.size() < 64) built.lengths |= std::uint64_t{1} << row.name.size();
    }
    return built;
  }();
  if (name.size() < 64 && (index.lengths & (std::uint64_t{1} << name.size())) == 0) return nullptr;
  auto it = index.rows.find(name);
  return it == index.rows.end() ? nullptr : it->second;
}

}  // namespace korvane::script
