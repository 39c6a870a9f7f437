// KvnInterpreter: what a copy shares, natives and the built-in seam in call resolution,
// deep values built by a loop on a small stack, statements in a given environment, the
// unit-text helper against configuration edits, and the domain member tables.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/builtins/core.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/unit_text.hpp"
#include "../core/temporary_directory.hpp"
#include "run_source.hpp"
#include "small_stack.hpp"

namespace korvane::script {
namespace {

namespace fs = std::filesystem;

using test_support::run;

NativeFn returning(std::string text) {
  return make_native([text](std::span<const KvnValue>) -> Result<KvnValue> { return KvnValue::string(text); });
}

TEST(KvnInterpreter, ACopySharesDomainImportsButNotGlobalsOrLaterNatives) {
  KvnInterpreter original(nullptr);
  ASSERT_EQ(run(original, "x = 1"), std::vector<std::string>{"1.0"});
  KvnInterpreter copy = original.clone();
  ASSERT_EQ(run(copy, "x = 2\ny = 3"), (std::vector<std::string>{"2.0", "3.0"}));
  EXPECT_EQ(run(original, "x\ny"), (std::vector<std::string>{"1.0", "y"}));

  // An import made through the copy is seen by the original.
  copy.domain_imports().with([](auto& imports) { imports["lin"] = DomainMember{"array", "linspace"}; });
  EXPECT_TRUE(original.domain_imports().with([](const auto& imports) { return imports.contains("lin"); }));

  // A native registered after the copy was made stays with the interpreter it went to.
  original.register_native("late", returning("late native"));
  EXPECT_EQ(run(original, "late()"), std::vector<std::string>{"late native"});
  EXPECT_EQ(run(copy, "late()"), std::vector<std::string>{"error: Undefined function 'late'"});
}

TEST(KvnInterpreter, ANativeWithASideEffectRunsOncePerCall) {
  KvnInterpreter interpreter(nullptr);
  auto calls = std::make_shared<std::atomic<int>>(0);
  interpreter.register_native("tick", make_native([calls](std::span<const KvnValue>) -> Result<KvnValue> {
    return KvnValue::number(++*calls);
  }));
  // The argument of a call of a bound name is evaluated once, composition or not.
  EXPECT_EQ(run(interpreter, "f(x) = x\nf(tick())"), (std::vector<std::string>{"", "1.0"}));
  EXPECT_EQ(calls->load(), 1);
  EXPECT_EQ(run(interpreter, "f(x) = x\ng(x) = x\nf(g)\nt = tick()"),
            (std::vector<std::string>{"", "", "fn f_g", "2.0"}));
  EXPECT_EQ(calls->load(), 2);
}

TEST(KvnInterpreter, ACoreRowAnswersBeforeANativeAndNotHandledFallsThrough) {
  KvnInterpreter interpreter(nullptr);
  interpreter.register_native("vector", returning("native vector"));
  interpreter.register_native("unit_vector", returning("native unit_vector"));
  EXPECT_EQ(run(interpreter, "vector(1, 2)"), std::vector<std::string>{"[1.0, 2.0]"});
  // An imported family member that its family declines goes on to the natives.
  interpreter.domain_imports().with([](auto& imports) { imports["unit_vector"] = DomainMember{"array", "unit_vector"}; });
  EXPECT_EQ(run(interpreter, "unit_vector(0, 1, 3)"), std::vector<std::string>{"native unit_vector"});
  // Plug-in functions come after the natives.
  interpreter.plugin_functions().with([](auto& functions) { functions["plug"] = returning("plug-in"); });
  EXPECT_EQ(run(interpreter, "plug()"), std::vector<std::string>{"plug-in"});
}

TEST(BuiltinSeam, UnknownNamesAndDomainsAreNotHandled) {
  KvnInterpreter interpreter(nullptr);
  const Environment env;
  const KvnValue args[] = {KvnValue::number(1)};
  EXPECT_FALSE(eval_core_builtin("nope", args, interpreter, env).handled());
  EXPECT_FALSE(eval_core_builtin("Vector", args, interpreter, env).handled());
  EXPECT_TRUE(eval_core_builtin("vector", args, interpreter, env).handled());
  EXPECT_FALSE(eval_domain_builtin_with_kwargs("other", "linspace", args, {}, interpreter, env).handled());
  Result<KvnValue> empty = std::move(eval_core_builtin("vector", {}, interpreter, env)).take();
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->display(), "[]");
  for (const CoreBuiltinRow& row : core_builtin_rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(find_core_builtin(row.name), &row);
    EXPECT_FALSE(row.help.empty());
    EXPECT_LE(row.arity.min, row.arity.max);
  }
}

TEST(BuiltinSeam, MemberTablesHoldTheirNamesInOrder) {
  struct Row {
    std::string_view domain;
    std::size_t size;
    std::vector<std::string_view> some;  // members at 1-based positions 1, 2 and the last
  };
  const Row rows[] = {
      {"array", 15, {"linspace", "gradient", "sym_transpose"}},
      {"calc", 28, {"deriv", "diff", "sym_transpose"}},
      {"plot", 6, {"plot", "plot3d", "plot_nd"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.domain);
    const auto members = domain_members(row.domain);
    ASSERT_TRUE(members.has_value());
    ASSERT_EQ(members->size(), row.size);
    EXPECT_EQ((*members)[0], row.some[0]);
    EXPECT_EQ((*members)[1], row.some[1]);
    EXPECT_EQ(members->back(), row.some[2]);
  }
  const auto calc = *domain_members("calc");
  const std::vector<std::string_view> calc_names(calc.begin(), calc.end());
  EXPECT_EQ(calc_names, (std::vector<std::string_view>{
                            "deriv",     "diff",     "integral",  "integrate", "solve",     "substitute",
                            "sub",       "limit",    "lim",       "grad",      "gradient",  "div",
                            "divergence", "curl",    "laplacian", "simplify",  "expand",    "series",
                            "taylor",    "dsolve",   "laplace",   "inv_laplace", "inverse_laplace", "sym_det",
                            "sym_trace", "sym_charpoly", "sym_eigenvalues", "sym_transpose"}));
  const auto array = *domain_members("array");
  EXPECT_EQ(std::vector<std::string_view>(array.begin(), array.end()),
            (std::vector<std::string_view>{"linspace", "gradient", "trapz", "dot", "cross", "norm", "unit_vector",
                                           "transpose", "matmul", "det", "sym_det", "sym_trace", "sym_charpoly",
                                           "sym_eigenvalues", "sym_transpose"}));
  const auto plot = *domain_members("plot");
  EXPECT_EQ(std::vector<std::string_view>(plot.begin(), plot.end()),
            (std::vector<std::string_view>{"plot", "plot3d", "export3d", "export_3d", "plot_field", "plot_nd"}));
  EXPECT_FALSE(domain_members("Array").has_value());
}

// A while loop nests a vector 10 000 deep; showing it and releasing it (with the
// interpreter) work on a 256 KiB thread.
TEST(KvnInterpreter, AVectorNestedByALoopIsShownAndReleasedOnASmallStack) {
  stack_test::run_with_stack(256 * 1024, [] {
    std::string shown;
    {
      KvnInterpreter interpreter(nullptr);
      const std::vector<std::string> values =
          run(interpreter, "v = []\nn = 10000\nwhile n {\n  v = [v]\n  n = n - 1\n}\nv");
      ASSERT_EQ(values.size(), 4u);
      shown = values[3];
    }
    EXPECT_EQ(shown, std::string(10001, '[') + std::string(10001, ']'));
  });
}

TEST(KvnInterpreter, StatementsInAGivenEnvironmentBindThereAndTellReturns) {
  const KvnInterpreter interpreter(nullptr);
  Result<ast::Program> program = parse_kvn("x = 4\nreturn x\nif x then return 1\nif 0 then return 2");
  ASSERT_TRUE(program.has_value());
  Environment env;
  Result<StatementOutcome> assigned = interpreter.execute_statement(program->statements[0], env, 1);
  ASSERT_TRUE(assigned.has_value());
  EXPECT_FALSE(assigned->returned);
  ASSERT_NE(env.find("x"), nullptr);
  EXPECT_EQ(env.find("x")->display(), "4.0");
  const bool returned[] = {true, true, false};
  for (std::size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    Result<StatementOutcome> outcome = interpreter.execute_statement(program->statements[i], env, i + 1);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->returned, returned[i - 1]);
  }
  EXPECT_TRUE(interpreter.globals().find("x") == nullptr);
}

// 1 + (1 + (1 + ...)) nested `depth` deep, built without the parser's limits.
ast::Expr nested_sum(int depth) {
  ast::Expr expr = ast::number(1);
  for (int i = 0; i < depth; ++i) expr = ast::binary(ast::BinOp::Add, ast::number(1), std::move(expr));
  return expr;
}

// Near the end of the thread's stack evaluation ends with an error instead of
// overflowing (the tree itself is made and released on the larger main stack).
TEST(KvnInterpreter, DeepExpressionsEndWithAnErrorInsteadOfOverflowing) {
  const KvnInterpreter interpreter(nullptr);
  const Environment env;
  const ast::Expr deep = nested_sum(3000);
  Result<KvnValue> on_main_stack = interpreter.eval_expr(deep, env);
  ASSERT_TRUE(on_main_stack.has_value()) << on_main_stack.error().display();
  EXPECT_EQ(on_main_stack->display(), "3001.0");
  stack_test::run_with_stack(256 * 1024, [&] {
    Result<KvnValue> on_small_stack = interpreter.eval_expr(deep, env);
    ASSERT_FALSE(on_small_stack.has_value());
    EXPECT_EQ(on_small_stack.error().display(), "Evaluation nests too deeply for this thread's stack");
    // The depth count is back to zero afterwards.
    EXPECT_TRUE(interpreter.eval_expr(nested_sum(10), env).has_value());
  });
}

// Loops of plain numbers (literals, and names bound to them) give the bits of the same
// double arithmetic done here, operation by operation.
TEST(KvnInterpreter, PlainNumberLoopsGiveTheBitsOfTheSameDoubleArithmetic) {
  struct Row {
    const char* name;
    double start, step, weight;
  };
  const Row rows[] = {
      {"whole numbers down to zero", 10000, 1, 1},
      {"tenths", 900.5, 0.1, 1},
      {"weighted thirds", 3000, 1.0 / 3.0, 0.3},
      {"large and small", 1e300, 1e299, 1e-7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string source = fmt::format("n = {}\ns = 0\nwhile n > 0 {{\n  s = s + n * {}\n  n = n - {}\n}}\ns",
                                           row.start, row.weight, row.step);
    double n = row.start, s = 0.0;
    while (n > 0) {
      s = s + n * row.weight;
      n = n - row.step;
    }
    KvnInterpreter interpreter(nullptr);
    const Result<std::vector<KvnValue>> values = interpreter.eval_str(source);
    ASSERT_TRUE(values) << values.error().display();
    const KvnValue& last = values->back();
    const double result = last.is(ValueKind::Number) ? last.as_number() : last.as_quantity().mean();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(result), std::bit_cast<std::uint64_t>(s)) << result << " against " << s;
  }
}

TEST(Environment, CopiesShareNothingObservable) {
  Environment base;
  base.bind("a", KvnValue::number(1));
  base.freeze();
  Environment copy = base;
  copy.bind("a", KvnValue::number(2));
  copy.bind("b", KvnValue::number(3));
  EXPECT_EQ(base.find("a")->display(), "1.0");
  EXPECT_EQ(base.find("b"), nullptr);
  copy.freeze();  // the layer is shared with `base`: folded into a new one
  EXPECT_EQ(base.find("a")->display(), "1.0");
  EXPECT_EQ(copy.find("a")->display(), "2.0");
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_EQ(base.size(), 1u);
}

// Own bindings are kept in a short list up to four names and in a table beyond: around
// that limit, a copy and its original keep apart, through rebinding, freezing and moves.
TEST(Environment, OwnBindingsAroundTheShortListLimitKeepCopiesApart) {
  for (const int count : {1, 4, 5, 9}) {
    SCOPED_TRACE(count);
    auto name = [](int i) { return "v" + std::to_string(i); };
    Environment base;
    for (int i = 0; i < count; ++i) base.bind(name(i), KvnValue::number(i));
    base.bind(name(0), KvnValue::number(-1));  // rebinding adds no name
    Environment copy = base;
    copy.bind(name(count - 1), KvnValue::number(100));
    copy.bind("w", KvnValue::number(7));
    EXPECT_EQ(base.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(copy.size(), static_cast<std::size_t>(count) + 1);
    EXPECT_EQ(base.find("w"), nullptr);
    EXPECT_EQ(base.find(name(0))->display(), "-1.0");
    EXPECT_EQ(copy.find(name(count - 1))->display(), "100.0");
    if (count > 1) {
      EXPECT_EQ(base.find(name(count - 1))->display(), fmt::format("{}.0", count - 1));
    }

    copy.freeze();
    Environment moved = std::move(copy);
    moved.bind(name(1), KvnValue::number(200));
    EXPECT_EQ(moved.size(), static_cast<std::size_t>(std::max(count, 2)) + 1);
    EXPECT_EQ(moved.find(name(1))->display(), "200.0");
    EXPECT_EQ(moved.find("w")->display(), "7.0");
    if (count > 1) {
      EXPECT_EQ(base.find(name(1))->display(), "1.0");
    }

    Environment assigned;
    assigned.bind("only", KvnValue::number(1));
    assigned = base;
    EXPECT_EQ(assigned.find("only"), nullptr);
    EXPECT_EQ(assigned.size(), static_cast<std::size_t>(count));
    std::size_t visited = 0;
    assigned.for_each([&](const std::string&, const KvnValue&) { ++visited; });
    EXPECT_EQ(visited, static_cast<std::size_t>(count));
  }
}

// A call's environment: the caller's bindings less the parameters, which it binds next;
// the caller's own bindings and its frozen layer stay as they were.
TEST(Environment, ACallCopyLeavesOutTheNamesItRebinds) {
  for (const int count : {2, 6}) {
    SCOPED_TRACE(count);
    Environment caller;
    caller.bind("g", KvnValue::number(1));
    caller.freeze();
    for (int i = 0; i < count; ++i) caller.bind("v" + std::to_string(i), KvnValue::number(i));
    const std::vector<std::string> params = {"v0", "g", "x"};
    Environment call(caller, params);
    EXPECT_EQ(call.find("v0"), nullptr);
    EXPECT_EQ(call.find("x"), nullptr);
    EXPECT_EQ(call.find("g")->display(), "1.0");  // a frozen binding is only shadowed by a bind
    EXPECT_EQ(call.find("v1")->display(), "1.0");
    call.bind("v0", KvnValue::number(50));
    call.bind("v1", KvnValue::number(51));
    EXPECT_EQ(caller.find("v0")->display(), "0.0");
    EXPECT_EQ(caller.find("v1")->display(), "1.0");
    EXPECT_EQ(call.size(), static_cast<std::size_t>(count) + 1);
  }
}

// A call's environment reads its caller's frozen layer without holding it; whatever is
// made from it (a copy, a move, a frozen copy) holds the layer and outlives the caller.
TEST(Environment, WhatIsMadeFromACallEnvironmentOutlivesTheCaller) {
  const std::vector<std::string> params = {"x"};
  std::vector<Environment> kept;
  {
    auto caller = std::make_unique<Environment>();
    caller->bind("g", KvnValue::string("global"));
    caller->freeze();
    Environment call(*caller, params);
    call.bind("x", KvnValue::number(2));
    Environment nested(call, params);  // a call made from inside the call
    nested.bind("x", KvnValue::number(3));
    kept.push_back(call);
    kept.push_back(Environment(nested));
    Environment moved = Environment(*caller, params);
    kept.push_back(std::move(moved));
    Environment frozen = call;
    frozen.freeze();
    kept.push_back(std::move(frozen));
    Environment assigned;
    assigned = nested;
    kept.push_back(assigned);
  }  // the caller and the call environments are gone
  for (const Environment& environment : kept) {
    ASSERT_NE(environment.find("g"), nullptr);
    EXPECT_EQ(environment.find("g")->display(), "global");
  }
  EXPECT_EQ(kept[0].find("x")->display(), "2.0");
  EXPECT_EQ(kept[1].find("x")->display(), "3.0");
  EXPECT_EQ(kept[2].find("x"), nullptr);
  EXPECT_EQ(kept[3].find("x")->display(), "2.0");
  EXPECT_EQ(kept[4].find("x")->display(), "3.0");
}

// A lookup that passes over the frozen layer for a name bound nowhere still finds every
// name bound there, through copies, moves, assignments and call copies, with few names
// (most lookups of other names end early) and with many (every such shortcut taken).
TEST(Environment, FrozenNamesAreFoundThroughEveryCopy) {
  for (const int count : {1, 3, 70, 300}) {
    SCOPED_TRACE(count);
    const auto name = [](int i) { return "v" + std::to_string(i); };
    Environment base;
    for (int i = 0; i < count; ++i) base.bind(name(i), KvnValue::number(i));
    base.freeze();
    Environment later = base;
    later.bind("late", KvnValue::number(-1));
    later.freeze();
    Environment moved = Environment(later);
    Environment assigned;
    assigned = moved;
    const std::vector<std::string> params = {"x"};
    Environment call(assigned, params);
    for (const Environment* env : {&base, &later, &moved, &assigned, &call}) {
      for (int i = 0; i < count; ++i) {
        const KvnValue* bound = env->find(name(i));
        ASSERT_NE(bound, nullptr) << name(i);
        EXPECT_EQ(bound->display(), fmt::format("{}.0", i));
      }
      for (int i = count; i < count + 300; ++i) EXPECT_EQ(env->find(name(i)), nullptr) << name(i);
      EXPECT_EQ(env->find("op_<"), nullptr);
    }
    EXPECT_EQ(base.find("late"), nullptr);
    for (const Environment* env : {&later, &moved, &assigned, &call}) EXPECT_EQ(env->find("late")->display(), "-1.0");
  }
}

// An interpreter table that copies share says when it is empty, also after changes made
// through a copy, so a lookup may skip its lock.
TEST(KvnInterpreter, SharedTablesTellWhenTheyAreEmpty) {
  KvnInterpreter original(nullptr);
  KvnInterpreter copy = original.clone();
  EXPECT_TRUE(original.domain_imports().known_empty());
  copy.domain_imports().with([](auto& imports) { imports["lin"] = DomainMember{"array", "linspace"}; });
  EXPECT_FALSE(original.domain_imports().known_empty());
  copy.domain_imports().with([](auto& imports) { imports.clear(); });
  EXPECT_TRUE(original.domain_imports().known_empty());
  EXPECT_TRUE(original.plugin_functions().known_empty());
}

// Each test in a fresh working directory, whose korvane.conf is the only one read.
class UnitTextInTemporaryDirectory : public korvane::testing::TemporaryWorkingDirectory {
 protected:
  static void write_conf(const std::string& text) { std::ofstream("korvane.conf") << text; }
};

TEST_F(UnitTextInTemporaryDirectory, AnEditOfTheConfigurationAppliesAtTheNextResolution) {
  write_conf("[Settings]\nmax_loop_iterations = 7\n[Units]\nfurlong = 201.168, L, [fur]\n");
  Result<RationalUnit> unit = resolve_unit_text("furlong");
  ASSERT_TRUE(unit.has_value()) << unit.error().display();
  EXPECT_DOUBLE_EQ(unit->scale(), 201.168);
  EXPECT_EQ(settings::snapshot().max_loop_iterations, 7u);

  // The same reading again: the settings are published again, the unit remembered.
  settings::SettingsUpdate other;
  other.max_loop_iterations = 99;
  settings::publish(other);
  ASSERT_TRUE(resolve_unit_text("furlong").has_value());
  EXPECT_EQ(settings::snapshot().max_loop_iterations, 7u);

  write_conf("[Units]\nfurlong = 100, L, [fur]\n");
  unit = resolve_unit_text("furlong");
  ASSERT_TRUE(unit.has_value());
  EXPECT_DOUBLE_EQ(unit->scale(), 100.0);

  fs::remove("korvane.conf");
  unit = resolve_unit_text("furlong");
  ASSERT_FALSE(unit.has_value());
  EXPECT_TRUE(unit.error().is<error::UnknownUnit>()) << unit.error().debug();
}

TEST(UnitText, CommentsAreCutBeforeTheUnit) {
  struct Row {
    std::string_view text;
    std::string_view unit;
  };
  const Row rows[] = {
      {"m/s # speed", "m/s"}, {"km // far", "km"}, {"# only a comment", ""},
      {"m // a # b", "m"},    {"  kg  ", "kg"},    {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(strip_unit_comment(row.text), row.unit);
  }
}

}  // namespace
}  // namespace korvane::script

namespace korvane::script {
namespace {

// Sums and differences of quantities give what Quantity::add and Quantity::sub give,
// for exact and uncertain operands, equal and different units, and affine units.
TEST(BinaryOps, QuantitySumsAgreeWithTheQuantityOperations) {
  auto in = [](double mean, double spread, std::string_view unit) {
    RationalUnit u;
    if (!unit.empty()) u = Quantity::from_text(1.0, unit).value().unit();
    return Quantity::new_scalar(u, mean, spread);
  };
  struct Row {
    Quantity a;
    Quantity b;
  };
  const Quantity shared = in(2, 0.5, "m");
  const Row rows[] = {
      {in(3, 0, ""), in(4, 0, "")},     {in(3, 0, "m"), in(4, 0, "m")},   {in(3, 0, "m"), in(4, 0, "cm")},
      {in(3, 0.1, "m"), in(4, 0, "m")}, {shared, shared},                 {in(20, 0, "degC"), in(5, 0, "degC")},
      {in(3, 0, "m"), in(4, 0, "s")},   {in(-0.0, 0, ""), in(0.0, 0, "")},
  };
  for (const Row& row : rows) {
    for (const bool subtract : {false, true}) {
      SCOPED_TRACE(row.a.to_string_with_precision() + (subtract ? " - " : " + ") + row.b.to_string_with_precision());
      const Result<Quantity> expected = subtract ? row.a.sub(row.b) : row.a.add(row.b);
      const Result<KvnValue> actual = KvnInterpreter::binary_op(subtract ? ast::BinOp::Sub : ast::BinOp::Add,
                                                                KvnValue::quantity(row.a), KvnValue::quantity(row.b));
      ASSERT_EQ(actual.has_value(), expected.has_value());
      if (!expected) {
        EXPECT_EQ(actual.error(), expected.error());
        continue;
      }
      const Quantity& got = actual->as_quantity();
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got.mean()), std::bit_cast<std::uint64_t>(expected->mean()));
      EXPECT_EQ(got.std_dev(), expected->std_dev());
      EXPECT_TRUE(same_unit(got.unit(), expected->unit()));
      EXPECT_EQ(got.unit().display_name(), expected->unit().display_name());
      EXPECT_EQ(got.value().kind(), expected->value().kind());
    }
  }
}

}  // namespace
}  // namespace korvane::script

