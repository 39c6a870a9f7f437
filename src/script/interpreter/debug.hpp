// The debugger state an interpreter carries: the call stack of script-function frames,
// breakpoints, the stepping mode and the optional hook that the checkpoint before every
// statement consults. Nothing in the system installs a hook.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "script/ast/tree.hpp"

namespace korvane::script {

class Environment;

struct StackFrame {
  std::string function_name;
  std::set<std::string> declared;
  std::size_t line = 0;
};

namespace breakpoint {
struct Line {
  std::size_t line;
};
struct Conditional {
  std::size_t line;
  ast::Expr condition;
};
struct InFunction {
  std::string function_name;
};
}  // namespace breakpoint
using Breakpoint = std::variant<breakpoint::Line, breakpoint::Conditional, breakpoint::InFunction>;

namespace step {
struct StepIn {
  std::size_t depth;
};
struct StepOver {
  std::size_t depth;
};
struct StepOut {
  std::size_t depth;
};
}  // namespace step
using StepMode = std::variant<step::StepIn, step::StepOver, step::StepOut>;

enum class DebugAction : std::uint8_t { Continue, StepIn, StepOver, StepOut };

struct DebugContext {
  std::span<const StackFrame> frames;  // innermost last
  std::size_t line;                    // 0 when unknown
  const Environment& environment;
};

using DebugHook = std::function<DebugAction(const DebugContext&)>;

}  // namespace korvane::script
