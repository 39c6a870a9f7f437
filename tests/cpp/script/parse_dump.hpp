// A compact text of a parse tree for the grammar tests:
//   a leaf            rule "text"      (text with \n, \r, \t, \" and \\ escaped; empty text omitted)
//   one child         rule/child
//   several children  rule[child, child]
// A single-child chain that runs down consecutive rungs of the expression ladder
// (expr, or_expr, and_expr, not_expr, base_expr, conv_expr, comp_expr, term, factor)
// over three or more rungs is written as its first and last rung: expr..factor.
// Top-level nodes are joined with "; ".
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "script/grammar/kvn_parser.hpp"

namespace korvane::script::testing {

inline std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out + "\"";
}

inline int ladder_rung(Rule rule) {
  constexpr std::array<Rule, 9> ladder = {Rule::expr,      Rule::or_expr,   Rule::and_expr,
                                          Rule::not_expr,  Rule::base_expr, Rule::conv_expr,
                                          Rule::comp_expr, Rule::term,      Rule::factor};
  for (std::size_t i = 0; i < ladder.size(); ++i) {
    if (ladder[i] == rule) return static_cast<int>(i);
  }
  return -1;
}

inline std::string dump(const ParseNode& node) {
  // The longest run of single children down consecutive ladder rungs.
  ParseNode last = node;
  int length = 1;
  while (ladder_rung(last.rule()) >= 0 && last.children().size() == 1) {
    const ParseNode child = *last.children().begin();
    if (ladder_rung(child.rule()) != ladder_rung(last.rule()) + 1) break;
    last = child;
    ++length;
  }
  std::string head;
  ParseNode from = node;
  if (length >= 3) {
    head = std::string(rule_name(node.rule())) + ".." + std::string(rule_name(last.rule()));
    from = last;
  } else {
    head = std::string(rule_name(node.rule()));
  }
  const ParseNodes children = from.children();
  if (children.empty()) return from.text().empty() ? head : head + " " + quoted(from.text());
  if (children.size() == 1) return head + "/" + dump(*children.begin());
  std::string out = head + "[";
  bool first = true;
  for (const ParseNode& child : children) {
    if (!first) out += ", ";
    out += dump(child);
    first = false;
  }
  return out + "]";
}

inline std::string dump(const ParseTree& tree) {
  std::string out;
  for (const ParseNode& node : tree.top_level()) {
    if (!out.empty()) out += "; ";
    out += dump(node);
  }
  return out;
}

// The dump of a successful parse, or "error: " and the failure text.
inline std::string parse_dump(Rule rule, std::string_view text) {
  auto tree = KvnParser::parse(rule, text);
  if (!tree.has_value()) return "error: " + tree.error().text;
  return dump(*tree);
}

}  // namespace korvane::script::testing