namespace korvane::script {
namespace {

// Several threads evaluate with one interpreter at once (as the thread pool will): each
// in its own copy of an environment that shares one frozen layer, reading shared values,
// the shared tables and the unit texts.
TEST(KvnInterpreter, EvaluatesOnSeveralThreadsAtOnce) {
  KvnInterpreter interpreter(nullptr);
  interpreter.register_native("twice", make_native([](std::span<const KvnValue> args) -> Result<KvnValue> {
    return KvnInterpreter::binary_op(ast::BinOp::Mul, args[0], KvnValue::number(2));
  }));
  interpreter.domain_imports().with([](auto& imports) { imports["lin"] = DomainMember{"array", "linspace"}; });
  ASSERT_TRUE(interpreter.eval_str("base = [1, 2 m, \"x\"]\nk = 3").has_value());
  Result<ast::Program> program = parse_kvn("twice(k) + 1 + 1 km / 1 m + (a where a = k)\n[base, lin]");
  ASSERT_TRUE(program.has_value());
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        Environment env = interpreter.globals();
        const auto& first = program->statements[0].get_if<ast::Expression>()->expr;
        const auto& second = program->statements[1].get_if<ast::Expression>()->expr;
        Result<KvnValue> sum = interpreter.eval_expr(first, env);
        Result<KvnValue> items = interpreter.eval_expr(second, env);
        if (!sum || sum->display() != "1010.0" || !items || items->display() != "[[1.0, 2.0 m, x], lin]") ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace korvane::script

namespace korvane::script {
namespace {

// Evaluation that recurses through a native (as script functions will) stops at exactly
// 10 000 nested levels with the depth message, on a stack large enough for more.
TEST(KvnInterpreter, NestedEvaluationStopsAtTheFixedDepth) {
  stack_test::run_with_stack(std::size_t{512} << 20, [] {
    KvnInterpreter interpreter(nullptr);
    const ast::Expr again = ast::call("again", {});
    int calls = 0;
    interpreter.register_native("again", make_native([&](std::span<const KvnValue>) -> Result<KvnValue> {
      ++calls;
      return interpreter.eval_expr(again, Environment());
    }));
    Result<KvnValue> result = interpreter.eval_expr(again, Environment());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "Evaluation nests deeper than 10000 levels");
    EXPECT_EQ(calls, 10000);  // levels 1 to 10000 each called once; level 10001 refused
  });
}

// A plain number on the right of an operator is read without a level of its own, yet the
// level it would take still counts: the limit falls where it always has, ±1 around it.
TEST(KvnInterpreter, ARightHandNumberStillCountsItsLevel) {
  stack_test::run_with_stack(std::size_t{512} << 20, [] {
    const KvnInterpreter interpreter(nullptr);
    Environment env;
    env.bind("x", KvnValue::number(2));
    struct Row {
      int depth;  // additions around the innermost x - 1, whose 1 sits at level depth + 2
      const char* outcome;
    };
    const Row rows[] = {{9998, "19997.0"}, {9999, "Evaluation nests deeper than 10000 levels"}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.depth);
      ast::Expr expr = ast::binary(ast::BinOp::Sub, ast::identifier("x"), ast::number(1));
      for (int i = 0; i < row.depth; ++i) expr = ast::binary(ast::BinOp::Add, ast::identifier("x"), std::move(expr));
      Result<KvnValue> result = interpreter.eval_expr(expr, env);
      EXPECT_EQ(result ? result->display() : result.error().display(), row.outcome);
    }
  });
}

}  // namespace
}  // namespace korvane::script
