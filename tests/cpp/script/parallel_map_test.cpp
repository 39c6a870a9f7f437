// parallel_map against the loop ceiling, under a debug hook (one after the other), inside
// a parallel for-expression, and format's precision ceiling.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/units/conf.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/interpreter.hpp"
#include "../core/temporary_directory.hpp"

namespace korvane::script {
namespace {

// The display of the last statement of `source` run in `env`, or "error: " and the error.
std::string run_in(const KvnInterpreter& interpreter, std::string_view source, Environment env) {
  // Every statement runs in the same env, so a function an earlier statement defines is callable
  // in a later one; env is a by-value copy, so the caller's Environment keeps none of these
  // definitions.
  Result<ast::Program> program = parse_kvn(source);
  if (!program) return "parse error: " + program.error().display();
  std::string shown;
  for (const ast::Statement& statement : program->statements) {
    Result<KvnValue> value = interpreter.eval_statement_with_env_at(statement, env, 0);
    // The first failing statement ends the run; otherwise only the last statement's display is
    // returned.
    if (!value) return "error: " + value.error().display();
    shown = value->display();
  }
  return shown;
}

KvnValue numbers(std::size_t count) {
  std::vector<KvnValue> items;
  for (std::size_t i = 0; i < count; ++i) items.push_back(KvnValue::number(static_cast<double>(i)));
  return KvnValue::vector(std::move(items));
}

class ParallelMap : public korvane::testing::TemporaryWorkingDirectory {
 protected:
  static void use_conf(const std::string& settings) {
    // Writes the settings to korvane.conf in the current working directory and rereads it, so the
    // ceilings below take effect.
    std::ofstream("korvane.conf") << "[Settings]\n" << settings << "\n";
    read_conf_registry();  // publishes the settings
  }

  // An interpreter whose native count(x) counts its calls in `calls` and gives x.
  static KvnInterpreter counting(std::shared_ptr<std::atomic<int>> calls) {
    // The counter is shared and atomic so the native can bump it from any thread parallel_map uses
    // while the test reads it afterwards.
    KvnInterpreter interpreter(nullptr);
    interpreter.register_native("count", make_native([calls](std::span<const KvnValue> args) -> Result<KvnValue> {
      ++*calls;
      return args.empty() ? KvnValue::none() : args[0];
    }));
    return interpreter;
  }
};

TEST_F(ParallelMap, TheCeilingIsCheckedBeforeAnyCall) {
  use_conf("max_loop_iterations = 100");
  // 100 elements meet the ceiling of 100 and all 100 calls run; with 101 the error comes back and
  // the count is still 100, so no element of the longer vector was called.
  auto calls = std::make_shared<std::atomic<int>>(0);
  const KvnInterpreter interpreter = counting(calls);
  Environment env;
  env.bind("v", numbers(100));
  EXPECT_EQ(run_in(interpreter, "f(x) = count(x) * 2\nparallel_map(f, v)", env),
            "[0.0, 2.0, 4.0, ... (100 items)]");
  EXPECT_EQ(calls->load(), 100);
  env.bind("v", numbers(101));
  EXPECT_EQ(run_in(interpreter, "f(x) = count(x) * 2\nparallel_map(f, v)", env),
            "error: parallel_map received a vector with 101 elements, exceeding the max_loop_iterations ceiling of "
            "100; raise `max_loop_iterations` in korvane.conf's [Settings] section if this is a legitimate workload");
  EXPECT_EQ(calls->load(), 100);
}

TEST_F(ParallelMap, UnderADebugHookTheElementsRunInOrderAndTheFirstFailureStops) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  KvnInterpreter interpreter = counting(calls);
  // The hook answers Continue to every stop, so it never pauses, yet its presence makes the
  // elements run one after the other in index order.
  interpreter.set_debug_hook([](const DebugContext&) { return DebugAction::Continue; });
  Environment env;
  env.bind("v", numbers(50));
  // g takes two parameters, so the first element already fails and the error names index 0; g
  // never calls count.
  EXPECT_EQ(run_in(interpreter, "g(a, b) = a + b\nparallel_map(g, v)", env),
            "error: parallel_map failed at index 0: Function g expects 2 args, got 1");
  // count(x) == 3 first holds at index 3, after calls for 0, 1, 2 and 3: 4 calls in all, and index
  // 7 is never reached.
  EXPECT_EQ(run_in(interpreter, "h(x) = if count(x) == 3 or x == 7 then nope() else x\nparallel_map(h, v)", env),
            "error: parallel_map failed at index 3: Undefined function 'nope'");
  EXPECT_EQ(calls->load(), 4);
}

TEST_F(ParallelMap, OnThePoolAFailureNamesOneFailingIndex) {
  const KvnInterpreter interpreter(nullptr);
  Environment env;
  env.bind("v", numbers(5000));
  // All 5000 elements fail and which index the pool reports is not fixed, so only the text around
  // the index is checked.
  const std::string failed = run_in(interpreter, "g(a, b) = a + b\nparallel_map(g, v)", env);
  EXPECT_TRUE(failed.starts_with("error: parallel_map failed at index ")) << failed;
  EXPECT_TRUE(failed.ends_with(": Function g expects 2 args, got 1")) << failed;
}

TEST_F(ParallelMap, RunsInsideAParallelForExpression) {
  // A threshold of 4 lets the 20000-iteration for-expression run in parallel, and each iteration
  // starts its own parallel_map over two elements, giving i^2 and (i+1)^2.
  use_conf("parallel_threshold = 4");
  const KvnInterpreter interpreter(nullptr);
  Environment env;
  env.bind("r", KvnValue::range(KvnValue::number(0), KvnValue::number(20000)));
  EXPECT_EQ(run_in(interpreter, "sq(x) = x * x\nfor i in r { parallel_map(sq, [i, i + 1]) }", env),
            "[[0.0, 1.0], [1.0, 4.0], [4.0, 9.0], ... (20000 items)]");
}

TEST(FormatSpecification, PrecisionsAboveTheCeilingOnlyLoseZeros) {
  KvnInterpreter interpreter(nullptr);
  // Both precisions are cut to 65535 digits: the fixed text is "1." plus 65535 zeros, 2 + 65535 =
  // 65537 characters, and 0.5 in exponent form is "5." with the same zeros and "e-1".
  Result<std::vector<KvnValue>> values = interpreter.eval_str("format(1, \".70000f\")\nformat(0.5, \".65535e\")");
  ASSERT_TRUE(values.has_value()) << values.error().display();
  const std::string fixed = (*values)[0].as_string();
  EXPECT_EQ(fixed.size(), 65537u);
  EXPECT_EQ(fixed, "1." + std::string(65535, '0'));
  EXPECT_EQ((*values)[1].as_string(), "5." + std::string(65535, '0') + "e-1");
}

}  // namespace
}  // namespace korvane::script
