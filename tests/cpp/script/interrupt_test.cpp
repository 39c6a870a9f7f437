// The interrupt check: an installed check ends a long evaluation with its error at the
// next poll after its interval; another thread's evaluation is never checked.
#include "script/interpreter/interrupt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../core/temporary_directory.hpp"
#include "run_source.hpp"
#include "script/interpreter/depth.hpp"
#include "script/interpreter/interpreter.hpp"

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
    ASSERT_EQ(run(interpreter, "use * from plot\nslow(a) =\n  n = 9999\n  while n { n = n - 1 }\n  a").back(), "");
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

}  // namespace
}  // namespace korvane::script
