// Which kinds of value (Quantity, Bool, String, vector) each expression of a program may
// give when the code runs, for the targets whose values carry their kind (Python,
// JavaScript). A parameter holds whatever any call of a function of that name passes it,
// a call gives whatever any body of that name gives, and a variable whatever anything
// assigns it anywhere: a kind is left out only where no path of the program can give it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "script/ast/tree.hpp"
#include "script/codegen/placeholders.hpp"

namespace korvane::script::codegen {

// A set of kinds of value, one bit each, and of the kinds a vector's elements hold.
using Kinds = std::uint16_t;
inline constexpr Kinds kQuantityKind = 1;
inline constexpr Kinds kBoolKind = 2;
inline constexpr Kinds kStringKind = 4;
inline constexpr Kinds kVectorKind = 8;
inline constexpr Kinds kAnyKind = kQuantityKind | kBoolKind | kStringKind | kVectorKind;
// Nothing (the script's None): what a body ending in `use` or `export` gives. No value of
// unknown origin holds it; it reaches only what such a call's result flows into.
inline constexpr Kinds kNoneKind = 16;
inline constexpr Kinds kValueKinds = kAnyKind | kNoneKind;
// Evidence of a Quantity's dimensions: a path of the program that gives a plain number
// (no dimensions), or a quantity with dimensions. A Quantity whose dimensions no path
// shows (a product, a value of unknown origin) has neither.
inline constexpr Kinds kPlainNumber = 1 << 5;
inline constexpr Kinds kWithDimensions = 1 << 6;
inline constexpr Kinds kDimensionEvidence = kPlainNumber | kWithDimensions;
// What the elements of a vector may hold, at any depth (a vector inside it among them),
// kinds and evidence alike, in the bits above a value's own.
inline constexpr int kElementShift = 7;
inline constexpr Kinds kOwnBits = kValueKinds | kDimensionEvidence;
constexpr Kinds as_elements(Kinds kinds) { return static_cast<Kinds>((kinds & kOwnBits) << kElementShift); }
constexpr Kinds element_kinds(Kinds kinds) { return static_cast<Kinds>((kinds >> kElementShift) & kOwnBits); }
inline constexpr Kinds kElementBits = as_elements(kOwnBits);
// What a value the flow does not follow may hold: every kind, a vector of any elements.
inline constexpr Kinds kUnknownKinds = kAnyKind | as_elements(kAnyKind);
// Whether `kinds` tell more than kUnknownKinds does.
constexpr bool followed(Kinds kinds) { return (kinds & kUnknownKinds) != kUnknownKinds; }

class KindFlow {
 public:
  // Knows no expression: each may give any kind.
  KindFlow() = default;
  // `program` and the expressions of `plan` must outlive the flow: it knows them by address.
  // `bound`: the names `program` binds at any depth (bound_names).
  KindFlow(const std::vector<ast::Statement>& program, const PlaceholderPlan& plan, const NameSet& bound);

  // The kinds `expr` (an expression of the program or of its plan) may give, with those of
  // its elements where it may be a vector; kUnknownKinds for any other expression.
  Kinds kinds(const ast::Expr& expr) const;

 private:
  friend class KindFlowBuilder;
  std::vector<std::pair<const ast::Expr*, Kinds>> kinds_;  // by address, see kinds
  bool complete_ = false;  // false when the program nests too deep to follow
};

}  // namespace korvane::script::codegen
