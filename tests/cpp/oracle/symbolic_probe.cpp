// A test-only probe of the symbolic engine for scripts that check it against another
// implementation. It reads one request per line, fields separated by tabs:
//   parse <text>            the parsed, simplified tree
//   equation <text>         the two sides, or "none" when the text is no equation
//   diff <text> <var>       the simplified first derivative
//   diffn <text> <var> <n>  the n-th derivative
//   integrate <text> <var>  the simplified antiderivative
//   solve <text> <target>   the solution
//   series <text> <var> <point> <order>   the Taylor polynomial about the parsed point
//   dsolve <equation> <y> <x>             the solution of the ODE
//   laplace <text> <t> <s>                the Laplace transform
//   inv_laplace <text> <s> <t>            the inverse Laplace transform
// and writes one line per request: "ok", a tab and the canonical text, or "error", a
// tab and the error's display text.
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "script/symbolic/ode.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/transforms.hpp"

namespace {

using korvane::KorvaneError;
using korvane::Result;
using korvane::symbolic::Node;
using korvane::symbolic::SymbolicParser;

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

Result<std::string> text_of(Result<Node> node) {
  if (!node) return std::unexpected(std::move(node).error());
  return node->to_kvn_string();
}

Result<std::uint64_t> whole_number(const std::string& text, const char* what) {
  std::uint64_t n = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), n).ec != std::errc())
    return std::unexpected(KorvaneError::generic(std::string("probe: ") + what + " must be a whole number"));
  return n;
}

Result<std::string> answer(const std::vector<std::string>& fields) {
  const std::string& op = fields[0];
  const auto field = [&](std::size_t i) -> const std::string& {
    static const std::string empty;
    return i < fields.size() ? fields[i] : empty;
  };
  if (op == "equation") {
    KORVANE_TRY(const auto sides, SymbolicParser::parse_equation_str(field(1)));
    if (!sides) return std::string("none");
    return sides->first.to_kvn_string() + " = " + sides->second.to_kvn_string();
  }
  if (op == "dsolve") return korvane::symbolic::dsolve_str(field(1), field(2), field(3));
  if (op == "laplace") return korvane::symbolic::laplace_str(field(1), field(2), field(3));
  if (op == "inv_laplace") return korvane::symbolic::inv_laplace_str(field(1), field(2), field(3));
  KORVANE_TRY(const Node tree, SymbolicParser::parse_str(field(1)));
  if (op == "parse") return tree.to_kvn_string();
  if (op == "diff") {
    KORVANE_TRY(const Node derivative, tree.diff_node_implicit(field(2)));
    return derivative.simplify().to_kvn_string();
  }
  if (op == "diffn") {
    KORVANE_TRY(const std::uint64_t n, whole_number(field(3), "n"));
    return text_of(tree.diff_node_n(field(2), n));
  }
  if (op == "integrate") {
    KORVANE_TRY(const Node antiderivative, tree.integrate_node(field(2)));
    return antiderivative.simplify().to_kvn_string();
  }
  if (op == "solve") return text_of(tree.solve_equation(field(2)));
  if (op == "series") {
    KORVANE_TRY(const Node point, SymbolicParser::parse_str(field(3)));
    KORVANE_TRY(const std::uint64_t order, whole_number(field(4), "order"));
    return text_of(tree.series(field(2), point, order));
  }
  return std::unexpected(KorvaneError::generic("probe: unknown operation '" + op + "'"));
}

// One line of output, whatever the text holds.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const Result<std::string> result = answer(split_tabs(line));
    if (result)
      std::cout << "ok\t" << one_line(*result) << '\n';
    else
      std::cout << "error\t" << one_line(result.error().display()) << '\n';
    std::cout.flush();
  }
  return 0;
}
