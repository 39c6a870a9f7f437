// Prints the cost of Node::simplify, in nanoseconds per call, for about twenty trees of
// the shapes scripts and the calculus produce, from a two-term sum to wide sums and
// products. With --texts, the cost of parsing texts read from standard input and of
// differentiating them; with --calculus, the cost of a series (to the power 6 or 30) or
// a Laplace transform of parsed texts; with --long, the cost of parsing one long sum or product per request
// (benchmarks/symbolic_bench.py compares these with SymPy). A plain loop: the best of
// several runs, except --long, which times one parse per request so that its caller
// can interleave the requests with its own runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/units/rational.hpp"
#include "script/symbolic/node.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/transforms.hpp"

namespace {

using korvane::RationalUnit;
using korvane::symbolic::Node;
using korvane::symbolic::NodeKind;
using korvane::symbolic::SymbolicParser;

// Keeps the optimiser from dropping a result.
template <class T>
void keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

// Nanoseconds per call of `call`.
template <class Call>
double nanoseconds_per(const Call& call) {
  // Enough calls for about 20 ms per run.
  int calls = 1;
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) keep(call());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() > 0.02 || calls > (1 << 24)) break;
    calls *= 2;
  }
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) keep(call());
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count() / calls);
  }
  return best;
}

double nanoseconds_per_simplify(const Node& tree) {
  return nanoseconds_per([&] { return tree.simplify(); });
}

// For each line of standard input: the nanoseconds of parse_str, and of the derivative
// by x of the parsed tree followed by simplify, separated by a tab; "error" and the
// message when the text does not parse or differentiate.
int texts_from_input() {
  std::string text;
  while (std::getline(std::cin, text)) {
    const auto tree = SymbolicParser::parse_str(text);
    const auto derivative = tree ? tree->diff_node_implicit("x") : tree;
    if (!derivative) {
      std::printf("error\t%s\n", derivative.error().display().c_str());
      continue;
    }
    const double parse = nanoseconds_per([&] { return SymbolicParser::parse_str(text); });
    const double diff = nanoseconds_per([&] { return tree->diff_node_implicit("x")->simplify(); });
    std::printf("%.1f\t%.1f\n", parse, diff);
    std::fflush(stdout);
  }
  return 0;
}

// For each line of standard input, an operation and a text separated by a tab: the
// nanoseconds of "series" (in x about 0 up to the power 6), "series30" (up to the power
// 30) or "laplace" (in t, to s) of the parsed text; "error" and the message when it
// fails.
int calculus_from_input() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t tab = line.find('\t');
    const std::string op = line.substr(0, tab);
    const auto tree = SymbolicParser::parse_str(tab == std::string::npos ? "" : line.substr(tab + 1));
    const Node zero = Node::number(0);
    const auto run = [&] {
      if (op.starts_with("series")) return tree->series("x", zero, op == "series30" ? 30 : 6);
      return korvane::symbolic::laplace(*tree, "t", "s");
    };
    const auto result = tree ? run() : tree;
    if (!result) {
      std::printf("error\t%s\n", result.error().display().c_str());
      continue;
    }
    std::printf("%.1f\n", nanoseconds_per(run));
    std::fflush(stdout);
  }
  return 0;
}

// The text x0 <separator> x1 <separator> ... of `n` operands.
std::string long_text(std::size_t n, std::string_view separator) {
  std::string text = "x0";
  for (std::size_t i = 1; i < n; ++i) text += fmt::format("{}x{}", separator, i);
  return text;
}

// For each line of standard input, "sum" or "product" and an operand count separated by
// a tab: the nanoseconds of one parse_str (simplification included) of that long sum
// or product, a tab, and the number of operands of the flat result; "error" and the
// message when it fails.
int long_from_input() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t tab = line.find('\t');
    const bool sum = line.substr(0, tab) == "sum";
    const std::size_t n = tab == std::string::npos ? 0 : std::stoul(line.substr(tab + 1));
    const std::string text = long_text(n, sum ? " + " : " * ");
    const auto start = std::chrono::steady_clock::now();
    const auto tree = SymbolicParser::parse_str(text);
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    if (!tree) {
      std::printf("error\t%s\n", tree.error().display().c_str());
    } else {
      std::printf("%.1f\t%zu\n", elapsed.count(), tree->children().size());
    }
    std::fflush(stdout);
  }
  return 0;
}

