// The interrupt check: an installed check ends a long evaluation with its error at the
// next poll after its interval; another thread's evaluation is never checked.
#include "script/interpreter/interrupt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <fstream>
#include <span>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "../core/temporary_directory.hpp"
#include "core/units/conf.hpp"
#include "run_source.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/depth.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/lexer.hpp"
#include "script/peg/tree.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/simplify.hpp"
#include "script/symbolic/taylor.hpp"

namespace korvane::script {
namespace {

using test_support::run;

// Asks to stop once `after` runs have passed; counts its runs.
class StopAfter final : public InterruptCheck {
 public:
  explicit StopAfter(int after) : after_(after) {}
  Result<void> check() override {
    if (++runs >= after_) return std::unexpected(KorvaneError::generic("stopped"));
    return {};
  }
  std::atomic<int> runs{0};

 private:
  int after_;
};

// Three nested loops of 9999 steps: days of work unless something ends them.
constexpr const char* kEndless =
    "a = 9999\nwhile a {\n  b = 9999\n  while b {\n    c = 9999\n"
    "    while c {\n      c = c - 1\n    }\n    b = b - 1\n  }\n  a = a - 1\n}";
// The same loops as one line of a function body.
constexpr const char* kEndlessOneLine =
    "a = 9999\n  while a {\n    b = 9999\n    while b {\n      c = 9999\n"
    "      while c {\n        c = c - 1\n      }\n      b = b - 1\n    }\n    a = a - 1\n  }";

TEST(Interrupt, AnInstalledCheckEndsALongLoopAndTheGlobalsStay) {
  KvnInterpreter interpreter = KvnInterpreter::make_default();
  StopAfter check(3);
  const auto start = std::chrono::steady_clock::now();
  {
    const InterruptScope scope(check);
    EXPECT_EQ(run(interpreter, kEndless), std::vector<std::string>{"error: stopped"});
  }
  EXPECT_EQ(check.runs, 3);
  // Three intervals of 10 ms, and far less than a second.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 2 * kInterruptInterval);
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_EQ(run(interpreter, "a\nb"), (std::vector<std::string>{"9999.0", "b"}));
}

TEST(Interrupt, OnlyTheInstallingThreadIsChecked) {
  StopAfter check(1);
  const InterruptScope scope(check);
  std::vector<std::string> shown;
  std::thread other([&] {
    KvnInterpreter interpreter = KvnInterpreter::make_default();
    shown = run(interpreter, "n = 9999\nwhile n {\n  n = n - 1\n}\nn");
  });
  other.join();
  EXPECT_EQ(shown.back(), "0.0");
  EXPECT_EQ(check.runs, 0);
}

TEST(Interrupt, TheScopeRestoresTheCheckBeforeIt) {
  StopAfter outer(1);
  StopAfter inner(1000000);
  const InterruptScope outer_scope(outer);
  {
    const InterruptScope inner_scope(inner);
    KvnInterpreter interpreter = KvnInterpreter::make_default();
    EXPECT_EQ(run(interpreter, "n = 9999\nwhile n {\n  n = n - 1\n}\nn").back(), "0.0");
  }
  KvnInterpreter interpreter = KvnInterpreter::make_default();
  EXPECT_EQ(run(interpreter, kEndless).back(), "error: stopped");
  EXPECT_EQ(outer.runs, 1);
}

// Stops the run as the Python bridge's check does: once `after` runs have passed, this
// run and every later one fail with the interrupt's error.
class InterruptAfter final : public InterruptCheck {
 public:
  explicit InterruptAfter(int after) : after_(after) {}
  Result<void> check() override {
    if (++runs >= after_) return std::unexpected(interrupted_error());
    return {};
  }
  std::atomic<int> runs{0};

