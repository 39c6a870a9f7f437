// The four binary operations of uncertain values, as one closed list.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvane {

enum class BinaryOp : std::uint8_t { Add, Sub, Mul, Div };

// The word that messages use: "addition", "subtraction", "multiplication", "division".
constexpr std::string_view operation_word(BinaryOp op) {
  switch (op) {
    case BinaryOp::Add: return "addition";
    case BinaryOp::Sub: return "subtraction";
    case BinaryOp::Mul: return "multiplication";
    case BinaryOp::Div: return "division";
  }
  return "";
}

// a op b in IEEE arithmetic (a zero divisor gives an infinity or NaN).
constexpr double apply(BinaryOp op, double a, double b) {
  switch (op) {
    case BinaryOp::Add: return a + b;
    case BinaryOp::Sub: return a - b;
    case BinaryOp::Mul: return a * b;
    case BinaryOp::Div: return a / b;
  }
  return 0.0;
}

}  // namespace korvane
