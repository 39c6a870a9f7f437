// The shadowing check over a finished program: a quantity literal whose unit text
// holds a name the script has bound before it is ambiguous (the unit, or the
// variable?) and is refused with the two unambiguous ways to write it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/error.hpp"
#include "core/units/registry.hpp"
#include "script/ast/tree.hpp"

namespace korvane::script::ast {

// The names bound so far. A scope (function body, for-expression, where binding) adds
// its names and takes them away again when it ends, which is what checking it against
// a copy of the set would do, without the copy.
class BoundNames {
 public:
  bool contains(std::string_view name) const { return names_.find(name) != names_.end(); }
  void insert(const std::string& name) {
    if (names_.insert(name).second) added_.push_back(name);
  }
  std::size_t mark() const { return added_.size(); }
  // Removes every name added since `mark`.
  void rollback(std::size_t mark) {
    while (added_.size() > mark) {
      names_.erase(added_.back());
      added_.pop_back();
    }
  }

 private:
  std::unordered_set<std::string, TextHash, std::equal_to<>> names_;
  std::vector<std::string> added_;
};

// Checks `statement` (found at `line`:`column`) and adds the names it binds to `bound`.
Result<void> check_statement_shadowing(const Statement& statement, BoundNames& bound, std::size_t line,
                                       std::size_t column);

// Checks `expr`; `bound` is the same afterwards.
Result<void> check_expr_shadowing(const Expr& expr, BoundNames& bound, std::size_t line, std::size_t column);

// A number as the shortest decimal text that reads back to it, without an exponent
// and without a fractional part when it is whole: 5, 0.25, 0.0000001.
std::string plain_decimal(double value);

}  // namespace korvane::script::ast
