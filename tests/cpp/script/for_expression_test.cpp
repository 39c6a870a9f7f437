// For-expressions over ranges (bound directly, as `make_range` would build them), the
// settings that bound and split them, the parallel path on the pool, and the depth a
// parallel element carries over from its for-expression.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/parallel/pool.hpp"
#include "core/units/conf.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/unit_text.hpp"
#include "../core/temporary_directory.hpp"
#include "small_stack.hpp"

namespace korvane::script {
namespace {

// Builds an exact quantity in the unit that `unit` names. A unit text that does not resolve throws
// instead of returning an error value, so a mistyped row fails the test loudly rather than being
// compared as an output.
KvnValue quantity(double value, std::string_view unit) {
  Result<RationalUnit> resolved = resolve_unit_text(unit);
  if (!resolved) throw InternalFault("test unit does not resolve");
  return KvnValue::quantity(UncertaintyValue::exact(value), *resolved);
}
// Exact quantity with the empty RationalUnit, so it displays with no unit suffix, for example
// "2.0".
KvnValue plain(double value) { return KvnValue::quantity(UncertaintyValue::exact(value), RationalUnit()); }

// A value's display with every item of a vector shown (display shortens long ones).
std::string full_text(const KvnValue& value) {
  if (!value.is(ValueKind::Vector)) return value.display();
  std::string text = "[";
  // The separator goes in only once `text` holds more than the opening bracket, so the first item
  // gets none. Nested vectors recurse, which gives "[[1.0, 2.0, ...], ...]" for a loop inside a
  // loop.
  for (const KvnValue& item : value.as_vector()) text += (text.size() > 1 ? ", " : "") + full_text(item);
  return text + "]";
}

// The full text of the last statement of `source` run in `env`, or "error: " and the error.
std::string run_in(const KvnInterpreter& interpreter, std::string_view source, Environment env) {
  Result<ast::Program> program = parse_kvn(source);
  // The "parse error: " prefix keeps a parse failure from ever equalling an expected "error: "
  // string.
  if (!program) return "parse error: " + program.error().display();
  std::string shown;
  for (const ast::Statement& statement : program->statements) {
    // Statements run in order against `env`, starting at call depth 0. The first one that fails
    // ends the run, so no later statement is evaluated.
    Result<KvnValue> value = interpreter.eval_statement_with_env_at(statement, env, 0);
    if (!value) return "error: " + value.error().display();
    // Only the last statement's value is kept, so a leading definition such as `sq(x) = x * x`
    // contributes nothing to the result.
    shown = full_text(*value);
  }
  return shown;
}

// Binds the range directly as `r`, so bounds the parser would never produce (NaN, infinities,
// text) can reach the for-expression. Each call uses a fresh interpreter with no context.
std::string iterate(const KvnValue& range) {
  const KvnInterpreter interpreter(nullptr);
  Environment env;
  env.bind("r", range);
  return run_in(interpreter, "for i in r { i }", env);
}

TEST(ForExpression, RangesYieldWholeNumbersInTheStartsUnit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    KvnValue range;
    std::string expected;
  };
  // Bounds are truncated toward zero and the end is exclusive: 0.5..3.7 becomes 0..3 and yields 0,
  // 1, 2, while 2.2..2.9 becomes 2..2 and yields nothing. Items take the start's unit, so in 1 km
  // .. 3000 m the end counts as 3 km. Infinite bounds saturate to the int64 limits and hit the
  // ceiling of 1000000 before any element runs.
  const Row rows[] = {
      {"0..3", KvnValue::range(plain(0), plain(3)), "[0.0, 1.0, 2.0]"},
      {"0.5..3.7", KvnValue::range(plain(0.5), plain(3.7)), "[0.0, 1.0, 2.0]"},
      {"-2..1", KvnValue::range(plain(-2), plain(1)), "[-2.0, -1.0, 0.0]"},
      {"numbers", KvnValue::range(KvnValue::number(1), KvnValue::number(3)), "[1.0, 2.0]"},
      {"1 m .. 4 m", KvnValue::range(quantity(1, "m"), quantity(4, "m")), "[1.0 m, 2.0 m, 3.0 m]"},
      {"1 km .. 3000 m", KvnValue::range(quantity(1, "km"), quantity(3000, "m")), "[1.0 km, 2.0 km]"},
      {"a scaled dimensionless start gives numbers", KvnValue::range(quantity(1, "%"), quantity(3, "%")),
       "[1.0, 2.0]"},
      {"equal integer bounds", KvnValue::range(plain(2.2), plain(2.9)), "[]"},
      {"NaN start counts as 0", KvnValue::range(KvnValue::number(nan), KvnValue::number(2)), "[0.0, 1.0]"},
      {"0..inf", KvnValue::range(plain(0), plain(inf)),
       "error: for-loop range `0..9223372036854775807` would materialize 9223372036854775807 elements, exceeding "
       "the max_loop_iterations ceiling of 1000000; raise `max_loop_iterations` in korvane.conf's [Settings] "
       "section if this is a legitimate workload"},
      {"-inf..0", KvnValue::range(plain(-inf), plain(0)),
       "error: for-loop range `-9223372036854775808..0` would materialize 9223372036854775807 elements, exceeding "
       "the max_loop_iterations ceiling of 1000000; raise `max_loop_iterations` in korvane.conf's [Settings] "
       "section if this is a legitimate workload"},
      {"text start", KvnValue::range(KvnValue::string("a"), plain(3)),
       "error: Range start must be a number or quantity"},
      {"text end", KvnValue::range(plain(0), KvnValue::string("b")), "error: Range end must be a number or quantity"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(iterate(row.range), row.expected);
  }
}

TEST(ForExpression, DoublesBecomeIntegersBySaturation) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Row {
    double value;
    std::int64_t expected;
  };
  // 9223372036854775808.0 is 2^63, one past the int64 maximum, so it clamps to kMax.
  // 9223372036854774784.0 is 2^63 - 1024, the largest double below 2^63, and converts exactly.
  // -2^63 is exactly kMin and needs no clamping.
  const Row rows[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {2.9, 2},
      {-2.9, -2},
      {9223372036854775808.0, kMax},
      {9223372036854774784.0, 9223372036854774784},
      {-9223372036854775808.0, kMin},
      {-1e300, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(saturating_int64(row.value), row.expected);
  }
}

// Each test runs in its own temporary working directory, so the relative korvane.conf that
// use_conf writes stays in that scratch directory.
class ForExpressionSettings : public korvane::testing::TemporaryWorkingDirectory {
 protected:
  static void use_conf(const std::string& settings) {
    // The temporary ofstream is flushed and closed at the end of the full expression, so the file
    // is complete before read_conf_registry reads it.
    std::ofstream("korvane.conf") << "[Settings]\n" << settings << "\n";
    read_conf_registry();  // publishes the settings
  }

