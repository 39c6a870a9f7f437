// parse_kvn: statement lines, the order in which failures are reported, independent
// deep copies of the trees it returns, and REGISTRY: one build for concurrent first
// callers, a faulting build tried again, configuration edits ignored afterwards.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>
#include <vector>

#include "ast_dump.hpp"
#include "core/settings.hpp"
#include "script/unit_registry.hpp"

namespace korvane::script {
namespace {

namespace fs = std::filesystem;
using testing::check_dumps;
using testing::DumpRow;
using testing::program_dump;

TEST(ParseKvn, RecordsTheLineEachStatementStartsOn) {
  const DumpRow rows[] = {
      {"", ""},
      {"  \t", ""},
      {"// note\n# note\n\n;;\n ; \n", ""},
      {"x = 1\ny = 2", "1:(= x 1); 2:(= y 2)"},
      {"x = 1; y = 2", "1:(= x 1); 1:(= y 2)"},
      {"x = 1\r\ny = 2\r\n", "1:(= x 1); 2:(= y 2)"},
      // A lone carriage return ends a statement but starts no line.
      {"x = 1\ry = 2\rz = 3", "1:(= x 1); 1:(= y 2); 1:(= z 3)"},
      {"\n\n/// doc\n@stable\nf(x) = x\ng(y) = y", "3:(fn f (x) (@stable) (doc \"doc\") 5:x); 6:(fn g (y) 6:y)"},
  };
  // A row fails when the dump of its source differs from the expected text, and every row is
  // checked within this one test.
  check_dumps(rows);
}

// The rows show the order failures are reported in: the grammar first, then the builder, then
// shadowing, then decorators. Within the decorator stage only the first unknown decorator is
// reported, so '@other' never appears.
TEST(ParseKvn, ReportsGrammarThenBuilderThenShadowingThenDecoratorFailures) {
  const DumpRow rows[] = {
      {"@", "error: Parse error:  --> 1:2\n  |\n1 | @\n  |  ^---\n  |\n  = expected identifier"},
      // The grammar fails before anything is built.
      {"x y\n(", "error: Parse error:  --> 2:2\n  |\n2 | (\n  |  ^---\n  |\n  = expected not_expr"},
      // A builder failure on a later line wins over an earlier shadowing failure.
      {"m = 1\ny = 2 m\nz = a b",
       "error: --> 3:7\nMissing operator between 'a' and 'b': KorvaneScript does not read two bare names side by "
       "side as a product. Write `a * b` if you meant to multiply them, or add whatever operator belongs between "
       "them."},
      // A shadowing failure on a later line wins over an earlier decorator failure.
      {"@nope\nx = 1\nm = 1\ny = 2 m",
       "error: --> 4:1\nAmbiguous 'm' in the quantity literal `2 m`: 'm' is a registered unit symbol and also a name "
       "this script binds earlier, and KorvaneScript will not guess which one you meant. Write `2 * m` to multiply "
       "by the variable, or `2 * \"m\"` to keep the unit."},
      {"@nope\nx = 1\n@other\ny = 1", "error: Unknown decorator '@nope'"},
  };
  // The expected texts are compared whole, so the caret rows, the 'expected ...' line and every
  // word of the hint are part of what is checked.
  check_dumps(rows);
}

// Changes every name, text and number of a tree, at every depth.
void scramble(ast::Expr& expr);
// Declared ahead because the vector-of-statements overload below calls the statement overload
// before its definition.
void scramble(ast::Statement& statement);

void scramble(std::vector<ast::Expr>& exprs) {
  for (ast::Expr& expr : exprs) scramble(expr);
}
void scramble(std::vector<ast::DecoratorNode>& decorators) {
  for (ast::DecoratorNode& d : decorators) {
    d.name += "!";
    scramble(d.args);
  }
}
// Line numbers move by 100 so that the recorded lines also differ from the source's, not only the
// nodes.
void scramble(std::vector<ast::Statement>& body, std::vector<std::size_t>& lines) {
  for (ast::Statement& statement : body) scramble(statement);
  for (std::size_t& line : lines) line += 100;
}

// An expression kind with no branch here is left unchanged. The test only needs the whole dump to
// change, and the nested cases recurse so that the change reaches leaves at any depth.
void scramble(ast::Expr& expr) {
  if (auto* lit = expr.get_if<ast::QuantityLiteral>()) {
    lit->value += 1000;
    // The unit is optional, and a literal without one keeps none rather than gaining a "!" unit.
    if (lit->unit) *lit->unit += "!";
  } else if (auto* id = expr.get_if<ast::Identifier>()) {
    id->name += "!";
  } else if (auto* text = expr.get_if<ast::StringLit>()) {
    text->text += "!";
  } else if (auto* flag = expr.get_if<ast::BoolLit>()) {
    flag->value = !flag->value;
  } else if (auto* op = expr.get_if<ast::BinaryOp>()) {
    scramble(*op->left);
    scramble(*op->right);
  } else if (auto* call = expr.get_if<ast::Call>()) {
    call->name += "!";
    scramble(call->args);
    for (auto& [key, value] : call->kwargs) {
      key += "!";
      scramble(value);
    }
  } else if (auto* loop = expr.get_if<ast::ForExpr>()) {
    loop->variable += "!";
    scramble(*loop->iterable);
    scramble(*loop->body);
  }
}

// std::visit over the statement variant, with if constexpr choosing the mutation for each
// alternative type. Alternatives without a branch compile to nothing.
void scramble(ast::Statement& statement) {
  std::visit(
      [](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ast::Import>) {
          s.path += "!";
        } else if constexpr (std::is_same_v<S, ast::Export>) {
          s.node.alias += "!";
        } else if constexpr (std::is_same_v<S, ast::FunctionDef>) {
          s.node.name += "!";
          // Appending a parameter and a unit changes the sizes of the vectors, not just their
          // contents, so a copy that shared their storage would show the change.
          s.node.params.emplace_back("extra");
          s.node.param_units.emplace_back("kg");
          scramble(s.node.body, s.node.body_lines);
          scramble(s.node.decorators);
          s.node.doc = "changed";
        } else if constexpr (std::is_same_v<S, ast::Assignment>) {
          s.name += "!";
          scramble(s.decorators);
          scramble(s.value);
        } else if constexpr (std::is_same_v<S, ast::Expression>) {
          scramble(s.expr);
        } else if constexpr (std::is_same_v<S, ast::Return>) {
          scramble(s.value);
        } else if constexpr (std::is_same_v<S, ast::GuardIf>) {
          scramble(s.condition);
          scramble(s.value);
        } else if constexpr (std::is_same_v<S, ast::While>) {
          scramble(s.condition);
          scramble(s.body, s.body_lines);
        }
      },
      statement.node);
}

// The source is built to reach every statement kind and nested expressions: an import, an export,
// a documented decorated function with guard, while, call kwargs, conversion, a for body and ±,
// and a decorated assignment.
TEST(SyntaxTree, CopiesAreIndependentAtEveryDepth) {
  const std::string_view source =
      "use a from m\nexport f as g\n"
      "/// doc\n@requires(x > 0 and True, \"positive\")\nf(x: m) =\n  if x < 1 then return -x\n  while x < 2 {\n"
      "    x = g(x, k = [1, 2] m, s: \"s\") => km\n  }\n  return for i in 1..x { i^2 ± 1 }\n"
      "@precision(3)\ny = 1.5 kg";
  auto parsed = parse_kvn(source);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  const std::string before = ast::to_sexpr(*parsed);

  // The copy is taken from a parse that succeeded; the first check then shows that scrambling the
  // copy leaves the original unchanged.
  ast::Program copy = *parsed;
  for (ast::Statement& statement : copy.statements) scramble(statement);
  EXPECT_EQ(ast::to_sexpr(*parsed), before);
  // Without this, a scramble that changed nothing would let the equality above pass vacuously.
  EXPECT_NE(ast::to_sexpr(copy), before);

  // And the other way round: the copy does not see changes of its source.
  ast::Program second = *parsed;
  const std::string second_before = ast::to_sexpr(second);
  for (ast::Statement& statement : parsed->statements) scramble(statement);
  EXPECT_EQ(ast::to_sexpr(second), second_before);
  // Shows that the second copy matched the original before the original was scrambled.
  EXPECT_EQ(second_before, before);
}

// Pins the numeric order of the kind enums, for example ForExpr at 6 and While at 7, together with
// the names and operator text printed for them.
TEST(SyntaxTree, NamesItsKindsInOrder) {
  EXPECT_EQ(ast::expr_kind_name(ast::ExprKind::QuantityLiteral), "QuantityLiteral");
  EXPECT_EQ(ast::expr_kind_name(ast::ExprKind::ForExpr), "ForExpr");
  EXPECT_EQ(static_cast<int>(ast::ExprKind::ForExpr), 6);
  EXPECT_EQ(ast::stmt_kind_name(ast::StmtKind::Import), "Import");
  EXPECT_EQ(ast::stmt_kind_name(ast::StmtKind::While), "While");
  EXPECT_EQ(static_cast<int>(ast::StmtKind::While), 7);
  EXPECT_EQ(static_cast<int>(ast::BinOp::Range), 6);
  EXPECT_EQ(ast::bin_op_text(ast::BinOp::Convert), "=>");
  const auto program = parse_kvn("x = -1");
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->statements[0].kind(), ast::StmtKind::Assignment);
}

