// Test helpers for properties over random trees: a deterministic generator and a
// numeric evaluator of trees over real numbers.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/symbolic/build.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic::testing {

// A small deterministic generator (SplitMix64), the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }
  double uniform(double low, double high) {
    return low + (high - low) * static_cast<double>(next() >> 11) * 0x1.0p-53;
  }

 private:
  std::uint64_t state_;
};

// The value of a tree of numbers, names, arithmetic and the one-argument functions,
// the names taking their values from `at`.
inline double evaluate(const Node& node, const std::map<std::string, double>& at) {
  const auto each = [&](double start, auto combine) {
    double value = start;
    for (const Node& child : node.children()) value = combine(value, evaluate(child, at));
    return value;
  };
  if (is_function(node.kind())) {
    const double u = evaluate(node.arg(), at);
    switch (node.kind()) {
      case NodeKind::Sin: return std::sin(u);
      case NodeKind::Cos: return std::cos(u);
      case NodeKind::Tan: return std::tan(u);
      case NodeKind::Cot: return 1.0 / std::tan(u);
      case NodeKind::Sec: return 1.0 / std::cos(u);
      case NodeKind::Csc: return 1.0 / std::sin(u);
      case NodeKind::Arcsin: return std::asin(u);
      case NodeKind::Arccos: return std::acos(u);
      case NodeKind::Arctan: return std::atan(u);
      case NodeKind::Arccot: return std::atan(1.0 / u);
      case NodeKind::Arcsec: return std::acos(1.0 / u);
      case NodeKind::Arccsc: return std::asin(1.0 / u);
      case NodeKind::Sinh: return std::sinh(u);
      case NodeKind::Cosh: return std::cosh(u);
      case NodeKind::Tanh: return std::tanh(u);
      case NodeKind::Coth: return 1.0 / std::tanh(u);
      case NodeKind::Sech: return 1.0 / std::cosh(u);
      case NodeKind::Csch: return 1.0 / std::sinh(u);
      case NodeKind::Ln: return std::log(u);
      case NodeKind::Exp: return std::exp(u);
      case NodeKind::Abs: return std::fabs(u);
      case NodeKind::Sqrt: return std::sqrt(u);
      default: break;
    }
  }
  switch (node.kind()) {
    case NodeKind::Number: return node.value();
    case NodeKind::Symbol: return at.at(node.name());
    case NodeKind::Add: return each(0.0, [](double s, double v) { return s + v; });
    case NodeKind::Mul: return each(1.0, [](double p, double v) { return p * v; });
    case NodeKind::Sub: return evaluate(node.left(), at) - evaluate(node.right(), at);
    case NodeKind::Div: return evaluate(node.left(), at) / evaluate(node.right(), at);
    case NodeKind::Pow: return std::pow(evaluate(node.left(), at), evaluate(node.right(), at));
    default: throw std::logic_error("no value for this kind");
  }
}

// What random arithmetic trees are made of.
struct TreeAlphabet {
  std::vector<double> numbers;
  std::vector<std::string> names;
  std::vector<NodeKind> functions;
  std::size_t min_items = 0;      // of a sum or a product
  bool whole_exponents = true;    // false: any tree as the exponent of a power
};

// Trees of numbers, names, sums, products, differences, quotients, powers and
// functions from an alphabet; numbers are also raised to trees.
class ArithmeticTrees {
 public:
  ArithmeticTrees(Random& random, TreeAlphabet alphabet) : random_(random), alphabet_(std::move(alphabet)) {}

  // Every draw in a fixed order, the right operand's first (the order in which the
  // trees of these tests were first drawn): the order in which a call's arguments are
  // evaluated differs between compilers, and the trees must not.
  Node tree(int depth) {
    using namespace build;
    if (depth == 0 || random_.below(5) == 0) return leaf();
    switch (random_.below(10)) {
      case 0:
      case 1: return add(items(depth));
      case 2:
      case 3: return mul(items(depth));
      case 4: {
        Node right = tree(depth - 1);
        return sub(tree(depth - 1), std::move(right));
      }
      case 5: {
        Node right = tree(depth - 1);
        return div(tree(depth - 1), std::move(right));
      }
      case 6: {
        if (alphabet_.whole_exponents) {
          const double exponent = static_cast<double>(random_.below(7)) - 3;
          return pow(tree(depth - 1), num(exponent));
        }
        Node right = tree(depth - 1);
        return pow(tree(depth - 1), std::move(right));
      }
      case 7: {
        Node right = tree(depth - 1);
        return pow(num(pick(alphabet_.numbers)), std::move(right));
      }
      default: {
        Node argument = tree(depth - 1);
        return fn(pick(alphabet_.functions), std::move(argument));
      }
    }
  }

 private:
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[random_.below(items.size())];
  }
  std::vector<Node> items(int depth) {
    std::vector<Node> out;
    for (std::size_t n = alphabet_.min_items + random_.below(4 - alphabet_.min_items); n > 0; --n)
      out.push_back(tree(depth - 1));
    return out;
  }
  Node leaf() {
    return random_.below(3) == 0 ? build::num(pick(alphabet_.numbers)) : build::sym(pick(alphabet_.names));
  }

  Random& random_;
  TreeAlphabet alphabet_;
};

}  // namespace korvane::symbolic::testing
