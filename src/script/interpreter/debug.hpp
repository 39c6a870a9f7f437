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
#include "script/interpreter/shared_table.hpp"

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

using CallStack = Guarded<std::vector<StackFrame>>;

// Held by a script-function call while a hook is set: pops the top frame of the call
// stack when the call ends, however it ends.
class CallStackGuard {
 public:
  explicit CallStackGuard(std::shared_ptr<CallStack> stack) : stack_(std::move(stack)) {}
  CallStackGuard(CallStackGuard&& other) noexcept = default;
  CallStackGuard& operator=(CallStackGuard&&) = delete;
  CallStackGuard(const CallStackGuard&) = delete;
  CallStackGuard& operator=(const CallStackGuard&) = delete;
  ~CallStackGuard() {
    if (!stack_) return;
    stack_->with([](std::vector<StackFrame>& frames) {
      if (!frames.empty()) frames.pop_back();
    });
  }

 private:
  std::shared_ptr<CallStack> stack_;
};

// Adds to `names` the names `statement` declares: an assignment's target, a function's
// name, the members (or their aliases) an import lists, and those of a while body.
void collect_declared(const ast::Statement& statement, std::set<std::string>& names);

}  // namespace korvane::script
