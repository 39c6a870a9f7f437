// The debugger with a test hook: where the checkpoint pauses (no breakpoints, line,
// conditional and in-function breakpoints, stepping in, over and out), the frames that
// calls push and pop, and the evaluation staying on the calling thread.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/settings.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {
namespace {

// One observed pause: the statement line and the number of frames on the stack. The defaulted ==
// lets whole expected sequences be compared with EXPECT_EQ.
struct Pause {
  std::size_t line;
  std::size_t depth;
  bool operator==(const Pause&) const = default;
};

// gtest finds this overload by argument-dependent lookup, so failure messages print pauses
// readably instead of as raw bytes.
void PrintTo(const Pause& pause, std::ostream* out) { *out << "(line " << pause.line << ", depth " << pause.depth << ")"; }

// A hook that records every pause and answers from a script of actions (Continue once
// the script runs out).
struct Recorder {
  std::vector<Pause> pauses;
  std::vector<std::set<std::string>> declared;  // of the innermost frame, at each pause
  std::vector<std::thread::id> threads;
  // Answer i is returned at pause i. Pauses past the end of this list get Continue.
  std::vector<DebugAction> answers;

  // The lambda captures this, so the recorder must stay alive and in place for as long as the
  // interpreter can call the hook.
  DebugHook hook() {
    return [this](const DebugContext& context) {
      pauses.push_back({context.line, context.frames.size()});
      // With no frames, an empty set is pushed, which keeps declared index-aligned with pauses.
      declared.push_back(context.frames.empty() ? std::set<std::string>() : context.frames.back().declared);
      threads.push_back(std::this_thread::get_id());
      const std::size_t index = pauses.size() - 1;
      return index < answers.size() ? answers[index] : DebugAction::Continue;
    };
  }
};

// Gives the display of the last value produced, an empty string when the source produced none, or
// the error text prefixed with "error: ".
std::string run(KvnInterpreter& interpreter, std::string_view source) {
  Result<std::vector<KvnValue>> values = interpreter.eval_str(source);
  if (!values) return "error: " + values.error().display();
  return values->empty() ? "" : values->back().display();
}

// g's body is on lines 2-3, f's on lines 5-7; the top-level statements run with line 0.
constexpr std::string_view kNested =
    "g(y) =\n"
    "  p = y\n"
    "  p + 1\n"
    "f(x) =\n"
    "  a = g(x)\n"
    "  b = a\n"
    "  b\n"
    "f(1)\n"
    "t = 1\n";

// Reads only the first statement and assumes it is an expression. Callers pass single-expression
// texts.
Result<ast::Expr> parse_expression(std::string_view text) {
  KORVANE_TRY(ast::Program program, parse_kvn(text));
  return std::move(program.statements.front().get_if<ast::Expression>()->expr);
}

TEST(Debugger, WithoutAHookNothingPausesAndConditionsAreNeverEvaluated) {
  KvnInterpreter interpreter(nullptr);
  EXPECT_FALSE(interpreter.has_debug_hook());
  Result<ast::Expr> failing = parse_expression("nope()");
  ASSERT_TRUE(failing.has_value());
  interpreter.set_breakpoints({breakpoint::Conditional{2, std::move(*failing)}});
  EXPECT_EQ(run(interpreter, kNested), "1.0");
  EXPECT_TRUE(interpreter.debug_checkpoint(2, Environment()).has_value());
}

TEST(Debugger, AHookWithoutBreakpointsPausesAtEveryStatementWhateverItAnswers) {
  for (const DebugAction answer : {DebugAction::Continue, DebugAction::StepOut, DebugAction::StepOver}) {
    SCOPED_TRACE(static_cast<int>(answer));
    KvnInterpreter interpreter(nullptr);
    Recorder recorder;
    recorder.answers.assign(20, answer);
    interpreter.set_debug_hook(recorder.hook());
    EXPECT_EQ(run(interpreter, kNested), "1.0");
    const std::vector<Pause> expected = {{0, 0}, {0, 0}, {0, 0}, {5, 1}, {2, 2}, {3, 2}, {6, 1}, {7, 1}, {0, 0}};
    EXPECT_EQ(recorder.pauses, expected);
  }
}

TEST(Debugger, ALineBreakpointPausesThereAndStepInPausesAtTheNextStatement) {
  KvnInterpreter interpreter(nullptr);
  Recorder recorder;
  recorder.answers = {DebugAction::StepIn, DebugAction::Continue};
  interpreter.set_debug_hook(recorder.hook());
  interpreter.set_breakpoints({breakpoint::Line{6}});
  EXPECT_EQ(run(interpreter, std::string(kNested) + "f(2)"), "3.0");
  // Line 6, then (StepIn) line 7, then (Continue) line 6 of the second call only.
  const std::vector<Pause> expected = {{6, 1}, {7, 1}, {6, 1}};
  EXPECT_EQ(recorder.pauses, expected);
}

TEST(Debugger, StepOverSkipsDeeperCallsAndStepOutWaitsForTheCaller) {
  KvnInterpreter interpreter(nullptr);
  Recorder recorder;
  recorder.answers = {DebugAction::StepOver, DebugAction::StepOut, DebugAction::Continue};
  interpreter.set_debug_hook(recorder.hook());
  interpreter.set_breakpoints({breakpoint::Line{5}});
  EXPECT_EQ(run(interpreter, kNested), "1.0");
  // At line 5 (depth 1) StepOver: g's statements (depth 2) pass, line 6 pauses; there
  // StepOut: line 7 (depth 1) passes, `t = 1` (depth 0) pauses.
  const std::vector<Pause> expected = {{5, 1}, {6, 1}, {0, 0}};
  EXPECT_EQ(recorder.pauses, expected);
}

TEST(Debugger, AnInFunctionBreakpointPausesAtEveryStatementOfThatFunction) {
  KvnInterpreter interpreter(nullptr);
  Recorder recorder;
  interpreter.set_debug_hook(recorder.hook());
  interpreter.set_breakpoints({breakpoint::InFunction{"f"}});
  EXPECT_EQ(run(interpreter, kNested), "1.0");
  const std::vector<Pause> expected = {{5, 1}, {6, 1}, {7, 1}};
  EXPECT_EQ(recorder.pauses, expected);
}

TEST(Debugger, AConditionalBreakpointPausesWhenItsConditionHoldsAndItsFailureFailsTheStatement) {
  KvnInterpreter interpreter(nullptr);
  Recorder recorder;
  interpreter.set_debug_hook(recorder.hook());
  Result<ast::Expr> condition = parse_expression("y - 2");
  ASSERT_TRUE(condition.has_value());
  interpreter.set_breakpoints({breakpoint::Conditional{3, std::move(*condition)}});
  EXPECT_EQ(run(interpreter, std::string(kNested) + "g(2)\ng(5)"), "6.0");
  const std::vector<Pause> expected = {{3, 2}, {3, 1}};  // in f(1) (y = 1) and g(5) (y = 5)
  EXPECT_EQ(recorder.pauses, expected);

  Result<ast::Expr> failing = parse_expression("nope()");
  ASSERT_TRUE(failing.has_value());
  interpreter.set_breakpoints({breakpoint::Conditional{3, std::move(*failing)}});
  EXPECT_EQ(run(interpreter, "g(1)"), "error: Undefined function 'nope'");
  EXPECT_EQ(run(interpreter, "t = 2"), "2.0");  // statements at other lines still run
}

TEST(Debugger, AFrameDeclaresParametersAssignmentsAndWhileBodyNames) {
  KvnInterpreter interpreter(nullptr);
  Recorder recorder;
  interpreter.set_debug_hook(recorder.hook());
  interpreter.set_breakpoints({breakpoint::Line{2}});
  EXPECT_EQ(run(interpreter,
                "h(a, b) =\n"
                "  c = a\n"
                "  while c {\n"
                "    d = 0\n"
                "    c = 0\n"
                "  }\n"
                "  b\n"
                "h(1, 2)"),
            "2.0");
  ASSERT_EQ(recorder.declared.size(), 1u);
  EXPECT_EQ(recorder.declared[0], (std::set<std::string>{"a", "b", "c", "d"}));
}

TEST(Debugger, EveryStatementOfAWhileBodyPausesAtEachIteration) {
  KvnInterpreter interpreter(nullptr);
  Recorder recorder;
  interpreter.set_debug_hook(recorder.hook());
  interpreter.set_breakpoints({breakpoint::Line{3}, breakpoint::Line{4}, breakpoint::Line{5}});
  EXPECT_EQ(run(interpreter,
                "h(c) =\n"
                "  while c {\n"
                "    d = c\n"
                "    d + 1\n"
                "    c = c - 1\n"
                "  }\n"
                "h(2)"),
            "0.0");
  // c goes from 2 to 1 to 0, so the body runs twice. Each of its three lines pauses on each pass.
  const std::vector<Pause> expected = {{3, 1}, {4, 1}, {5, 1}, {3, 1}, {4, 1}, {5, 1}};
  EXPECT_EQ(recorder.pauses, expected);
}

TEST(Debugger, AFailedCallPopsItsFrame) {
  KvnInterpreter interpreter(nullptr);
  Recorder recorder;
  interpreter.set_debug_hook(recorder.hook());
  EXPECT_EQ(run(interpreter, "bad(x) =\n  nope()\nbad(1)"), "error: Undefined function 'nope'");
  EXPECT_EQ(run(interpreter, "t = 1"), "1.0");
  ASSERT_FALSE(recorder.pauses.empty());
  const std::vector<Pause> expected = {{0, 0}, {0, 0}, {2, 1}, {0, 0}};
  EXPECT_EQ(recorder.pauses, expected);
}

TEST(Debugger, WithAHookAForExpressionStaysOnTheCallingThread) {
  // Publishes a parallel threshold of 4, below the loop's eight items, so the loop qualifies for
  // parallel evaluation while the hook is set.
  settings::SettingsUpdate threshold;
  threshold.parallel_threshold = 4;
  settings::publish(threshold);
  KvnInterpreter interpreter(nullptr);
  Recorder recorder;
  interpreter.set_debug_hook(recorder.hook());
  interpreter.set_breakpoints({breakpoint::InFunction{"sq"}});
  EXPECT_EQ(run(interpreter, "sq(x) =\n  x * x\nfor i in [1, 2, 3, 4, 5, 6, 7, 8] { sq(i) }"),
            "[1.0, 4.0, 9.0, ... (8 items)]");
  // Restores the default so later tests see the usual threshold. This runs even after a failed
  // EXPECT, since EXPECT does not abort the test.
  threshold.parallel_threshold = settings::kDefaultParallelThreshold;
  settings::publish(threshold);
  // One pause per sq call, each at its single statement. Every pause must report the test's own
  // thread.
  ASSERT_EQ(recorder.threads.size(), 8u);
  for (const std::thread::id id : recorder.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace korvane::script
