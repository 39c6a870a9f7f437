// BuiltinOutcome: what a built-in answers to a call by name: not handled (resolution
// goes on as if the built-in did not exist), a value, or an error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

class BuiltinOutcome {
 public:
  static BuiltinOutcome not_handled() { return BuiltinOutcome(); }
  BuiltinOutcome(KvnValue value) : result_(std::move(value)) {}                       // NOLINT: implicit
  BuiltinOutcome(KorvaneError error) : result_(std::unexpected(std::move(error))) {}  // NOLINT: implicit
  BuiltinOutcome(Result<KvnValue> result) : result_(std::move(result)) {}            // NOLINT: implicit
  // What KORVANE_TRY returns on an error.
  BuiltinOutcome(std::unexpected<KorvaneError> error) : result_(std::move(error)) {}  // NOLINT: implicit

  bool handled() const { return result_.has_value(); }
  // The value or error of a handled call.
  Result<KvnValue> take() && { return std::move(*result_); }

 private:
  BuiltinOutcome() = default;
  std::optional<Result<KvnValue>> result_;
};

// Keyword arguments as a call wrote them: name and evaluated value, in written order.
using KeywordArgs = std::vector<std::pair<std::string, KvnValue>>;

}  // namespace korvane::script
