// Calls of script-defined functions where threads and stacks matter: the ceiling on
// nested calls, endless recursion on small stacks, and a call made directly with an
// environment of the caller's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/interpreter/interpreter.hpp"
#include "small_stack.hpp"

namespace korvane::script {
namespace {

// The display of the last statement's value, or "error: " and the error.
std::string last(KvnInterpreter& interpreter, std::string_view source) {
  Result<std::vector<KvnValue>> values = interpreter.eval_str(source);
  if (!values) return "error: " + values.error().display();
  return values->empty() ? "" : values->back().display();
}

constexpr std::size_t k64MiB = 64 * stack_test::kOneMebibyte;

TEST(UserFunctionCall, NestedCallsStopAtTheCeilingOfOneThousand) {
  struct Row {
    const char* call;
    const char* expected;
  };
  // down(n) makes n + 1 nested calls.
  const Row rows[] = {
      {"down(998)", "0.0"},
      {"down(999)", "0.0"},
      {"down(1000)", "error: Maximum call depth of 1000 exceeded in 'down'"},
      {"forever(0)", "error: Maximum call depth of 1000 exceeded in 'forever'"},
  };
  stack_test::run_with_stack(k64MiB, [&] {
    KvnInterpreter interpreter(nullptr);
    ASSERT_EQ(last(interpreter, "down(n) = if n then down(n - 1) else 0\nforever(n) = forever(n + 1)"), "");
    for (const Row& row : rows) {
      SCOPED_TRACE(row.call);
      EXPECT_EQ(last(interpreter, row.call), row.expected);
    }
    // The count is back to zero after a failed call.
    EXPECT_EQ(last(interpreter, "down(999)"), "0.0");
  });
}

// Endless recursion ends with one of the two orderly errors, whatever the stack.
TEST(UserFunctionCall, EndlessRecursionFailsCleanlyOnAnyStack) {
  const std::string depth = "error: Maximum call depth of 1000 exceeded in 'forever'";
  const std::string stack = "error: Evaluation nests too deeply for this thread's stack";
  auto check = [&] {
    KvnInterpreter interpreter(nullptr);
    const std::string outcome = last(interpreter, "forever(n) = forever(n + 1)\nforever(0)");
    EXPECT_TRUE(outcome == depth || outcome == stack) << outcome;
    EXPECT_EQ(last(interpreter, "f(x) = x + 1\nf(1)"), "2.0");
  };
  check();  // the main thread
  stack_test::run_with_stack(256 * 1024, check);
  stack_test::run_with_stack(256 * 1024, [&] {
    KvnInterpreter interpreter(nullptr);
    EXPECT_EQ(last(interpreter, "forever(n) = forever(n + 1)\nforever(0)"), stack);
  });
}

// f(n) = "{f(n)}{f(n)}": were the guard's failure kept in the text like other placeholder
// failures, every level would run its second placeholder after the first failed, some
// 2^1000 evaluations. The failure ends the whole evaluation at once instead, with the
// message of whichever guard stops it first; other failures still stay in the text.
TEST(UserFunctionCall, RecursionThroughInterpolationEndsAtTheFirstGuard) {
  const std::string depth = "error: Maximum call depth of 1000 exceeded in 'f'";
  const std::string stack = "error: Evaluation nests too deeply for this thread's stack";
  auto outcome = [] {
    KvnInterpreter interpreter(nullptr);
    EXPECT_EQ(last(interpreter, "g(n) = \"{nope()} {n}\"\ng(1)"), "{nope()} 1.0");
    return last(interpreter, "f(n) = \"{f(n)}{f(n)}\"\nf(1)");
  };
  struct Row {
    const char* name;
    std::size_t stack_bytes;
    const std::string* expected;  // null: either guard
  };
  const Row rows[] = {
      {"a stack deep enough for the call ceiling", 256 * stack_test::kOneMebibyte, &depth},
      {"a small stack", 256 * 1024, &stack},
      {"the main thread", 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string result;
    if (row.stack_bytes == 0) {
      result = outcome();
    } else {
      stack_test::run_with_stack(row.stack_bytes, [&] { result = outcome(); });
    }
    if (row.expected != nullptr) {
      EXPECT_EQ(result, *row.expected);
    } else {
      EXPECT_TRUE(result == depth || result == stack) << result;
    }
  }
}

TEST(UserFunctionCall, ADirectCallUsesTheGivenEnvironmentAndLeavesItAlone) {
  KvnInterpreter interpreter(nullptr);
  ASSERT_EQ(last(interpreter, "scale(x) =\n  k = 10\n  x * k + offset"), "");
  const KvnValue* function = interpreter.globals().find("scale");
  ASSERT_NE(function, nullptr);
  Environment env;
  env.bind("offset", KvnValue::number(1));
  std::vector<KvnValue> args;
  args.push_back(KvnValue::number(2));
  Result<KvnValue> value = interpreter.call_function_node_at(function->as_function(), std::move(args), env);
  ASSERT_TRUE(value.has_value()) << value.error().display();
  EXPECT_EQ(value->display(), "21.0");
  EXPECT_EQ(env.find("k"), nullptr);
  EXPECT_EQ(env.find("x"), nullptr);
}

// The front end refuses such decorators on definitions, so the definitions are built here.
TEST(UserFunctionCall, AContractWithoutTwoArgumentsFailsTheCall) {
  struct Row {
    const char* decorator;
    std::size_t arguments;
    const char* expected;
  };
  const Row rows[] = {
      {"requires", 0, "@requires expects 2 arguments (condition, message), got 0"},
      {"requires", 1, "@requires expects 2 arguments (condition, message), got 1"},
      {"ensures", 3, "@ensures expects 2 arguments (condition, message), got 3"},
  };
  const KvnInterpreter interpreter(nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    ast::FunctionDefNode function;
    function.name = "f";
    function.params = {"x"};
    function.param_units = {std::nullopt};
    ast::DecoratorNode decorator{row.decorator, {}};
    for (std::size_t i = 0; i < row.arguments; ++i) decorator.args.push_back(ast::number(1));
    function.decorators.push_back(std::move(decorator));
    std::vector<KvnValue> args;
    args.push_back(KvnValue::number(1));
    Result<KvnValue> value = interpreter.call_function_node_at(function, std::move(args), Environment());
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().display(), row.expected);
  }
}

}  // namespace
}  // namespace korvane::script
