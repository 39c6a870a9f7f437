// Which kinds of value (Quantity, Bool, String, vector) each expression of a program may
// give when the code runs, for the targets whose values carry their kind (Python,
// JavaScript). A parameter holds whatever any call of a function of that name passes it,
// a call gives whatever any body of that name gives, and a variable whatever anything
// assigns it anywhere: a kind is left out only where no path of the program can give it.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/units/rational.hpp"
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
// A script function given as a value (its own, never an element's): what shows it shows
// no value the targets write as the script does.
inline constexpr Kinds kFunctionKind = 1 << 14;
// A vector whose elements, at any depth, may be script functions given as values.
inline constexpr Kinds kFunctionElements = 1 << 15;
// Whether `kinds` tell more than kUnknownKinds does.
constexpr bool followed(Kinds kinds) { return (kinds & kUnknownKinds) != kUnknownKinds; }

// What the paths of the program that give a value show of one of its traits: none, one
// (every such path agrees on it), or several that differ.
enum class Shown : std::uint8_t { kNone, kOne, kSeveral };

// The dimensions of the Quantities an expression may give, where its paths show them:
// those of literals, carried through negations, sums, products, quotients, powers by a
// number and conversions. `unit` holds the one dimension where `shown` is kOne (its
// scale means nothing).
struct ShownDimensions {
  Shown shown = Shown::kNone;
  RationalUnit unit;
  // Takes in what `other` shows; whether that changed this.
  bool join(const ShownDimensions& other);
};

// The lengths of the vectors an expression may give, where its paths show them (vector
// literals, carried through arithmetic, for-expressions and names).
struct ShownLength {
  Shown shown = Shown::kNone;
  std::size_t length = 0;
  bool join(const ShownLength& other);
};

// Whether two values, each showing these, may meet with different traits on some paths:
// both show some, and not one and the same.
bool may_differ(const ShownDimensions& left, const ShownDimensions& right);
bool may_differ(const ShownLength& left, const ShownLength& right);

// What the built-ins that give a plain number take, the script failing on anything else:
// exp, ln and log a plain number, the trigonometric functions an angle as well.
enum class PlainArgument : std::uint8_t { kNotSuch, kPlain, kPlainOrAngle };
PlainArgument plain_argument(std::string_view builtin);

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
  // The dimensions and the vector lengths `expr` shows; none for any other expression.
  ShownDimensions dimensions(const ast::Expr& expr) const;
  ShownLength length(const ast::Expr& expr) const;

  // What the flow knows of one expression.
  struct Known {
    const ast::Expr* expr;
    Kinds kinds;
    ShownDimensions dimensions;
    ShownLength length;
  };

 private:
  friend class KindFlowBuilder;
  const Known* find(const ast::Expr& expr) const;

  std::vector<Known> known_;  // by address, see kinds
  bool complete_ = false;  // false when the program nests too deep to follow
};

}  // namespace korvane::script::codegen
