// Inner integrals kept while one outermost integral runs: the key proves two calls the
// same integral (same text, variable, lower bound and values of the names it reads),
// an inner integral asked at the next outer sample integrates only the stretch from the
// nearest kept upper bound, and nothing outlives the outermost integral.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "script/ast/parse_kvn.hpp"
#include "script/builtins/calc/integral_reuse.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {
namespace {

std::optional<std::string> key_of(const KvnInterpreter& interpreter, std::string_view text, double lower = 0.0) {
  const std::string_view variables[] = {"t"};
  Result<ast::Program> program = parse_kvn(text, variables);
  EXPECT_TRUE(program.has_value()) << text;
  const auto* statement = program->statements.front().get_if<ast::Expression>();
  return integral_reuse_key(statement->expr, text, "t", lower, interpreter);
}

KvnInterpreter with(std::string_view source) {
  KvnInterpreter interpreter(nullptr);
  EXPECT_TRUE(interpreter.eval_str(source).has_value()) << source;
  return interpreter;
}

TEST(IntegralReuse, TheKeyShowsEveryValueTheTextReadsOrThereIsNone) {
  KvnInterpreter interpreter =
      with("use * from calc\nk = 2\nq = 1.5 m\nu = 2 ± 0.1\nsq(x) = x^2\ng(y) = integral(\"k*r\", \"r\", 0, y)");
  struct Row {
    const char* text;
    bool keyed;
    bool reads_k;
  };
  const Row rows[] = {
      {"exp(-1e7*(t - 0.37)^2)", true, false},
      {"sin(187.3*t)*exp(-0.4*t) + abs(t - 0.3) + (t > 0.5 ? 1 : 0)", true, false},
      {"k*t", true, true},
      {"q*t + k", true, true},
      // The names an inner integrand and its placeholders read, spliced, at every depth.
      {"integral(\"k*s\", \"s\", 0, t)", true, true},
      {"integral(\"{k*t}*s\", \"s\", 0, 1)", true, true},
      {"integral(\"sq(s)*k\", \"s\", 0, t)", true, true},
      {"integral(\"g(s)\", \"s\", 0, t)", true, true},
      {"integral(\"{t}*s\", \"s\", 0, 1)", true, false},
      {"integral(\"u*s\", \"s\", 0, t)", false, false},
      {"integral(\"{u}*s\", \"s\", 0, t)", false, false},
      {"u*t", false, false},                             // an uncertain value
      {"sq(t)", false, false},                           // a function the splice did not write out
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ASSERT_TRUE(interpreter.eval_str("k = 2").has_value());
    const std::optional<std::string> before = key_of(interpreter, row.text);
    ASSERT_TRUE(interpreter.eval_str("k = 3").has_value());
    const std::optional<std::string> after = key_of(interpreter, row.text);
    EXPECT_EQ(before.has_value(), row.keyed);
    if (row.keyed) EXPECT_EQ(*before != *after, row.reads_k);
  }
  EXPECT_NE(*key_of(interpreter, "k*t", 0.0), *key_of(interpreter, "k*t", 0.25));
  const KvnInterpreter other = with("use * from calc\nk = 3");
  EXPECT_NE(*key_of(interpreter, "k*t"), *key_of(other, "k*t"));  // another interpreter's globals
}

TEST(IntegralReuse, CopiesOfAnInterpreterShareKeysByTheValuesTheirNamesHold) {
  // A call whose text holds placeholders runs on a copy with a fresh name bound to each
  // value: two copies are the same integral where the values agree, whichever copy it is.
  const KvnInterpreter interpreter = with("use * from calc\nk = 2");
  const auto copy_with = [&](double value) {
    KvnInterpreter copy = interpreter.clone();
    copy.bind_global("held", KvnValue::number(value));
    return copy;
  };
  const KvnInterpreter first = copy_with(0.5);
  const KvnInterpreter same = copy_with(0.5);
  const KvnInterpreter other = copy_with(0.75);
  for (const char* text : {"held*t", "integral(\"{held}*s\", \"s\", 0, t)", "integral(\"s\", \"s\", 0, held*t)"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(*key_of(first, text), *key_of(same, text));
    EXPECT_NE(*key_of(first, text), *key_of(other, text));
  }
}

TEST(IntegralReuse, InnerIntegralsFoundInFullStayFewAsTheOuterSamplesGrow) {
  // The outer integrands sample f more and more often; the inner integrals found from
  // their lower bound stay a handful, the rest are stretches between kept bounds.
  KvnInterpreter interpreter = with("use * from calc\nf(p) = integral(\"exp(-1e7*(t - 0.37)^2)\", \"t\", 0, p)");
  struct Row {
    const char* outer;
  };
  const Row rows[] = {{"integral(\"f(x)\", \"x\", 0, 1.3)"},
                      {"integral(\"cos(30*x)*f(x)\", \"x\", 0, 1.3)"},
                      {"integral(\"cos(90*x)*f(x) + f(x)^2\", \"x\", 0, 1.3)"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.outer);
    ASSERT_TRUE(interpreter.eval_str(row.outer).has_value());
    const IntegralReuseCounts counts = last_integral_reuse_counts();
    EXPECT_LE(counts.whole, 16U);
    EXPECT_GE(counts.stretches, 100U);
    // Nothing was kept past the outermost integral: the same call again finds the same.
    ASSERT_TRUE(interpreter.eval_str(row.outer).has_value());
    EXPECT_EQ(last_integral_reuse_counts().whole, counts.whole);
    EXPECT_EQ(last_integral_reuse_counts().stretches, counts.stretches);
  }
}

TEST(IntegralReuse, TheNearerKeptBoundOnEitherSideComesFirst) {
  const IntegralReuseScope scope;
  keep_integral("key", 0.25, KeptIntegral{1.0, 0.0, 1.0, 0.0});
  keep_integral("key", 0.75, KeptIntegral{3.0, 0.0, 3.0, 0.0});
  struct Row {
    double x;
    std::vector<double> uppers;
  };
  const Row rows[] = {{0.1, {0.25}}, {0.3, {0.25, 0.75}}, {0.6, {0.75, 0.25}}, {0.75, {0.75, 0.25}}, {0.9, {0.75}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x);
    std::vector<double> uppers;
    for (const NearestKept& kept : kept_neighbours("key", row.x)) uppers.push_back(kept.upper);
    EXPECT_EQ(uppers, row.uppers);
  }
  EXPECT_TRUE(kept_neighbours("other", 0.5).empty());
}

TEST(IntegralReuse, AChainIsTakenOnlyWithinTheWholesTolerance) {
  struct Row {
    KeptIntegral chain;
    bool taken;
  };
  const Row rows[] = {
      {{1.0, 1e-10, 1.0, 0.0}, true},
      {{1.0, 1.1e-10, 1.0, 0.0}, false},
      {{1e-8, 1e-14, 1.0, 0.0}, true},      // 1e-14 of what was integrated
      {{1e-8, 1e-13, 1.0, 0.0}, false},     // a sum that cancelled most of its stretches
      {{1e-8, 1e-13, 1.0, 2e-13}, true},    // within the samples' rounding
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.chain.error);
    EXPECT_EQ(within_tolerance(row.chain), row.taken);
  }
}

}  // namespace
}  // namespace korvane::script