  // An interpreter whose native count() counts its calls in `calls`.
  static KvnInterpreter counting(std::shared_ptr<std::atomic<int>> calls) {
    KvnInterpreter interpreter(nullptr);
    // count hands back its first argument unchanged (none when called with no arguments), so loop
    // output matches a body without it. The shared atomic counter survives the returned
    // interpreter and can be bumped from pool threads.
    interpreter.register_native("count", make_native([calls](std::span<const KvnValue> args) -> Result<KvnValue> {
      ++*calls;
      return args.empty() ? KvnValue::none() : args[0];
    }));
    return interpreter;
  }
};

TEST_F(ForExpressionSettings, TheCeilingIsCheckedBeforeAnyElementRuns) {
  // 0..100 has exactly 100 elements, equal to the ceiling, so it runs. 0..101 has 101 and is
  // refused.
  use_conf("max_loop_iterations = 100");
  auto calls = std::make_shared<std::atomic<int>>(0);
  const KvnInterpreter interpreter = counting(calls);
  Environment env;
  env.bind("r", KvnValue::range(plain(0), plain(100)));
  const std::string hundred = run_in(interpreter, "for i in r { count(i) }", env);
  EXPECT_TRUE(hundred.ends_with("98.0, 99.0]")) << hundred;
  EXPECT_EQ(calls->load(), 100);
  env.bind("r", KvnValue::range(plain(0), plain(101)));
  EXPECT_EQ(run_in(interpreter, "for i in r { count(i) }", env),
            "error: for-loop range `0..101` would materialize 101 elements, exceeding the max_loop_iterations "
            "ceiling of 100; raise `max_loop_iterations` in korvane.conf's [Settings] section if this is a "
            "legitimate workload");
  // The count stays at 100 after the refused loop, which shows the refusal came before any element
  // ran.
  EXPECT_EQ(calls->load(), 100);
}

TEST_F(ForExpressionSettings, TheParallelPathGivesTheSequentialResult) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  const KvnInterpreter interpreter = counting(calls);
  Environment env;
  env.bind("r", KvnValue::range(plain(0), plain(1000)));
  env.bind("v", KvnValue::vector({KvnValue::number(1), KvnValue::string("a"), plain(2)}));
  // The bodies cover a user function call, string interpolation and an inner loop over a vector of
  // mixed kinds, so the parallel result must keep both order and value kinds.
  const char* bodies[] = {
      "sq(x) = x * x\nfor i in r { sq(i) + 1 }",
      "for i in r { \"n{i}\" }",
      "for i in r { for j in v { j } }",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const std::string sequential = run_in(interpreter, body, env);
    use_conf("parallel_threshold = 4");
    EXPECT_EQ(run_in(interpreter, body, env), sequential);
    // Setting the threshold back to 10000 keeps the next body's reference run sequential, since
    // 1000 elements fall under it.
    use_conf("parallel_threshold = 10000");
  }
}

TEST_F(ForExpressionSettings, NestedParallelLoopsFinish) {
  use_conf("parallel_threshold = 4");
  const KvnInterpreter interpreter(nullptr);
  Environment env;
  env.bind("r", KvnValue::range(plain(0), plain(40)));
  // All three loops exceed the threshold of 4, so parallel elements start parallel loops of their
  // own on the same pool. For i = 0, j = 0 the inner loop gives 1 through 4, and for j = 1 it
  // gives 2 through 5.
  const std::string nested = run_in(interpreter, "for i in r { for j in r { for k in [1, 2, 3, 4] { i + j + k } } }", env);
  EXPECT_TRUE(nested.starts_with("[[[1.0, 2.0, 3.0, 4.0], [2.0, 3.0, 4.0, 5.0]")) << nested.substr(0, 80);
}

TEST_F(ForExpressionSettings, AFailingParallelBodyReportsOneFailureAndStopsTheRest) {
  use_conf("parallel_threshold = 4");
  auto calls = std::make_shared<std::atomic<int>>(0);
  const KvnInterpreter interpreter = counting(calls);
  Environment env;
  env.bind("r", KvnValue::range(plain(0), plain(100000)));
  // nope() fails in every element, and only one error comes back.
  EXPECT_EQ(run_in(interpreter, "for i in r { count(i) + nope() }", env), "error: Undefined function 'nope'");
  // A count below 100000 shows that the elements did not all run after the failure.
  EXPECT_LT(calls->load(), 100000);
}

TEST_F(ForExpressionSettings, AParallelElementContinuesFromItsLoopsCallDepth) {
  use_conf("parallel_threshold = 4");
  // The 64 MiB stack leaves the call ceiling, not the thread's stack, to end the deeper case. The
  // loop runs at depth 985. Adding 11 gives 996, within 1000. Adding 21 gives 1006, over it, which
  // can fail only if each element counts from the loop's depth rather than from zero.
  stack_test::run_with_stack(64 * stack_test::kOneMebibyte, [] {
    KvnInterpreter interpreter(nullptr);
    Environment env;
    env.bind("r", KvnValue::range(plain(0), plain(8)));
    const std::string functions =
        "down(n) = if n then down(n - 1) else 0\n"
        "outer(n, m) = if n then outer(n - 1, m) else for i in r { down(m) }\n";
    // outer(984, m) runs its loop 985 calls deep; down(m) adds m + 1 more.
    EXPECT_EQ(run_in(interpreter, functions + "outer(984, 10)", env),
              "[0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]");
    EXPECT_EQ(run_in(interpreter, functions + "outer(984, 20)", env),
              "error: Maximum call depth of 1000 exceeded in 'down'");
  });
}

// The pool's threads have stacks as large as the calling thread's: a recursion that
// fits here fits in every parallel element too, and the elements do run off this thread.
TEST_F(ForExpressionSettings, ParallelElementsRecurseAsDeepAsTheCallingThread) {
  // 64 elements fall under 10000, so the first loop run stays on this thread.
  use_conf("parallel_threshold = 10000");
  const std::thread::id caller = std::this_thread::get_id();
  auto off_caller = std::make_shared<std::atomic<int>>(0);
  KvnInterpreter interpreter(nullptr);
  // mark is reached once, at the base of each tri recursion, and counts the calls that arrive on a
  // thread other than the caller's.
  interpreter.register_native("mark", make_native([caller, off_caller](std::span<const KvnValue>) -> Result<KvnValue> {
    if (std::this_thread::get_id() != caller) ++*off_caller;
    return KvnValue::number(0);
  }));
  const std::string tri = "tri(n) = if n then n + tri(n - 1) else mark()\n";
  // tri(n) sums n down to 1 and adds mark()'s 0, giving n(n+1)/2. For example, tri(4) displays
  // "10.0".
  auto triangle = [](int n) { return fmt::format("{:.1f}", n * (n + 1) / 2.0); };
  // The deepest tri(n) this thread evaluates (its stack or the call ceiling decides),
  // then nine tenths of it, clear of the edge.
  int deepest = 0;
  // The binary search treats any output other than the right sum as too deep, and assumes every
  // depth below a working one also works.
  for (int low = 1, high = 999; low <= high;) {
    const int n = (low + high) / 2;
    if (run_in(interpreter, tri + fmt::format("tri({})", n), Environment()) == triangle(n)) {
      deepest = n;
      low = n + 1;
    } else {
      high = n - 1;
    }
  }
  // A tiny deepest value would make the parallel check meaningless.
  ASSERT_GT(deepest, 100);
  // For example, a deepest value of 999 gives n = 899.
  const int n = deepest * 9 / 10;
  Environment env;
  env.bind("r", KvnValue::range(plain(0), plain(64)));
  const std::string loop = tri + fmt::format("for i in r {{ tri({}) }}", n);
  std::string expected = "[";
  for (int i = 0; i < 64; ++i) expected += (i > 0 ? ", " : "") + triangle(n);
  expected += "]";
  EXPECT_EQ(run_in(interpreter, loop, env), expected);  // sequential
  use_conf("parallel_threshold = 4");
  *off_caller = 0;
  EXPECT_EQ(run_in(interpreter, loop, env), expected);
  // Work can only move off the caller when there is more than one thread, so the off-thread count
  // is checked only then.
  if (parallel::concurrency() > 1) EXPECT_GT(off_caller->load(), 0);
}

TEST_F(ForExpressionSettings, EndlessRecursionInAParallelBodyFailsCleanly) {
  use_conf("parallel_threshold = 4");
  const KvnInterpreter interpreter(nullptr);
  Environment env;
  env.bind("r", KvnValue::range(plain(0), plain(8)));
  const std::string outcome = run_in(interpreter, "forever(n) = forever(n + 1)\nfor i in r { forever(i) }", env);
  // Either guard may trip first, depending on the pool thread's stack. The outcome must still be
  // one of the two orderly errors.
  EXPECT_TRUE(outcome == "error: Maximum call depth of 1000 exceeded in 'forever'" ||
              outcome == "error: Evaluation nests too deeply for this thread's stack")
      << outcome;
}

}  // namespace
}  // namespace korvane::script
