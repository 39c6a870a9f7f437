// Expression trees written back as unit text and as script source. Both walks keep their
// pending work on a heap stack rather than the call stack, so a tree of any depth (one
// built by the interpreter as well as one the parser made) is written without recursion.
#include "script/ast/source_text.hpp"

#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/text/number_text.hpp"

namespace korvane::script::ast {
namespace {

// One piece of pending output: a subtree still to write, or fixed text.
struct Pending {
  const Expr* expr;        // null for fixed text
  std::string_view text;   // the fixed text; views into static strings or the tree
};

// Writes `root` by `expand`, which turns one node into its pieces in order (the
// subtrees among them written the same way).
template <class Expand>
std::string write_tree(const Expr& root, Expand expand) {
  std::string out;
  std::vector<Pending> stack{{&root, {}}};
  std::vector<Pending> pieces;
  while (!stack.empty()) {
    const Pending top = stack.back();
    stack.pop_back();
    if (top.expr == nullptr) {
      out += top.text;
      continue;
    }
    pieces.clear();
    expand(*top.expr, out, pieces);
    // Pieces go on the stack last first, so that the first comes off first.
    stack.insert(stack.end(), pieces.rbegin(), pieces.rend());
  }
  return out;
}

Pending sub(const Expr& expr) { return {&expr, {}}; }
Pending fixed(std::string_view text) { return {nullptr, text}; }

std::string_view kvn_operator_text(BinOp op) {
  switch (op) {
    case BinOp::Add: return " + ";
    case BinOp::Sub: return " - ";
    case BinOp::Mul: return " * ";
    case BinOp::Div: return "/";
    case BinOp::Pow: return "^";
    case BinOp::Convert: return " => ";
    case BinOp::Range: return " .. ";
  }
  throw InternalFault("kvn_operator_text: no such operator");
}

}  // namespace

std::string expr_to_unit_string(const Expr& expr) {
  return write_tree(expr, [](const Expr& node, std::string& out, std::vector<Pending>& pieces) {
    if (const auto* literal = node.get_if<QuantityLiteral>()) {
      out += literal->unit ? *literal->unit : text::plain_number_text(literal->value);
    } else if (const auto* identifier = node.get_if<Identifier>()) {
      out += identifier->name;
    } else if (const auto* binary = node.get_if<BinaryOp>()) {
      pieces.push_back(sub(*binary->left));
      pieces.push_back(fixed(bin_op_text(binary->op)));
      pieces.push_back(sub(*binary->right));
    }
    // Strings, Bools, calls and for-expressions spell no unit.
  });
}

std::string expr_to_kvn_string(const Expr& expr) {
  return write_tree(expr, [](const Expr& node, std::string& out, std::vector<Pending>& pieces) {
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, QuantityLiteral>) {
            out += text::plain_number_text(n.value);
            if (n.unit) {
              out += ' ';
              out += *n.unit;
            }
          } else if constexpr (std::is_same_v<T, Identifier>) {
            out += n.name;
          } else if constexpr (std::is_same_v<T, StringLit>) {
            out += n.text;
          } else if constexpr (std::is_same_v<T, BoolLit>) {
            out += n.value ? "True" : "False";
          } else if constexpr (std::is_same_v<T, BinaryOp>) {
            out += '(';
            pieces.push_back(sub(*n.left));
            pieces.push_back(fixed(kvn_operator_text(n.op)));
            pieces.push_back(sub(*n.right));
            pieces.push_back(fixed(")"));
          } else if constexpr (std::is_same_v<T, Call>) {
            out += n.name;
            out += '(';
            for (std::size_t i = 0; i < n.args.size(); ++i) {
              if (i > 0) pieces.push_back(fixed(", "));
              pieces.push_back(sub(n.args[i]));
            }
            pieces.push_back(fixed(")"));  // keyword arguments are not written
          } else {
            static_assert(std::is_same_v<T, ForExpr>);
            out += "for ";
            out += n.variable;
            pieces.push_back(fixed(" in "));
            pieces.push_back(sub(*n.iterable));
            pieces.push_back(fixed(" { "));
            pieces.push_back(sub(*n.body));
            pieces.push_back(fixed(" }"));
          }
        },
        node.node);
  });
}

}  // namespace korvane::script::ast
