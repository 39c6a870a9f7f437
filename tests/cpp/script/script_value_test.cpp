// KvnValue: kind words, display texts and truth of every kind, copies that share
// nothing observable, and values nested far deeper than the native stack would allow a
// recursive walk.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "script/interpreter/interpreter.hpp"
#include "small_stack.hpp"

namespace korvane::script {
namespace {

// Builds a scalar quantity value; the unit is read by parsing `1 <unit>` and taking its unit. An
// empty `unit` keeps a default-built RationalUnit. `value()` unwraps the parse result, so a unit
// text that does not parse fails the test there.
KvnValue q(double mean, double spread = 0.0, std::string_view unit = "") {
  RationalUnit u;
  if (!unit.empty()) u = Quantity::from_text(1.0, unit).value().unit();
  return KvnValue::quantity(Quantity::new_scalar(u, mean, spread));
}

// Wraps each double as a Number value, in order, inside one Vector value.
KvnValue numbers(std::initializer_list<double> items) {
  std::vector<KvnValue> values;
  for (double item : items) values.push_back(KvnValue::number(item));
  return KvnValue::vector(std::move(values));
}

// Builds the matrix from rows of exact quantities with a default unit; `value()` unwraps the
// Result that `new_matrix` returns.
KvnValue matrix_2x2() {
  auto exact = [](double v) { return Quantity(UncertaintyValue::exact(v), RationalUnit()); };
  return KvnValue::matrix(QuantityMatrix::new_matrix({{exact(1), exact(2)}, {exact(3), exact(4)}}).value());
}

// A one-parameter definition whose `param_units` holds one entry, so it has the same length as
// `params`.
KvnValue function_named(std::string name) {
  ast::FunctionDefNode definition;
  definition.name = std::move(name);
  definition.params = {"x"};
  definition.param_units = {std::nullopt};
  return KvnValue::function(std::move(definition));
}

// Indexes 0 to 12 are cast straight to ValueKind, so this list must keep the enum's order; a kind
// added or moved breaks the row it lands on.
TEST(KvnValue, KindWordsFollowTheKindList) {
  const std::vector<std::string_view> expected = {"None",     "Number", "Quantity", "Bool",       "String",
                                                  "Vector",   "Matrix", "Function", "Sigma",      "SigmaBound",
                                                  "Plot",     "Equation", "Range"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(value_kind_name(static_cast<ValueKind>(i)), expected[i]);
  }
  const KvnValue values[] = {KvnValue::none(), KvnValue::number(1), KvnValue::string("s")};
  EXPECT_EQ(type_names(values), (std::vector<std::string_view>{"None", "Number", "String"}));
}

// `what` labels the row in the trace; `kind`, `display` and `truthy` are what the value must
// report.
struct Row {
  const char* what;
  KvnValue value;
  std::string_view kind;
  std::string display;
  bool truthy;
};

// Two rules are pinned here. A number or quantity is true only when its size passes 1e-15: 1e-15
// reads false, while 2e-15 and -3 read true. A string is true only as "1", "true" or "True".
// Containers, functions and plots read false even when they hold something. A vector shows all
// four of four items; from five on it shows three, then the count.
TEST(KvnValue, DisplayAndTruthOfEveryKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {"none", KvnValue::none(), "None", "", false},
      {"number", KvnValue::number(2), "Number", "2.0", true},
      {"number at the threshold", KvnValue::number(1e-15), "Number", "1e-15", false},
      {"number past the threshold", KvnValue::number(2e-15), "Number", "2e-15", true},
      {"negative number", KvnValue::number(-3), "Number", "-3.0", true},
      {"negative zero", KvnValue::number(-0.0), "Number", "0.0", false},
      {"nan", KvnValue::number(nan), "Number", "NaN.0", false},  // the number text form of the core
      {"quantity", q(5, 0, "m"), "Quantity", "5.0 m", true},
      {"tiny quantity", q(1e-15, 0, "m"), "Quantity", "1e-15 m", false},
      {"uncertain quantity", q(3, 0.2), "Quantity", "3.0 ± 0.2", true},
      {"true", KvnValue::boolean(true), "Bool", "True", true},
      {"false", KvnValue::boolean(false), "Bool", "False", false},
      {"string 1", KvnValue::string("1"), "String", "1", true},
      {"string true", KvnValue::string("true"), "String", "true", true},
      {"string True", KvnValue::string("True"), "String", "True", true},
      {"string TRUE", KvnValue::string("TRUE"), "String", "TRUE", false},
      {"string yes", KvnValue::string("yes"), "String", "yes", false},
      {"string 1.0", KvnValue::string("1.0"), "String", "1.0", false},
      {"empty vector", KvnValue::vector({}), "Vector", "[]", false},
      {"four items", numbers({1, 2, 3, 4}), "Vector", "[1.0, 2.0, 3.0, 4.0]", false},
      {"five items", numbers({1, 2, 3, 4, 5}), "Vector", "[1.0, 2.0, 3.0, ... (5 items)]", false},
      {"strings", KvnValue::vector({KvnValue::string("a"), KvnValue::string("b")}), "Vector", "[a, b]", false},
      {"six vectors",
       KvnValue::vector({numbers({1, 2, 3, 4, 5}), numbers({}), numbers({1}), numbers({}), numbers({}), numbers({})}),
       "Vector", "[[1.0, 2.0, 3.0, ... (5 items)], [], [1.0], ... (6 items)]", false},
      {"matrix", matrix_2x2(), "Matrix", "[[1.0, 2.0], [3.0, 4.0]]", false},
      {"function", function_named("f"), "Function", "fn f", false},
      {"sigma", KvnValue::sigma(2), "Sigma", "2.0σ", false},
      {"sigma bound", KvnValue::sigma_bound(Quantity::new_scalar(RationalUnit(), 3, 2), 2), "SigmaBound",
       "3 ± 2 ± 2.0σ", false},
      {"plot", KvnValue::plot({"t", "x", "y", "text chart", "<svg/>"}), "Plot", "text chart", false},
      {"equation", KvnValue::equation(symbolic::Node::symbol("x"), symbolic::Node::number(2)), "Equation", "x = 2",
       false},
      {"range", KvnValue::range(KvnValue::number(1), KvnValue::number(5)), "Range", "1.0 .. 5.0", false},
      {"range of quantities", KvnValue::range(q(1, 0, "m"), q(5, 0, "m")), "Range", "1.0 m .. 5.0 m", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.value.type_name(), row.kind);
    EXPECT_EQ(row.value.display(), row.display);
    EXPECT_EQ(row.value.truthy(), row.truthy);
    // Each row also checks that a clone reports the same kind and display as its source.
    const KvnValue copy = row.value.clone();
    EXPECT_EQ(copy.kind(), row.value.kind());
    EXPECT_EQ(copy.display(), row.display);
  }
}

TEST(KvnValue, CopiesOutliveTheOriginalAndMovesLeaveNone) {
  KvnValue copy;
  {
    const KvnValue original = KvnValue::vector({KvnValue::string("kept"), q(2, 0, "m")});
    // The copy is taken inside the block, so the original is destroyed before the copy is read.
    copy = original;
  }
  EXPECT_EQ(copy.display(), "[kept, 2.0 m]");
  KvnValue moved = std::move(copy);
  // After the move, the source is expected to read as None.
  EXPECT_TRUE(copy.is(ValueKind::None));  // NOLINT: reading the moved-from value is the point
  EXPECT_EQ(moved.display(), "[kept, 2.0 m]");
  moved = moved;  // NOLINT: self-assignment keeps the value
  EXPECT_EQ(moved.display(), "[kept, 2.0 m]");
}

// Asking a value for another kind's payload throws InternalFault; it does not convert.
TEST(KvnValue, ReadingAnotherKindIsAnInternalFault) {
  EXPECT_THROW((void)KvnValue::number(1).as_string(), InternalFault);
  EXPECT_THROW((void)KvnValue::string("x").as_number(), InternalFault);
}

// A vector nested 10 000 deep (and a range around it) is shown and released without
// recursion, even on a 256 KiB stack.
TEST(KvnValue, DeepNestingNeedsNoNativeRecursion) {
  // The whole body runs on a 256 KiB stack, so a recursive display or destructor would overflow
  // it.
  stack_test::run_with_stack(256 * 1024, [] {
    KvnValue value = KvnValue::vector({});
    // Each pass wraps the previous value in a one-item vector. 10000 passes around the empty
    // innermost vector give 10001 levels, hence 20002 brackets.
    for (int i = 0; i < 10000; ++i) value = KvnValue::vector({value});
    value = KvnValue::range(value, KvnValue::number(1));
    const std::string text = value.display();
    // 20002 brackets plus the 7 characters of " .. 1.0" for the range's second end.
    EXPECT_EQ(text.size(), 20002 + 7);
    EXPECT_TRUE(text.starts_with("[[[[")) << text.substr(0, 20);
    EXPECT_TRUE(text.ends_with("]]]] .. 1.0")) << text.substr(text.size() - 20);
    // Replacing the value drops the whole chain while still on the small stack, so release is
    // tested there too.
    value = KvnValue::none();
  });
}

// Quantity payloads are reused per thread: one made on a thread that has ended, and
// dropped on another, is still whole, and blocks keep no value's content.
TEST(KvnValue, QuantitiesOutliveTheThreadThatMadeThem) {
  auto exact = [](double v) { return KvnValue::quantity(UncertaintyValue::exact(v), RationalUnit()); };
  std::vector<KvnValue> made;
  std::thread maker([&] {
    std::vector<KvnValue> dropped;
    for (int i = 0; i < 2000; ++i) dropped.push_back(exact(i));
    dropped.clear();  // more than the thread keeps for reuse
    // These are made on the maker thread after it has dropped 2000 others, and they are read only
    // after that thread has ended.
    for (int i = 0; i < 1000; ++i) made.push_back(exact(i + 0.5));
  });
  maker.join();
  ASSERT_EQ(made.size(), 1000u);
  EXPECT_EQ(made.front().display(), "0.5");
  EXPECT_EQ(made.back().display(), "999.5");
  // This copy must stay whole after `made` is cleared and its other holders are gone.
  const KvnValue kept = made[10];
  made.clear();
  EXPECT_EQ(kept.display(), "10.5");
  // A fresh quantity made on this thread afterwards must still display correctly.
  EXPECT_EQ(exact(3).display(), "3.0");
}

// A payload shared by several threads stays whole while any holds it and is freed
// once, by whichever drops the last reference (the sanitizers see a second free, a
// read after the free, or a leak).
TEST(KvnValue, ASharedPayloadIsFreedOnceByWhicheverThreadDropsItLast) {
  auto exact = [](double v) { return KvnValue::quantity(UncertaintyValue::exact(v), RationalUnit()); };
  // The rounds repeat the race so that different threads end up dropping the last reference.
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::vector<KvnValue> shared = {exact(round + 0.25), KvnValue::vector({KvnValue::string("s"), exact(round)})};
    const std::vector<std::string> texts = {shared[0].display(), shared[1].display()};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // Each thread captures its own copy of `shared`, so four more holders share the same
      // payloads. A display that differs from `texts` counts in `wrong`.
      threads.emplace_back([held = shared, &texts, &wrong]() mutable {
        for (int i = 0; i < 100; ++i) {
          const std::vector<KvnValue> copies(held.begin(), held.end());
          if (copies[0].display() != texts[0] || copies[1].display() != texts[1]) ++wrong;
        }
        held.clear();
      });
    }
    // The main thread drops its references before joining, so whichever thread clears `held` last
    // frees the payloads.
    shared.clear();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

}  // namespace
}  // namespace korvane::script
