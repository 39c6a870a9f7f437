// The debugger: the checkpoint before every statement (breakpoints, stepping, the hook),
// the frames that script-function calls push while a hook is set, and the names a
// frame declares.
#include "core/overloaded.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/unit_text.hpp"

namespace korvane::script {

// Only assignments, function definitions, listed imports and while bodies add names; while bodies
// are searched recursively, and other statements add nothing. A name seen twice is kept once
// because the set holds each name one time.
void collect_declared(const ast::Statement& statement, std::set<std::string>& names) {
  if (const auto* assignment = statement.get_if<ast::Assignment>()) {
    names.insert(assignment->name);
  } else if (const auto* definition = statement.get_if<ast::FunctionDef>()) {
    names.insert(definition->node.name);
  } else if (const auto* import = statement.get_if<ast::Import>()) {
    if (const auto* listed = std::get_if<ast::ImportSymbols>(&import->specifier)) {
      // An alias replaces the symbol's own name, so `x as y` declares only y.
      for (const ast::ImportSymbol& symbol : listed->symbols) names.insert(symbol.alias.value_or(symbol.name));
    }
  } else if (const auto* loop = statement.get_if<ast::While>()) {
    for (const ast::Statement& inner : loop->body) collect_declared(inner, names);
  }
}

// A new immutable list replaces the old one under the lock, so a checkpoint that already copied
// the previous pointer keeps reading that list unchanged.
void KvnInterpreter::set_breakpoints(std::vector<Breakpoint> breakpoints) {
  auto list = std::make_shared<const std::vector<Breakpoint>>(std::move(breakpoints));
  breakpoints_->with([&](std::shared_ptr<const std::vector<Breakpoint>>& current) { current = std::move(list); });
}

// Without a hook, no frame is pushed and nothing is returned. Otherwise the frame's names are the
// parameters plus what the body declares, its line starts at 0, and the returned guard pops it.
std::optional<CallStackGuard> KvnInterpreter::enter_frame(const ast::FunctionDefNode& function) const {
  if (!debug_hook_) return std::nullopt;
  call_stack_->with([&](std::vector<StackFrame>& frames) {
    StackFrame frame{function.name, {function.params.begin(), function.params.end()}, 0};
    for (const ast::Statement& statement : function.body) collect_declared(statement, frame.declared);
    frames.push_back(std::move(frame));
  });
  return CallStackGuard(call_stack_);
}

Result<void> KvnInterpreter::debug_checkpoint(std::size_t line, const Environment& env) const {
  if (!debug_hook_) return {};
  // The locks are taken one at a time: breakpoints, call stack, step mode.
  const std::shared_ptr<const std::vector<Breakpoint>> breakpoints =
      breakpoints_->with([](const std::shared_ptr<const std::vector<Breakpoint>>& list) { return list; });
  const auto [depth, innermost] = call_stack_->with([](const std::vector<StackFrame>& frames) {
    return std::pair(frames.size(),
                     frames.empty() ? std::optional<std::string>() : std::optional(frames.back().function_name));
  });
  const std::optional<StepMode> mode = step_mode_->with([](const std::optional<StepMode>& m) { return m; });

  bool hit = false;
  // A Conditional evaluates its condition only on a matching line, and an evaluation failure ends
  // the checkpoint with that error. The first breakpoint that hits stops the search.
  for (const Breakpoint& breakpoint : *breakpoints) {
    if (const auto* at_line = std::get_if<breakpoint::Line>(&breakpoint)) {
      hit = at_line->line == line;
    } else if (const auto* conditional = std::get_if<breakpoint::Conditional>(&breakpoint)) {
      if (conditional->line == line) {
        KORVANE_TRY(const KvnValue holds, eval_expr(conditional->condition, env));
        hit = holds.truthy();
      }
    } else if (const auto* in_function = std::get_if<breakpoint::InFunction>(&breakpoint)) {
      hit = innermost && *innermost == in_function->function_name;
    }
    if (hit) break;
  }

  bool pause = hit;
  // StepIn pauses everywhere. With StepOver recorded at depth 2, a statement inside a call at
  // depth 3 runs on and the next one back at depth 2 pauses. StepOut recorded at 2 pauses only at
  // depth 1 or 0.
  if (mode) {
    pause = std::visit(Overloaded{[](const step::StepIn&) { return true; },
                                  [&](const step::StepOver& over) { return hit || depth <= over.depth; },
                                  [&](const step::StepOut& out) { return hit || depth < out.depth; }},
                       *mode);
  }
  // With an empty breakpoint list, every checkpoint pauses.
  if (!pause && breakpoints->empty()) pause = true;
  if (!pause) return {};

  // The hook sees the live frames while the call-stack lock is held, so the span stays valid
  // throughout the call.
  const DebugAction action = call_stack_->with([&](const std::vector<StackFrame>& frames) {
    return (*debug_hook_)(DebugContext{frames, line, env});
  });
  recheck_configuration_at_next_unit_text();  // the hook may have changed korvane.conf
  // Continue leaves this empty and clears stepping. Each step action records the current depth for
  // the next checkpoint's comparison.
  std::optional<StepMode> next;
  switch (action) {
    case DebugAction::Continue:
      break;
    case DebugAction::StepIn:
      next = step::StepIn{depth};
      break;
    case DebugAction::StepOver:
      next = step::StepOver{depth};
      break;
    case DebugAction::StepOut:
      next = step::StepOut{depth};
      break;
  }
  step_mode_->with([&](std::optional<StepMode>& m) { m = next; });
  return {};
}

}  // namespace korvane::script