// Each test leaves REGISTRY to be built again from the configuration.
class UnitRegistryCell : public ::testing::Test {
 protected:
  // Without this reset, a registry built or faulted by one test would carry over into the next.
  void TearDown() override { script::testing::reset_unit_registry(); }
};

TEST_F(UnitRegistryCell, ConcurrentFirstCallersShareOneBuild) {
  // The build count is read after the reset, so the expected +1 is measured from an empty cell.
  script::testing::reset_unit_registry();
  const std::size_t builds = script::testing::unit_registry_builds();
  constexpr int kThreads = 4;
  // Each thread waits at the latch until all four have arrived, so they reach the first registry
  // use together.
  std::latch start(kThreads);
  std::vector<const UnitRegistry*> seen(kThreads);
  std::vector<std::string> dumps(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // The unit literal makes parsing consult the registry, as ScriptsWithoutUnitsNeverBuildIt
      // shows.
      dumps[i] = program_dump("x = 5 m/s");
      seen[i] = &unit_registry();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(script::testing::unit_registry_builds(), builds + 1);
  for (int i = 0; i < kThreads; ++i) {
    // Every thread gets the same registry address, so all of them share the one build.
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(dumps[i], "1:(= x (lit 5 \"m/s\"))");
  }
}

TEST_F(UnitRegistryCell, WaitersBlockUntilTheOneBuildEnds) {
  std::atomic<int> calls{0};
  // The 100 ms sleep keeps the build running while the other threads arrive, so they have to wait
  // on it rather than find it finished.
  script::testing::reset_unit_registry([&] {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return UnitRegistry::build_default_si();
  });
  std::latch start(3);
  std::vector<std::thread> threads;
  // One flag per thread in its own byte: a vector<bool> packs them into one word, and
  // concurrent writes to it could lose a flag.
  std::array<bool, 3> has_metre{};
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      has_metre[i] = unit_registry().get_unit("m").has_value();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(has_metre, (std::array<bool, 3>{true, true, true}));
}

TEST_F(UnitRegistryCell, AFaultingBuildIsTriedAgain) {
  std::atomic<int> calls{0};
  // Only the first call throws, after a 50 ms pause that lets the second thread arrive while that
  // build is still running.
  script::testing::reset_unit_registry([&]() -> UnitRegistry {
    if (++calls == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      throw InternalFault("configuration build failed");
    }
    return UnitRegistry::build_default_si();
  });
  const std::size_t builds = script::testing::unit_registry_builds();
  // Two callers: the one that runs the first build sees its fault, the other builds again.
  std::latch start(2);
  std::atomic<int> faults{0}, successes{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      try {
        if (unit_registry().get_unit("kg")) ++successes;
      } catch (const InternalFault&) {
        ++faults;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults.load(), 1);
  EXPECT_EQ(successes.load(), 1);
  EXPECT_EQ(calls.load(), 2);
  // The build function ran twice, but the count is expected to rise by one, so a faulting build is
  // not counted.
  EXPECT_EQ(script::testing::unit_registry_builds(), builds + 1);
  // And a fault with nobody waiting leaves the cell empty for the next call.
  calls = 0;
  // Single-threaded case: the first call gets the fault, and the next call starts a fresh build
  // instead of reusing the failed state.
  script::testing::reset_unit_registry([&]() -> UnitRegistry {
    if (++calls == 1) throw InternalFault("configuration build failed");
    return UnitRegistry::build_default_si();
  });
  EXPECT_THROW(unit_registry(), InternalFault);
  EXPECT_TRUE(unit_registry().get_unit("s").has_value());
  EXPECT_EQ(calls.load(), 2);
}

// In the first script, km after => and f stay plain names, and ± is part of the literal, so no
// unit lookup is needed. Only "2 m" triggers the build.
TEST_F(UnitRegistryCell, ScriptsWithoutUnitsNeverBuildIt) {
  script::testing::reset_unit_registry();
  const std::size_t builds = script::testing::unit_registry_builds();
  EXPECT_EQ(program_dump("x = f(1) + [1, 2] * 3 ± 1\ny = x => km"), "1:(= x (+ (f 1) (* (vector 1 2) (lit 3 ±1)))); 2:(= y (=> x km))");
  EXPECT_EQ(script::testing::unit_registry_builds(), builds);
  EXPECT_EQ(program_dump("z = 2 m"), "1:(= z (lit 2 \"m\"))");
  EXPECT_EQ(script::testing::unit_registry_builds(), builds + 1);
}

TEST_F(UnitRegistryCell, IgnoresConfigurationEditsAfterItsBuild) {
  const fs::path previous = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "korvane-registry-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer in place, which is why a writable string is passed; it
  // returns null on failure.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  // The configuration is read from the working directory, so the test moves into a fresh directory
  // to control what that file contains.
  fs::current_path(pattern);
  const auto write_conf = [](std::string_view text) {
    // Truncating replaces the whole file, so after the second write smoot is no longer defined in
    // the configuration.
    std::ofstream("korvane.conf", std::ios::binary | std::ios::trunc) << text;
  };

  write_conf("[Units]\nsmoot = 1.7018, L, [smoot]\n");
  script::testing::reset_unit_registry();
  EXPECT_EQ(program_dump("5 smoot"), "1:(lit 5 \"smoot\")");
  write_conf("[Units]\nblip = 2.0, L, [blip]\n");
  // smoot is still a unit after the edit, and blip, never loaded, is read as the product of 5 and
  // a name.
  EXPECT_EQ(program_dump("5 smoot; 5 blip"), "1:(lit 5 \"smoot\"); 1:(* 5 blip)");

  fs::current_path(previous);
  fs::remove_all(pattern);
  // Publishes the default settings so that later tests start from them, whatever this
  // configuration set.
  settings::publish({settings::kDefaultMaxLoopIterations, settings::kDefaultParallelThreshold,
                     settings::kDefaultMaxPipelineSteps, PropagationMode::Correlated});
}

}  // namespace
}  // namespace korvane::script