Node num(double v) { return Node::number(v); }
Node sym(const std::string& name) { return Node::symbol(name); }
Node add(std::vector<Node> terms) { return Node::add(std::move(terms)); }
Node mul(std::vector<Node> factors) { return Node::mul(std::move(factors)); }
Node fn(NodeKind kind, Node a) { return Node::function(kind, std::move(a)); }

// The polynomial c0 + c1 x + ... + cn x^n as the parser builds it: nested two-term sums.
Node polynomial(const Node& x, int degree) {
  Node sum = num(1);
  for (int k = 1; k <= degree; ++k)
    sum = add({sum, mul({num(k + 1), Node::pow(x, num(k))})});
  return sum;
}

Node wide_sum(int terms) {
  std::vector<Node> items;
  for (int i = 0; i < terms; ++i) items.push_back(mul({num(i % 7 + 1), sym(fmt::format("x{}", i % (terms / 2)))}));
  return add(std::move(items));
}

Node wide_product(int factors) {
  std::vector<Node> items;
  for (int i = 0; i < factors; ++i) items.push_back(Node::pow(sym(fmt::format("y{}", i % (factors / 4))), num(2)));
  return mul(std::move(items));
}

}  // namespace

// With an argument, only the trees whose name contains it.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only == "--texts") return texts_from_input();
  if (only == "--calculus") return calculus_from_input();
  if (only == "--long") return long_from_input();
  const Node x = sym("x"), y = sym("y"), t = sym("t");
  const Node metres = Node::quantity("d", RationalUnit::base("m"));
  // d/dx of x^3 * sin(x) by the product and chain rules, before simplification.
  const Node derivative =
      add({mul({mul({num(3), Node::pow(x, num(2))}), fn(NodeKind::Sin, x)}),
           mul({Node::pow(x, num(3)), mul({fn(NodeKind::Cos, x), num(1)})})});
  const std::vector<std::pair<const char*, Node>> trees = {
      {"x + x", add({x, x})},
      {"x + 1", add({x, num(1)})},
      {"(x + 1) + (x + 2)", add({add({x, num(1)}), add({x, num(2)})})},
      {"x - x", Node::sub(x, x)},
      {"2 * x / x", Node::div(mul({num(2), x}), x)},
      {"x * 0.5", mul({x, num(0.5)})},
      {"x * x * x", mul({mul({x, x}), x})},
      {"x^2 * x^-1 * y", mul({mul({Node::pow(x, num(2)), Node::pow(x, num(-1))}), y})},
      {"2^0.5", Node::pow(num(2), num(0.5))},
      {"sqrt(4) + cos(0)", add({fn(NodeKind::Sqrt, num(4)), fn(NodeKind::Cos, num(0))})},
      {"ln(exp(x)) + exp(ln(y))", add({fn(NodeKind::Ln, fn(NodeKind::Exp, x)), fn(NodeKind::Exp, fn(NodeKind::Ln, y))})},
      {"d/dx x^3 sin(x), unsimplified", derivative},
      {"(a + b)/(c * d) * e", mul({Node::div(add({sym("a"), sym("b")}), mul({sym("c"), sym("d")})), sym("e")})},
      {"d * t / t^2 (quantity)", Node::div(mul({metres, t}), Node::pow(t, num(2)))},
      {"y = 2x + 3x - 1", Node::equation(y, add({add({mul({num(2), x}), mul({num(3), x})}), num(-1)}))},
      {"polynomial of degree 10", polynomial(x, 10)},
      {"polynomial of degree 50", polynomial(x, 50)},
      {"sin(cos(tan(... 20 deep)))", [&] {
         Node n = x;
         for (int i = 0; i < 20; ++i) n = fn(i % 2 == 0 ? NodeKind::Sin : NodeKind::Cos, add({n, num(1)}));
         return n;
       }()},
      {"sum of 1000 terms, 500 alike", wide_sum(1000)},
      {"product of 1000 powers, 250 bases", wide_product(1000)},
      {"sum of 100000 terms, 50000 alike", wide_sum(100000)},
  };
  std::printf("%-40s %14s\n", "tree", "ns/simplify");
  for (const auto& [name, tree] : trees)
    if (std::string(name).find(only) != std::string::npos)
      std::printf("%-40s %14.1f\n", name, nanoseconds_per_simplify(tree));
  return 0;
}
