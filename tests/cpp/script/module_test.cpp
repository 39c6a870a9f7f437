// KvnModule: a source run once in its own interpreter, its top-level functions listed
// with their signatures and called by name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "script/interpreter/module.hpp"

namespace korvane::script {
namespace {

// The display of the call's value, or "error: " and the error.
std::string call(const KvnModule& module, std::string_view function, std::vector<KvnValue> args) {
  Result<KvnValue> value = module.invoke(function, args);
  // A failed call becomes text too, so each table row compares a success or an error with one
  // string.
  return value ? value->display() : "error: " + value.error().display();
}

// A module that builds reads "(built)"; one that does not reads its error's display with no
// "error: " prefix.
std::string build_error(std::string_view source) {
  Result<KvnModule> module = KvnModule::from_source("m", source);
  return module ? "(built)" : module.error().display();
}

TEST(KvnModule, CallsItsFunctionsWithTheModuleGlobals) {
  // f reads the global k, so f(1) gives 1 + 5 = 6 and g(1) gives 6 * 2 = 12; r is a plain value,
  // and h has a one-parameter and a two-parameter definition.
  Result<KvnModule> module = KvnModule::from_source("m", "k = 5\nf(x) = x + k\ng(x) = f(x) * 2\nr = 2\nh(x) = 1\nh(x, y) = y");
  ASSERT_TRUE(module.has_value()) << module.error().display();
  struct Row {
    const char* function;
    std::vector<KvnValue> args;
    const char* expected;
  };
  // A call with two arguments reaches h(x, y) and returns 7; too many arguments for f reports the
  // arity, and a non-function global and an unknown name get the same not-exported message.
  const std::vector<Row> rows = {
      {"f", {KvnValue::number(1)}, "6.0"},
      {"g", {KvnValue::number(1)}, "12.0"},
      {"h", {KvnValue::number(1), KvnValue::number(7)}, "7.0"},
      {"f", {KvnValue::number(1), KvnValue::number(2)}, "error: Function f expects 1 args, got 2"},
      {"r", {}, "error: 'r' is not a function this module ('m') exports"},
      {"nope", {}, "error: 'nope' is not a function this module ('m') exports"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function);
    EXPECT_EQ(call(*module, row.function, row.args), row.expected);
  }
}

TEST(KvnModule, AFunctionNameReassignedToAValueIsRefused) {
  // f stays in the signature list after f = 3 rebinds it, yet invoke refuses it because the
  // binding it finds is no longer a function.
  Result<KvnModule> module = KvnModule::from_source("m", "f(x) = x\nf = 3");
  ASSERT_TRUE(module.has_value());
  EXPECT_TRUE(module->signatures().contains("f"));
  EXPECT_EQ(call(*module, "f", {KvnValue::number(1)}),
            "error: 'f' is listed as a function in module 'm' but its binding was reassigned to a non-function value "
            "after definition");
}

TEST(KvnModule, BuildingStopsAtTheFirstFailure) {
  // The undefined call on the second line is the error returned, unwrapped; a source that does not
  // parse returns a text starting "Parse error: ".
  EXPECT_EQ(build_error("a = 1\nnope()\nb = 2"), "Undefined function 'nope'");
  EXPECT_TRUE(build_error("f(").starts_with("Parse error: ")) << build_error("f(");
  EXPECT_EQ(build_error("a = 1"), "(built)");
}

TEST(KvnModule, SignaturesHoldParametersUnitsAndDocs) {
  Result<KvnModule> module =
      KvnModule::from_source("m", "/// Speed from distance and time.\nv(d: km, t) = d / t\nw(x) = 1\nw(a, b: s) = 2");
  ASSERT_TRUE(module.has_value()) << module.error().display();
  ASSERT_EQ(module->signatures().size(), 2U);
  const FunctionSignature& v = module->signatures().at("v");
  EXPECT_EQ(v.name, "v");
  ASSERT_EQ(v.params.size(), 2U);
  EXPECT_EQ(v.params[0].first, "d");
  EXPECT_EQ(v.params[0].second, std::optional<std::string>("km"));
  EXPECT_EQ(v.params[1].first, "t");
  EXPECT_EQ(v.params[1].second, std::nullopt);
  EXPECT_EQ(v.doc, std::optional<std::string>("Speed from distance and time."));
  const FunctionSignature& w = module->signatures().at("w");
  ASSERT_EQ(w.params.size(), 2U);
  EXPECT_EQ(w.params[1].second, std::optional<std::string>("s"));
  EXPECT_EQ(w.doc, std::nullopt);
  EXPECT_FALSE(module->source_path().has_value());
}

TEST(KvnModule, CallsFromSeveralThreadsLeaveTheModuleAsItWas) {
  // f assigns k = x inside its body and returns k + 1, so a call for i should give i + 1.
  Result<KvnModule> module = KvnModule::from_source("m", "k = 5\nf(x) =\n  k = x\n  k + 1");
  ASSERT_TRUE(module.has_value()) << module.error().display();
  // Each thread counts mismatches only in its own slot, so the threads share no counter.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (call(*module, "f", {KvnValue::number(i)}) != KvnValue::number(i + 1).display()) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0);
  // After 200 concurrent calls that each set k, the module's global k still displays 5.0: the k =
  // x inside f left it untouched.
  EXPECT_EQ(module->interpreter().globals().find("k")->display(), "5.0");
}

}  // namespace
}  // namespace korvane::script
