// The canonical display text of a symbolic tree, in the notation the symbolic and
// script parsers read back.
#include <cmath>
#include <string>

#include "core/text/number_text.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic {
namespace {

// The binding level of the four operator kinds that may need parentheses as operands.
int binding_level(NodeKind kind) {
  switch (kind) {
    case NodeKind::Add:
    case NodeKind::Sub: return 1;
    case NodeKind::Mul: return 2;
    case NodeKind::Div: return 3;
    default: return 0;  // never wrapped for its level
  }
}

void write_kvn(const Node& node, std::string& out);

void write_wrapped(const Node& node, std::string& out) {
  out += '(';
  write_kvn(node, out);
  out += ')';
}

void write_at_level(const Node& node, int level, std::string& out) {
  const int own = binding_level(node.kind());
  if (node.is(NodeKind::Equation) || (own != 0 && own < level))
    write_wrapped(node, out);
  else
    write_kvn(node, out);
}

// A negative number reads as a negation of what follows, so as the base or exponent of
// a power it is wrapped: (-2)^x, x^(-2). A power as a base is wrapped too: (a^b)^c.
void write_power_operand(const Node& node, bool is_base, std::string& out) {
  const bool negative_number =
      node.is(NodeKind::Number) && std::signbit(node.value()) && !std::isnan(node.value());
  if (negative_number || (is_base && node.is(NodeKind::Pow)))
    write_wrapped(node, out);
  else
    write_at_level(node, 4, out);
}

// A term or an equation side is written plain, except an Equation, which is wrapped.
void write_plain_or_wrapped_equation(const Node& node, std::string& out) {
  if (node.is(NodeKind::Equation))
    write_wrapped(node, out);
  else
    write_kvn(node, out);
}

// Every "+ -" of the text from `start` on becomes "- ".
void rewrite_plus_minus(std::string& out, std::size_t start) {
  if (out.find("+ -", start) == std::string::npos) return;
  std::string rewritten;
  rewritten.reserve(out.size() - start);
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out.compare(i, 3, "+ -") == 0) {
      rewritten += "- ";
      i += 2;
    } else {
      rewritten += out[i];
    }
  }
  out.resize(start);
  out += rewritten;
}

void write_joined(std::span<const Node> items, std::string_view separator, int level, std::string& out) {
  bool first = true;
  for (const Node& item : items) {
    if (!first) out += separator;
    first = false;
    if (level == 0)
      write_plain_or_wrapped_equation(item, out);
    else
      write_at_level(item, level, out);
  }
}

void write_kvn(const Node& node, std::string& out) {
  const NodeKind kind = node.kind();
  switch (kind) {
    case NodeKind::Number: out += text::plain_number_text(node.value()); return;
    case NodeKind::Symbol: out += node.name(); return;
    case NodeKind::Quantity:
      out += node.name();
      out += ' ';
      out += node.unit().repr();
      return;
    case NodeKind::Add: {
      const std::size_t start = out.size();
      write_joined(node.children(), " + ", 0, out);
      rewrite_plus_minus(out, start);
      return;
    }
    case NodeKind::Mul: write_joined(node.children(), " * ", 2, out); return;
    case NodeKind::Sub:
      write_at_level(node.left(), 1, out);
      out += " - ";
      write_at_level(node.right(), 2, out);
      return;
    case NodeKind::Div:
      write_at_level(node.left(), 3, out);
      out += '/';
      write_at_level(node.right(), 4, out);
      return;
    case NodeKind::Pow:
      write_power_operand(node.left(), true, out);
      out += '^';
      write_power_operand(node.right(), false, out);
      return;
    case NodeKind::Equation:
      write_plain_or_wrapped_equation(node.left(), out);
      out += " = ";
      write_plain_or_wrapped_equation(node.right(), out);
      return;
    case NodeKind::Integral:
      out += "integral(";
      write_kvn(node.arg(), out);
      out += ", ";
      out += node.variable();
      out += ')';
      return;
    default:
      out += function_word(kind);
      out += '(';
      write_kvn(node.arg(), out);
      out += ')';
      return;
  }
}

}  // namespace

std::string Node::to_kvn_string() const {
  std::string out;
  write_kvn(*this, out);
  return out;
}

std::string to_kvn_string_parenthesized(const Node& node, int level) {
  std::string out;
  write_at_level(node, level, out);
  return out;
}

}  // namespace korvane::symbolic
