// The core built-ins: the functions of the rows in core_rows.inc and the table that
// finds a row by name.
#include "script/builtins/core.hpp"

#include "script/builtins/core_functions.hpp"

#include <array>
#include <cstddef>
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
  // Every call by name asks here first (each comparison and each elementary function of
  // a loop): an open-addressed table, indexed by the top bits of the name's hash and
  // probed slot by slot, answers in one or two reads of a row's name.
  constexpr unsigned kBits = 7;
  constexpr std::size_t kSlots = std::size_t{1} << kBits;
  static_assert(std::size(kRows) * 2 <= kSlots, "the table of core names keeps at least half its slots free");
  const auto home = [](std::string_view text) { return static_cast<std::size_t>(NameHash{}(text) >> (64 - kBits)); };
  static const std::array<const CoreBuiltinRow*, kSlots> slots = [&] {
    std::array<const CoreBuiltinRow*, kSlots> built{};
    for (const CoreBuiltinRow& row : kRows) {
      std::size_t at = home(row.name);
      while (built[at] != nullptr) at = (at + 1) % kSlots;
      built[at] = &row;
    }
    return built;
  }();
  for (std::size_t at = home(name);; at = (at + 1) % kSlots) {
    const CoreBuiltinRow* row = slots[at];
    if (row == nullptr || row->name == name) return row;
  }
}

}  // namespace korvane::script