 private:
  int after_;
};

class InterruptedSampling : public testing::TemporaryWorkingDirectory {};

// A point that fails otherwise counts as 0 in the plots and stays as its text in an
// interpolation; the interrupt instead ends the call at its first run, so the check is
// not asked again, and nothing is written. (A blank before the parenthesis keeps a plot
// text's call from being replaced by the function's body.)
TEST_F(InterruptedSampling, TheInterruptEndsTheCallAtOnce) {
  const char* const sources[] = {
      "plot3d(\"slow (x)\")",
      "export3d(\"slow (x)\", \"i.stl\")",
      "plot_field(\"slow (x)\", \"0\")",
      "plot_field(\"0\", \"slow (y)\")",
      "\"{slow(1)} {slow(2)} {slow(3)}\"",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    KvnInterpreter interpreter = KvnInterpreter::make_default();
    // About 10^7 loop steps a call, so that even the three calls of the interpolation
    // last far longer than the three intervals to the interrupt in an optimised build.
    ASSERT_EQ(run(interpreter,
                  "use * from plot\nslow(a) =\n  k = 999\n  while k {\n    n = 9999\n    while n { n = n - 1 }\n"
                  "    k = k - 1\n  }\n  a")
                  .back(),
              "");
    InterruptAfter check(3);
    {
      const InterruptScope scope(check);
      EXPECT_EQ(run(interpreter, source), std::vector<std::string>{"error: Evaluation interrupted"});
    }
    EXPECT_EQ(check.runs, 3);
    EXPECT_TRUE(std::filesystem::is_empty("."));
  }
}

// The depth guards end a sampled surface or field as they end any evaluation.
TEST_F(InterruptedSampling, ADepthGuardEndsTheCall) {
  const char* const sources[] = {
      "plot3d(\"r (x)\")",
      "export3d(\"r (x)\", \"r.stl\")",
      "plot_field(\"r (x)\", \"0\")",
      "plot_field(\"0\", \"r (y)\")",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    KvnInterpreter interpreter = KvnInterpreter::make_default();
    ASSERT_EQ(run(interpreter, "use * from plot\nr(a) = r(a)").back(), "");
    // The call-depth limit, or the stack guard first where frames are large (sanitizers).
    Result<std::vector<KvnValue>> values = interpreter.eval_str(source);
    ASSERT_FALSE(values.has_value());
    EXPECT_TRUE(is_depth_guard_failure(values.error())) << values.error().display();
    EXPECT_TRUE(std::filesystem::is_empty("."));
  }
}

// A failed check stays the answer of every poll, and of interrupt_failure, until the
// scope ends.
TEST(Interrupt, AFailedCheckIsRememberedUntilItsScopeEnds) {
  StopAfter check(1);
  {
    const InterruptScope scope(check);
    std::this_thread::sleep_for(2 * kInterruptInterval);
    Result<void> polled;
    for (int i = 0; i < 1000 && polled; ++i) polled = poll_interrupt();
    ASSERT_FALSE(polled);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(poll_interrupt().error().display(), "stopped");
      EXPECT_EQ(interrupt_failure().error().display(), "stopped");
    }
    EXPECT_EQ(check.runs, 1);
  }
  EXPECT_TRUE(interrupt_failure());
  EXPECT_TRUE(poll_interrupt());
}

// The engine's steps run the check only once every kEngineStepsPerPoll of them (a check
// newly installed starts the count), however long ago its interval passed; once a poll
// of the thread failed, every step fails at once, without running the check again.
TEST(Interrupt, TheEngineChecksOnceEveryFewThousandStepsAndFailsEveryStepAfter) {
  StopAfter check(1);
  const InterruptScope scope(check);
  std::this_thread::sleep_for(2 * kInterruptInterval);
  for (std::uint32_t step = 1; step < kEngineStepsPerPoll; ++step) ASSERT_TRUE(poll_engine_step()) << step;
  EXPECT_EQ(check.runs, 0);
  EXPECT_FALSE(engine_interrupted());
  EXPECT_EQ(poll_engine_step().error().display(), "stopped");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(poll_engine_step().error().display(), "stopped");
  EXPECT_TRUE(engine_interrupted());
  EXPECT_EQ(interrupt_failure().error().display(), "stopped");
  EXPECT_EQ(check.runs, 1);
}

// A step that cannot fail stops early at a failed poll and gives a value; the statement
// around it still ends with the check's error and binds nothing.
TEST(Interrupt, AStatementAfterAFailedPollCommitsNothing) {
  KvnInterpreter interpreter = KvnInterpreter::make_default();
  interpreter.register_native("stops_early", make_native([](std::span<const KvnValue>) -> Result<KvnValue> {
    std::this_thread::sleep_for(2 * kInterruptInterval);
    for (int i = 0; i < 1000 && poll_interrupt(); ++i) {
    }
    return KvnValue::number(1);
  }));
  StopAfter check(1);
  {
    const InterruptScope scope(check);
    EXPECT_EQ(run(interpreter, "kept = stops_early()"), std::vector<std::string>{"error: stopped"});
  }
  EXPECT_EQ(run(interpreter, "kept"), std::vector<std::string>{"kept"});
}

TEST(Interrupt, SimplifyingStopsAtAFailedPollWithAnEqualTree) {
  std::string sum = "x";
  for (int k = 2; k <= 200; ++k) sum += fmt::format(" + {}*x^2", k);
  const Result<symbolic::Node> tree = symbolic::SymbolicParser::parse_str(sum);
  ASSERT_TRUE(tree);
  StopAfter check(1);
  const InterruptScope scope(check);
  std::this_thread::sleep_for(2 * kInterruptInterval);
  for (int i = 0; i < 1000 && poll_interrupt(); ++i) {
  }
  ASSERT_FALSE(interrupt_failure());
  EXPECT_TRUE(tree->simplify().same_node(*tree));
}

// One pass of the series' Taylor arithmetic over a wide tree polls at every node, as the
// engine's walks do: a failed poll ends it with nothing, and the series call with the
// check's error.
TEST(Interrupt, TheSeriesArithmeticStopsWithinOnePass) {
  std::string sum = "x";
  for (int k = 1; k <= 2000; ++k) sum += fmt::format(" + sin(x + {})", k);
  const Result<symbolic::Node> tree = symbolic::SymbolicParser::parse_str(sum);
  ASSERT_TRUE(tree);
  ASSERT_TRUE(symbolic::numeric_taylor_coefficients(*tree, "x", 0.5, 4, {}));
  StopAfter check(1);
  const InterruptScope scope(check);
  std::this_thread::sleep_for(2 * kInterruptInterval);
  EXPECT_FALSE(symbolic::numeric_taylor_coefficients(*tree, "x", 0.5, 4, {}));
  EXPECT_TRUE(engine_interrupted());
  EXPECT_EQ(check.runs, 1);
  const Result<symbolic::Node> series = tree->series("x", symbolic::Node::number(0.5), 4);
  ASSERT_FALSE(series);
  EXPECT_EQ(series.error().display(), "stopped");
}

// Sets the answer of every poll on this thread to the check's failure.
void fail_the_polls() {
  std::this_thread::sleep_for(2 * kInterruptInterval);
  for (int i = 0; i < 1000 && poll_interrupt(); ++i) {
  }
}

// A loop's failed poll ends the engine's next step, and the next scope forgets it.
TEST(Interrupt, ALoopsFailedPollEndsTheEnginesNextStep) {
  {
    StopAfter check(1);
    const InterruptScope scope(check);
    fail_the_polls();
    ASSERT_FALSE(interrupt_failure());
    EXPECT_EQ(poll_engine_step().error().display(), "stopped");
    EXPECT_EQ(check.runs, 1);
  }
  EXPECT_FALSE(engine_interrupted());
  StopAfter later(1000000);
  const InterruptScope scope(later);
  for (std::uint32_t step = 0; step < 2 * kEngineStepsPerPoll; ++step) ASSERT_TRUE(poll_engine_step()) << step;
}

// The sum rule, once the run is interrupted, hands back the terms as they stand (an
// equal sum) instead of collecting and sorting a long list.
TEST(Interrupt, TheSumRuleStopsAtAFailedPollWithAnEqualSum) {
  const symbolic::Node x = symbolic::Node::symbol("x");
  const symbolic::Node y = symbolic::Node::symbol("y");
  EXPECT_EQ(symbolic::simplify_add({y, x, x}).to_string(), "2 * x + y");
  StopAfter check(1);
  const InterruptScope scope(check);
  fail_the_polls();
  ASSERT_FALSE(interrupt_failure());
  EXPECT_EQ(symbolic::simplify_add({y, x, x}).to_string(), "y + x + x");
}

// The sort of a long list in steps gives sort_canonical's order, and stops at a failed
// poll with the same nodes.
TEST(Interrupt, TheStoppableSortGivesTheCanonicalOrderOrStops) {
  struct Case {
    const char* name;
    int size;
    bool half_sorted;  // two sorted halves, as a sum of two sums arrives
  };
  const Case cases[] = {{"short", 40, false}, {"long", 9000, false}, {"long halves", 9000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<symbolic::Node> nodes;
    for (int k = 0; k < c.size; ++k) {
      // Repeated texts check that equal nodes keep their order.
      const int key = c.half_sorted ? (k < c.size / 2 ? k : k - c.size / 2) : (k * 7919) % 1000;
      nodes.push_back(symbolic::Node::mul({symbolic::Node::number(key), symbolic::Node::symbol(fmt::format("v{}", k % 3))}));
    }
    if (c.half_sorted) {
      std::stable_sort(nodes.begin(), nodes.begin() + c.size / 2, symbolic::debug_text_less);
      std::stable_sort(nodes.begin() + c.size / 2, nodes.end(), symbolic::debug_text_less);
    }
    std::vector<symbolic::Node> expected = nodes;
    symbolic::sort_canonical(expected);
    std::vector<symbolic::Node> stepped = nodes;
    ASSERT_TRUE(symbolic::sort_canonical_interruptible(stepped));
    EXPECT_TRUE(std::ranges::equal(stepped, expected, &symbolic::Node::same_node));
  }
  std::vector<symbolic::Node> nodes;
  for (int k = 9000; k > 0; --k) nodes.push_back(symbolic::Node::number(k));
  StopAfter check(1);
  const InterruptScope scope(check);
  fail_the_polls();
  EXPECT_FALSE(symbolic::sort_canonical_interruptible(nodes));
  EXPECT_EQ(nodes.size(), 9000U);
}

// Tests run in a folder of their own whose configuration makes a for-expression of
// four elements or more parallel.
class ParallelInterrupt : public korvane::testing::TemporaryWorkingDirectory {
 protected:
  void SetUp() override {
    korvane::testing::TemporaryWorkingDirectory::SetUp();
    std::ofstream("korvane.conf") << "[Settings]\nparallel_threshold = 4\n";
  }
  void TearDown() override {
    std::filesystem::remove("korvane.conf");
    read_conf_registry();  // publishes the default settings again
    korvane::testing::TemporaryWorkingDirectory::TearDown();
  }
};

// Each element of the for-expression is endless: the loop ends only if the workers that
// take its elements poll the run's check as the calling thread does.
TEST_F(ParallelInterrupt, TheWorkersOfAParallelForPollTheRunsCheck) {
  KvnInterpreter interpreter = KvnInterpreter::make_default();
  run(interpreter, std::string("endless(i) =\n  ") + kEndlessOneLine + "\n  i");
  StopAfter check(3);
  {
    const InterruptScope scope(check);
    EXPECT_EQ(run(interpreter, "for i in [1, 2, 3, 4, 5, 6, 7, 8] { endless(i) }"),
              std::vector<std::string>{"error: stopped"});
  }
  EXPECT_GE(check.runs, 3);
}

// Reading a long text, building its tree and splicing user functions into a member's
// text are steps of the evaluation too: each ends with the check's error, not with a
// result that the evaluation would then work on.
TEST(Interrupt, ReadingBuildingAndSplicingALongTextEndWithTheChecksError) {
  std::string statements;
  for (int i = 0; i < 100000; ++i) statements += "x = (1 + 2) * 3\n";
  KvnInterpreter recursive = KvnInterpreter::make_default();
  run(recursive, "use * from calc\nh(x, y) = (h(x, x) where x = h(x, t))");
  StopAfter check(1);
  const InterruptScope scope(check);
  const Result<ast::Program> read = parse_kvn(statements);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().display(), "stopped");
  const Result<std::string> spliced = preprocess_symbolic_expression("h(x, x)", recursive.globals());
  ASSERT_FALSE(spliced.has_value());
  EXPECT_EQ(spliced.error().display(), "stopped");
  EXPECT_EQ(run(recursive, "deriv(\"h(x, x)\", \"x\")"), std::vector<std::string>{"error: stopped"});
}

// The steps of reading a text that take tens of milliseconds for a megabyte poll too:
// tokenizing it, and turning a finished parse's node queue into its tree (asked through
// the parse limits' question, as the rules are).
TEST(Interrupt, TokenizingAndBuildingAParseTreePoll) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "x + 2 * y ";
  {
    StopAfter check(1);
    const InterruptScope scope(check);
    std::this_thread::sleep_for(2 * kInterruptInterval);
    KvnLexer lexer{text};
    const Result<std::vector<KvnToken>> tokens = lexer.tokenize();
    ASSERT_FALSE(tokens.has_value());
    EXPECT_EQ(tokens.error().display(), "stopped");
    EXPECT_EQ(check.runs, 1);
  }
  // A flat queue of 100 000 nodes: the question is asked every kEntriesPerInterruptPoll
  // entries, and a yes ends the building with nothing.
  std::vector<peg::QueuedNode> queue(100000);
  for (std::size_t i = 0; i < queue.size(); ++i) queue[i] = peg::QueuedNode{i, i + 1, i + 1, 0, peg::QueuedKind::node};
  static int asked = 0;
  static bool answer = false;
  const auto interrupted = +[] {
    ++asked;
    return answer;
  };
  const std::string source(queue.size(), 'x');
  const std::optional<peg::TreeData> built = peg::build_tree(source, queue, {}, interrupted);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->nodes.size(), queue.size());
  EXPECT_EQ(asked, static_cast<int>(queue.size() / peg::kEntriesPerInterruptPoll));
  asked = 0;
  answer = true;
  EXPECT_FALSE(peg::build_tree(source, queue, {}, interrupted).has_value());
  EXPECT_EQ(asked, 1);
}

TEST(Interrupt, InstallingTheInstalledCheckAgainKeepsItsClock) {
  StopAfter check(1);
  const InterruptScope scope(check);
  KvnInterpreter interpreter = KvnInterpreter::make_default();
  // A scope per short step, as a parallel chunk taken by the run's own thread opens:
  // the check still runs once its interval has passed.
  const auto start = std::chrono::steady_clock::now();
  Result<void> polled;
  while (polled && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    const InterruptScope again(check);
    polled = poll_interrupt();
  }
  EXPECT_FALSE(polled);
  EXPECT_EQ(check.runs, 1);
}

}  // namespace
}  // namespace korvane::script
