// Equation compilation: the scratch run, equations turned into generated functions,
// keyword calls into positional ones, and the refusals that keep one function per
// equation faithful to the script.
#include <gtest/gtest.h>

#include <string>

#include "codegen_support.hpp"
#include "script/codegen/equations.hpp"
#include "script/codegen/inline.hpp"
#include "statement_text.hpp"

namespace korvane::script::codegen {
namespace {

using testing::parsed_program;
using testing::program_text;

// The compiled program as text, or "error: " and the message.
std::string compiled(std::string_view source) {
  // The parsed statements go straight to the compiler, and a refusal comes back through the
  // Generated wrapper instead of failing the test, so the refusal rows can compare the message
  // text.
  Generated<ast::Program> program = compile_equations_to_functions(parsed_program(source).statements);
  if (!program) return "error: " + program.error();
  // Each successful compile must leave the program's lines empty; EXPECT_TRUE marks the current
  // row as failed but lets the rest of the table run.
  EXPECT_TRUE(program->lines.empty());
  // On success the result is the statements written back as script text, one per line, which is
  // the form every expected string in the rows spells out.
  return program_text(program->statements);
}

// kDifferent and kStatic go on either side of the two keyword lists, e.g. "([\"x\"] vs [\"x\",
// \"y\"])", so each refusal row supplies only the middle that differs.
const std::string kDifferent = "Equation 'e' is called with different arguments in different places ";
const std::string kStatic = "; generating one static function per equation doesn't support that yet";
// kAlsoUsed already starts with the "error: " that compiled() adds, so rows compare against it
// directly.
const std::string kAlsoUsed = "error: Equation 'e' is also assigned or used outside its keyword calls" + kStatic;

TEST(CompileEquations, TurnsEquationsIntoFunctionsOfTheirKeywordCalls) {
  struct Row {
    const char* name;
    const char* source;
    std::string result;
  };
  // In each expected program the generated function comes before the remaining statements, and its
  // parameters come from the keywords of the first top-level call. For example, e(x = 1, y = 2)
  // fixes (x, y), so the later e(y = 5, x = 6) is written as e(6, 5). Strings that are no
  // equation, or that are never called, stay as they are. In text, only each call's own text is
  // rewritten.
  const Row rows[] = {
      {"no equations", "x = 2\ny = x * 3\nf(a) = a", "x = 2\ny = (x * 3)\nf(a) { a; }"},
      {"the right side when its names are given", "e = \"y = 2 * x\"\nv = e(x = 3)", "e(x) { (2 * x); }\nv = e(3)"},
      {"the left side when the right one needs more", "e = \"2 * x = y\"\nv = e(x = 3)",
       "e(x) { (2 * x); }\nv = e(3)"},
      {"a right side without names", "e = \"y = 5\"\nv = e(q = 1)", "e(q) { 5; }\nv = e(1)"},
      {"later calls in the first call's order", "e = \"z = x * y\"\na = e(x = 1, y = 2)\nb = e(y = 5, x = 6)",
       "e(x, y) { (x * y); }\na = e(1, 2)\nb = e(6, 5)"},
      {"globals count as given, as in the script", "k = 2\ne = \"x*k = y*k\"\nv = e(x = 1, y = 2)",
       "e(x, y) { (k * y); }\nk = 2\nv = e(1, 2)"},
      {"a name of a unit is one of that unit", "F = \"f = c * m\"\nv = F(c = 3)", "F(c) { (c * 1 m); }\nv = F(3)"},
      {"a repeated keyword is one parameter, its last value", "e = \"y = 2 * x\"\nv = e(x = 1, x = 3)",
       "e(x) { (2 * x); }\nv = e(3)"},
      {"nested calls: the outer function first", "e = \"y = 2 * x\"\ng = \"w = z + 1\"\nv = e(x = g(z = 1))",
       "e(x) { (2 * x); }\ng(z) { (1 + z); }\nv = e(g(1))"},
      {"an equation value, its right side complete through a global", "h = \"y = k\" * 1\nk = 4\nv = h(y = 5)",
       "h(y) { k; }\nk = 4\nv = h(5)"},
      {"an equation value, its left side", "h = \"y = k\" * 1\nv = h(y = 5)", "h(y) { y; }\nv = h(5)"},
      {"the assigned name is unbound while its value runs", "e = \"y = 2 * x\"\nx = e(y = 3)",
       "e(y) { y; }\nx = e(3)"},
      {"an expression statement", "e = \"y = 2 * x\"\ne(x = 3) + 1", "e(x) { (2 * x); }\n(e(3) + 1)"},
      {"a string that is no equation stays", "v = 2\nmsg = \"v = {v}\"\nmsg", "v = 2\nmsg = v = {v}\nmsg"},
      {"an equation string never called stays", "label = \"a = b\"\nlabel", "label = a = b\nlabel"},
      // In a text, each call's own text is replaced: the operators around it stay as written.
      {"calls in a text under operators", "e = \"y = 2 * x\"\nv = e(x = 1)\nt = \"<{e(x = 3) < 5}> {not (e(x = 1) >= 2) ? 1 : 2}\"",
       "e(x) { (2 * x); }\nv = e(1)\nt = <{e(3) < 5}> {not (e(1) >= 2) ? 1 : 2}"},
      {"a negated call and a negative argument in a text", "e = \"y = 2 * x\"\nv = e(x = 1)\nt = \"{-e(x = 3)} {e(x = -3) == -6}\"",
       "e(x) { (2 * x); }\nv = e(1)\nt = {-e(3)} {e(-(3)) == -6}"},
      {"calls in bodies stay with the same names", "e = \"y = 2 * x\"\nf(a) = e(x = a)\nv = e(x = 3)\nf(1)",
       "e(x) { (2 * x); }\nf(a) { e(); }\nv = e(3)\nf(1)"},
  };
  for (const Row& row : rows) {
    // SCOPED_TRACE adds the row's name to any failure inside this iteration, so a failing row can
    // be told apart from the others in the table.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(compiled(row.source), row.result);
  }
}

TEST(CompileEquations, RefusesWhatOneStaticFunctionCannotReproduce) {
  struct Row {
    const char* name;
    const char* source;
    std::string result;
  };
  // Most rows show what one static function cannot reproduce: keyword sets that differ, a
  // top-level call that is missing, or the name used apart from its keyword calls. The last three
  // rows fail during the scratch run, so their messages come from running the script.
  const Row rows[] = {
      {"different keyword sets", "e = \"z = 2 * x\"\na = e(x = 1)\nb = e(x = 1, y = 2)",
       "error: " + kDifferent + "([\"x\"] vs [\"x\", \"y\"])" + kStatic},
      {"a body calls with other names", "e = \"y = 2 * x\"\nf(a) = e(y = a)\nv = e(x = 3)",
       "error: " + kDifferent + "([\"x\"] vs [\"y\"])" + kStatic},
      {"a loop calls with other names", "e = \"y = 2 * x\"\nv = e(x = 3)\nn = 0\nwhile n {\n  n = e(y = 1)\n}",
       "error: " + kDifferent + "([\"x\"] vs [\"y\"])" + kStatic},
      {"only a body calls it", "e = \"y = 2 * x\"\nf(a) = e(x = a)\nf(2)",
       "error: Equation 'e' is called with named arguments only inside a function, guard or loop; generating its "
       "function needs such a call at top level"},
      {"reassigned after its call", "e = \"y = 2 * x\"\nv = e(x = 3)\ne = 5", kAlsoUsed},
      {"read as a value", "e = \"y = 2 * x\"\nv = e(x = 3)\nw = e", kAlsoUsed},
      {"read in a placeholder", "e = \"y = 2 * x\"\nv = e(x = 3)\n\"{e}\"", kAlsoUsed},
      {"a dropped equation value read", "e = \"y = 2 * x\" * 1\ne", kAlsoUsed},
      {"two equation values", "e = \"y = 2 * x\" * 1\ne = \"y = 3 * x\" * 1\nv = e(x = 1)", kAlsoUsed},
      {"a function of the same name", "e = \"y = 2 * x\"\nv = e(x = 3)\ne(a) = a", kAlsoUsed},
      {"positional arguments (the scratch run refuses them)", "e = \"y = 2 * x\"\nv = e(4, x = 3)",
       "error: Calling equation 'e' requires named arguments only, e.g. e(x=1), got positional arguments"},
      {"a failing statement", "x = 1\nnope()", "error: Undefined function 'nope'"},
      {"a missing module", "import nothere_at_all", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string result = compiled(row.source);
    // An empty expected result only requires some error: the missing-module message is not fixed,
    // and only its "error: " prefix is checked.
    if (row.result.empty()) {
      EXPECT_TRUE(result.starts_with("error: ")) << result;
    } else {
      EXPECT_EQ(result, row.result);
    }
  }
}

TEST(CompileEquations, ParametersShadowTheNameInTheUseCheck) {
  // The parameter e of g and the for-variable e shadow the equation's name, so their uses do not
  // count as reading the equation and compilation goes ahead; the list literal is written back as
  // vector(1).
  EXPECT_EQ(compiled("e = \"y = 2 * x\"\nv = e(x = 3)\ng(e) = e * 2\n(for e in [1] { e })"),
            "e(x) { (2 * x); }\nv = e(3)\ng(e) { (e * 2); }\nfor e in vector(1) { e }");
}

TEST(NodeToExpr, WritesEveryKindAsScriptExpression) {
  using symbolic::Node;
  using symbolic::NodeKind;
  // One symbol is shared by every row that needs a variable.
  const Node x = Node::symbol("x");
  struct Row {
    Node node;
    const char* text;
  };
  // A three-term sum folds from the left into nested binaries, ((x + 1) + y). A one-factor product
  // collapses to its factor. The equation x = 3 is written as the difference (x - 3), and the
  // integral keeps only its integrand.
  const Row rows[] = {
      {Node::number(2.5), "2.5"},
      {x, "x"},
      {Node::add({x, Node::number(1), Node::symbol("y")}), "((x + 1) + y)"},
      {Node::mul({x}), "x"},
      {Node::sub(x, Node::number(1)), "(x - 1)"},
      {Node::div(x, Node::number(2)), "(x/2)"},
      {Node::pow(x, Node::number(2)), "(x^2)"},
      {Node::function(NodeKind::Arcsin, x), "arcsin(x)"},
      {Node::function(NodeKind::Csch, x), "csch(x)"},
      {Node::function(NodeKind::Sqrt, x), "sqrt(x)"},
      {Node::equation(x, Node::number(3)), "(x - 3)"},
      {Node::integral(x, "x"), "integrate(x)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ast::expr_to_kvn_string(node_to_expr(row.node)), row.text);
  }
  // The second argument lists unit names: the symbol m is in it, so it is written as one of that
  // unit, "1 m", inside the product.
  EXPECT_EQ(ast::expr_to_kvn_string(node_to_expr(Node::mul({Node::number(3), Node::symbol("m")}), {"m"})), "(3 * 1 m)");
}

}  // namespace
}  // namespace korvane::script::codegen
