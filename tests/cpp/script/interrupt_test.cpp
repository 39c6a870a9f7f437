// The interrupt check: an installed check ends a long evaluation with its error at the
// next poll after its interval; another thread's evaluation is never checked.
#include "script/interpreter/interrupt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "run_source.hpp"
#include "core/units/conf.hpp"
#include "script/interpreter/interpreter.hpp"
#include "../core/temporary_directory.hpp"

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
