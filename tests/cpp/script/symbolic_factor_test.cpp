// Factoring: shared factors of sums pulled out, repeated bases of products merged, the
// two-operand kinds factored inside, everything else copied; trees at the depth limit.
#include "script/symbolic/factor.hpp"

#include <gtest/gtest.h>

#include "script/symbolic/limits.hpp"
#include "small_stack.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;

const Node a = sym("a"), b = sym("b"), c = sym("c"), d = sym("d");
const Node w = sym("w"), x = sym("x"), y = sym("y"), z = sym("z");

// One factoring case, where expected is the display text of factor()'s result.
struct Row {
  const char* name;
  Node input;
  std::string expected;  // display text of the factored tree
};

// Each row is factored and then printed. SCOPED_TRACE names the row that fails.
void check_rows(std::span<const Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.input.factor().to_kvn_string(), row.expected);
  }
}

// Repeated bases inside each term are merged first. Then factors present in every term are pulled
// out as (sum of the rests) * shared. A term that is only the shared factor leaves 1 behind.
// Numbers are never pulled out, and powers of one base with different exponents (a^2, a^3) count
// as different factors. Nested sums are spliced in before the search, and equal terms combine into
// one numbered term (x + x gives 2 * x).
TEST(SymbolicFactor, SumsShareTheFactorsEveryTermHolds) {
  const Row rows[] = {
      {"a·b + a·c", add({mul({a, b}), mul({a, c})}), "(b + c) * a"},
      {"x·y·z + x·y·w", add({mul({x, y, z}), mul({x, y, w})}), "(w + z) * x * y"},
      {"a·a·b + a·a·c: repeated bases merged first", add({mul({a, a, b}), mul({a, a, c})}), "(b + c) * a^2"},
      {"x + x·y leaves 1 behind", add({x, mul({x, y})}), "(1 + y) * x"},
      {"numbers are not pulled out", add({mul({num(2), x}), mul({num(4), y})}), "2 * x + 4 * y"},
      {"2·a·b + 4·a", add({mul({num(2), a, b}), mul({num(4), a})}), "(2 * b + 4) * a"},
      {"x^2 + x share nothing", add({pow(x, num(2)), x}), "x^2 + x"},
      {"terms sharing nothing", add({mul({a, b}), mul({c, d})}), "a * b + c * d"},
      {"a single term", add({mul({x, x})}), "x^2"},
      {"nested sums spliced", add({mul({a, b}), add({mul({a, c}), mul({a, d})})}), "(b + c + d) * a"},
      {"powers of one base share nothing", add({mul({a, a, b, a}), mul({a, c, a})}), "a^2 * c + a^3 * b"},
      {"a sum of equal terms", add({x, x}), "2 * x"},
      {"terms holding NaN share nothing",
       add({mul({pow(x, num(kNaN)), a}), mul({pow(x, num(kNaN)), b})}), "x^NaN * a + x^NaN * b"},
  };
  check_rows(rows);
}

// Factors with equal bases merge by adding their exponents: x·x^-1 gives x^0, shown as 1. Numbers
// count as bases, so 2·2 gives 4. The merged factors come out in canonical order, which is why y^2
// stands before x.
TEST(SymbolicFactor, ProductsMergeRepeatedBases) {
  const Row rows[] = {
      {"x·x^2", mul({x, pow(x, num(2))}), "x^3"},
      {"x^a·x^b", mul({pow(x, a), pow(x, b)}), "x^(a + b)"},
      {"x·x^-1", mul({x, pow(x, num(-1))}), "1"},
      {"distinct bases, then canonical order", mul({y, x, y}), "y^2 * x"},
      {"nested products spliced", mul({x, mul({x, y})}), "x^2 * y"},
      {"numbers merge as bases", mul({num(2), num(2)}), "4"},
  };
  check_rows(rows);
}

// Quotients, powers and differences factor their operands. A function's argument, a name and a
// number come back unchanged.
TEST(SymbolicFactor, TwoOperandKindsAreFactoredInsideAndOthersCopied) {
  const Node shared = add({mul({a, b}), mul({a, c})});
  const Row rows[] = {
      {"quotient", div(shared, d), "((b + c) * a)/d"},
      {"power", pow(shared, num(2)), "((b + c) * a)^2"},
      {"difference", sub(shared, x), "(b + c) * a - x"},
      {"a function's argument is not factored", fn(NodeKind::Sin, shared), "sin(a * b + a * c)"},
      {"a name", x, "x"},
      {"a number", num(3), "3"},
  };
  check_rows(rows);
  // Kinds without a rule come back as the very same tree, unsimplified.
  const Node kept[] = {fn(NodeKind::Sin, add({x, x})), eqn(shared, x), integral(shared, "x"), q("m", metre())};
  // same_node checks that the very same tree is returned. So sin(x + x) is not even simplified to
  // sin(2 * x).
  for (const Node& node : kept) EXPECT_TRUE(node.factor().same_node(node)) << node.debug();
}

// factor_add and factor_mul take the operand list directly. An empty list gives the number 0 for a
// sum and 1 for a product.
TEST(SymbolicFactor, ListStepsTakeTheirOperandsDirectly) {
  const Node terms[] = {mul({a, b}), mul({a, c})};
  EXPECT_EQ(factor_add(terms).to_kvn_string(), "(b + c) * a");
  const Node factors[] = {x, pow(x, num(2))};
  EXPECT_EQ(factor_mul(factors).to_kvn_string(), "x^3");
  EXPECT_EQ(factor_add({}).debug(), "Number(0.0)");
  EXPECT_EQ(factor_mul({}).debug(), "Number(1.0)");
}

TEST(SymbolicFactor, WideSumsAndProductsStayFast) {
  // 5 000 terms a·v_i and a product of 5 000 distinct bases: linear, not quadratic.
  std::vector<Node> terms, factors;
  for (int i = 0; i < 5000; ++i) {
    terms.push_back(mul({a, sym("v" + std::to_string(i))}));
    factors.push_back(pow(sym("v" + std::to_string(i)), num(2)));
    factors.push_back(sym("v" + std::to_string(i)));
  }
  // Every term holds a, so the result is the product of a and the sum of the v_i, which is two
  // children.
  const Node sum = add(terms).factor();
  ASSERT_TRUE(sum.is(NodeKind::Mul));
  EXPECT_EQ(sum.children().size(), 2u);
  // v_i^2 and v_i merge into v_i^3 for each i, leaving 5000 factors.
  const Node product = mul(factors).factor();
  ASSERT_TRUE(product.is(NodeKind::Mul));
  EXPECT_EQ(product.children().size(), 5000u);
}

TEST(SymbolicFactor, TreesAtTheDepthLimitOnAOneMebibyteStack) {
  // Each sum round adds two levels and each quotient round adds one, and the loops stop before a
  // tree would pass kMaxDepth.
  Node sums = x, products = x, quotients = x;
  while (sums.height() + 2 <= kMaxDepth) sums = add({mul({a, sums}), mul({a, b})});
  while (products.height() + 2 <= kMaxDepth) products = mul({x, pow(products, num(2))});
  while (quotients.height() + 1 <= kMaxDepth) quotients = div(quotients, y);
  // The lambda runs with a stack of one mebibyte. Factoring each deep tree must finish there and
  // add at most two levels of height.
  stack_test::run_with_stack(stack_test::kOneMebibyte, [&] {
    for (const Node* tree : {&sums, &products, &quotients}) {
      const Node factored = tree->factor();
      EXPECT_LE(factored.height(), tree->height() + 2);
    }
  });
}

}  // namespace
}  // namespace korvane::symbolic
