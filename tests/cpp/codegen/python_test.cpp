// The Python generator: the module text for each kind of statement and expression, the
// names it writes, and its refusals. These rows run the generator alone on parsed
// programs (no scratch run); the driver's rows run whole transpilations.
#include <gtest/gtest.h>

#include <string>

#include "codegen_support.hpp"
#include "script/codegen/python.hpp"

namespace korvane::script::codegen {
namespace {

using testing::kPythonPrelude;
using testing::parsed_program;

// The module after its prelude, or "error: " and the message.
std::string python(std::string_view source) {
  Generated<std::string> text = emit_python_program(parsed_program(source).statements);
  // A refusal comes back as "error: " and its message, which the refusal rows compare in full.
  if (!text) return "error: " + text.error();
  // If the prelude is missing, the whole output is returned with a marker, so the failed
  // comparison shows what was generated.
  if (!text->starts_with(kPythonPrelude)) return "no prelude: " + *text;
  // Only the text after the prelude is compared, so the rows do not have to repeat it.
  return text->substr(kPythonPrelude.size());
}

// Every table in this file uses this row type; name goes into SCOPED_TRACE and python is the
// module text expected after the prelude.
struct Row {
  const char* name;
  const char* source;
  std::string python;
};

void check(const Row* begin, const Row* end) {
  for (const Row* row = begin; row != end; ++row) {
    SCOPED_TRACE(row->name);
    EXPECT_EQ(python(row->source), row->python);
  }
}

TEST(PythonGenerator, WritesStatementsAsTheModulesTopLevel) {
  // Each top-level assignment is followed by a print of "name: value", and a bare expression is
  // printed. Numbers become Q_(float, unit), with "" for no unit, and an uncertainty is converted
  // to the value's unit (10 cm becomes 0.1 with m). A string with an equals sign becomes
  // KorEquation unless a placeholder names a bound variable, in which case it is joined with
  // str(). Plain-number exponents become floats.
  const Row rows[] = {
      {"nothing", "", ""},
      {"an assignment and its print", "x = 2 m", "x = Q_(2.0, \"m\")\nprint(f\"x: {x}\")\n"},
      {"an expression", "3 * y", "print((Q_(3.0, \"\") * y))\n"},
      {"an uncertainty", "5 ± 0.1 m", "print(Q_(5.0, \"m\", uncertainty=0.1))\n"},
      {"an uncertainty in a unit of its own", "5 m ± 10 cm", "print(Q_(5.0, \"m\", uncertainty=0.1))\n"},
      {"a Bool asserted", "b = 1 < 2\nassert(b)",
       "b = (Q_(1.0, \"\") < Q_(2.0, \"\"))\nprint(f\"b: {b}\")\nif not (b): raise AssertionError(\"assertion "
       "failed\")\n"},
      {"a condition with a message", "assert(a > b, \"too small\")",
       "if not ((a > b)): raise AssertionError(\"too small\")\n"},
      {"two values asserted close", "assert(a, b)",
       "if not (a).approx_eq(b, 1e-9, 1e-12): raise AssertionError(\"assert failed: {} != {}\".format(a, b))\n"},
      {"two values asserted equal", "exact_assert(a, b)",
       "if not (a).exact_eq(b): raise AssertionError(\"exact_assert failed: {} != {}\".format(a, b))\n"},
      {"a string with an equals sign", "s = \"U = R * I\"", "s = KorEquation(\"U = R * I\")\nprint(f\"s: {s}\")\n"},
      {"a string with a placeholder", "v = 1\ns = \"v = {v}\"",
       "v = Q_(1.0, \"\")\nprint(f\"v: {v}\")\ns = (\"v = \" + str(v))\nprint(f\"s: {s}\")\n"},
      {"a placeholder of an unbound name", "s = \"v = {v}\"", "s = KorEquation(\"v = v\")\nprint(f\"s: {s}\")\n"},
      {"strings", "v = 1\n\"plain\"\n\"{v}\"\n\"\"",
       "v = Q_(1.0, \"\")\nprint(f\"v: {v}\")\nprint(\"plain\")\nprint(str(v))\nprint(\"\")\n"},
      {"a function", "f(x, y) = x * y",
       "@kor_function(name=\"f\", params=[\"x\", \"y\"])\ndef f(x, y):\n    return (x * y)\n"},
      {"a while loop in a function",
       "f(n) =\n  while n > 0 {\n    n = n - 1\n  }\n  n",
       "@kor_function(name=\"f\", params=[\"n\"])\ndef f(n):\n    while (n > Q_(0.0, \"\")):\n        n = (n - "
       "Q_(1.0, \"\"))\n    return n\n"},
      {"an empty loop", "while x {}", "while x:\n    pass\n"},
      {"imports", "use * from calc\nuse f from \"a/b\"\nimport m as k\nimport m\nuse f, g as h from m",
       "# Builtin module 'calc' imported\nfrom korvane.a.b import f\nimport korvane.m as k\nfrom korvane.m import "
       "*\nfrom korvane.m import f, g as h\n"},
      {"an export, after the table it fills", "export x as y", "__all_exports__ = {}\n__all_exports__[\"y\"] = x\n"},
      {"powers", "x ^ 2\nx ^ n\nx ^ 2 m", "print((x ** 2.0))\nprint((x ** n))\nprint((x ** Q_(2.0, \"m\")))\n"},
      {"a conversion", "x => km/h", "print(x.to(\"km/h\"))\n"},
      {"logic and comparisons", "a and b or not c\na != b",
       "print(((a and b) or (not c)))\nprint((a != b))\n"},
      {"a for-expression", "for i in v { i * 2 }", "print([(i * Q_(2.0, \"\")) for i in v])\n"},
      {"keyword arguments", "solve(e, x, tol = 1)", "print(solve(e, x, tol=Q_(1.0, \"\")))\n"},
      {"a conditional is Python's own", "if_then_else(c, 1, 2)", "print((Q_(1.0, \"\") if c else Q_(2.0, \"\")))\n"},
  };
  check(std::begin(rows), std::end(rows));
}

TEST(PythonGenerator, WritesValidPythonWhereTheScriptsFormsWouldNot) {
  // Top-level returns and guards produce nothing. Python keywords and names the file itself uses,
  // such as str and Q_, get a trailing underscore, while solve stays. Greek letters are spelled
  // out, yet the kor_function decorator keeps the script's name. A body ending in an assignment
  // returns that variable, and a body with only comments gets pass. A format code is written as a
  // quoted string unless it names a bound variable, as base does.
  const Row rows[] = {
      {"top-level returns and guards are skipped", "return 5\nif a then return 1", ""},
      {"a keyword as a variable", "lambda = 3", "lambda_ = Q_(3.0, \"\")\nprint(f\"lambda: {lambda_}\")\n"},
      {"a Greek variable", "Δx = 2\nΔx", "deltax = Q_(2.0, \"\")\nprint(f\"Δx: {deltax}\")\nprint(deltax)\n"},
      {"λ becomes lambda_ everywhere", "λ(x) = x\nλ(2)",
       "@kor_function(name=\"λ\", params=[\"x\"])\ndef lambda_(x):\n    return x\nprint(lambda_(Q_(2.0, \"\")))\n"},
      {"a Greek parameter", "g(Δx) = Δx * 2",
       "@kor_function(name=\"g\", params=[\"Δx\"])\ndef g(deltax):\n    return (deltax * Q_(2.0, \"\"))\n"},
      {"names of the file get a trailing _", "str = 1\nQ_ = 2\nsolve(e)",
       "str_ = Q_(1.0, \"\")\nprint(f\"str: {str_}\")\nQ__ = Q_(2.0, \"\")\nprint(f\"Q_: {Q__}\")\nprint(solve(e))\n"},
      {"a built-in no runtime has is refused", "a ≈ b", "error: built-in 'op_≈' is not supported for Python"},
      {"an escape in a string", "\"e\u0301\"", "print(\"e\\u0301\")\n"},
      {"a raw block cannot end its own quotes", "```a \"\"\" b\\```",
       "print(\"\"\"a \\\"\\\"\\\" b\\\\\"\"\")\n"},
      {"a function ending in an assignment returns it", "f(x) =\n  z = x * 2",
       "@kor_function(name=\"f\", params=[\"x\"])\ndef f(x):\n    z = (x * Q_(2.0, \"\"))\n    return z\n"},
      {"a body of comments gets pass", "f(x) =\n  use * from calc",
       "@kor_function(name=\"f\", params=[\"x\"])\ndef f(x):\n    # Builtin module 'calc' imported\n    pass\n"},
      {"a format code is text", "x : .2f\nformat(x, frac)\nbase = 2\nx : base\nformat(x)",
       "print(format(x, \".2f\"))\nprint(format(x, \"frac\"))\nbase = Q_(2.0, \"\")\nprint(f\"base: "
       "{base}\")\nprint(format(x, base))\nprint(format(x))\n"},
  };
  check(std::begin(rows), std::end(rows));
}

TEST(PythonGenerator, TestsAValueOfAKindTheRunTellsByTheKindItHolds) {
  // The helper is written once, ahead of the code, when some condition's kind cannot be told from
  // the code. A bool is used as it is, a string is true only for "1", "true" or "True", a number
  // must exceed 1e-15 in magnitude, and anything else must be a true Quantity.
  const std::string helper =
      "def kvn_truth(value):\n    if isinstance(value, bool):\n        return value\n    if isinstance(value, str):\n"
      "        return value in (\"1\", \"true\", \"True\")\n    if isinstance(value, (int, float)):\n"
      "        return abs(value) > 1e-15\n    return isinstance(value, Quantity) and bool(value)\n\n";
  // A parameter, a call's result, and a name that a loop gives another kind all need the helper.
  // Kinds the code shows are tested in place: comparisons and sqrt as they are, a string by the
  // same membership test the helper uses, and a name assigned a number by plain truth. Script
  // names the helper uses are renamed even when it is not written.
  const Row rows[] = {
      {"a parameter", "f(s) = s ? 1 : 2",
       helper + "@kor_function(name=\"f\", params=[\"s\"])\ndef f(s):\n    return (Q_(1.0, \"\") if kvn_truth(s) else "
                "Q_(2.0, \"\"))\n"},
      {"a call's result, in a guard", "g(x) = x\nh(x) =\n  if g(x) then return 1\n  x",
       helper + "@kor_function(name=\"g\", params=[\"x\"])\ndef g(x):\n    return x\n@kor_function(name=\"h\", "
                "params=[\"x\"])\ndef h(x):\n    if kvn_truth(g(x)): return Q_(1.0, \"\")\n    return x\n"},
      {"a name assigned a call's result", "g(x) = x\nr = g(1)\nwhile r {}",
       helper + "@kor_function(name=\"g\", params=[\"x\"])\ndef g(x):\n    return x\nr = g(Q_(1.0, \"\"))\nprint(f\"r: "
                "{r}\")\nwhile kvn_truth(r):\n    pass\n"},
      {"a name a loop gives another kind", "s = 1\nwhile s {\n  s = \"0\"\n}",
       helper + "s = Q_(1.0, \"\")\nprint(f\"s: {s}\")\nwhile kvn_truth(s):\n    s = \"0\"\n"},
      {"kinds the code shows need no helper", "x = 1\nt = \"1\"\nwhile x > 0 and sqrt(x) {}\nwhile t {}\nwhile x {}",
       "x = Q_(1.0, \"\")\nprint(f\"x: {x}\")\nt = \"1\"\nprint(f\"t: {t}\")\nwhile ((x > Q_(0.0, \"\")) and (x).sqrt()):\n"
       "    pass\nwhile ((t) in (\"1\", \"true\", \"True\")):\n    pass\nwhile x:\n    pass\n"},
      {"a script name the helper uses is renamed", "isinstance = 1\nkvn_truth = 2",
       "isinstance_ = Q_(1.0, \"\")\nprint(f\"isinstance: {isinstance_}\")\nkvn_truth_ = Q_(2.0, \"\")\nprint(f\"kvn_truth: "
       "{kvn_truth_}\")\n"},
  };
  check(std::begin(rows), std::end(rows));
}

TEST(PythonGenerator, WritesChainsOfOneLevelWithoutNesting) {
  // Terms of one precedence level are written as one flat, left-to-right chain inside a single
  // pair of parentheses. A grouping on the right keeps its own parentheses, because a - (a - a)
  // differs from a - a - a. Terms of a higher level are parenthesized inside the chain.
  const Row rows[] = {
      {"differences", "a = 1\na - a - a", "a = Q_(1.0, \"\")\nprint(f\"a: {a}\")\nprint((a - a - a))\n"},
      {"sums and differences", "a = 1\na + a - a + a",
       "a = Q_(1.0, \"\")\nprint(f\"a: {a}\")\nprint((a + a - a + a))\n"},
      {"quotients and products", "a = 1\na / a * a / a",
       "a = Q_(1.0, \"\")\nprint(f\"a: {a}\")\nprint((a / a * a / a))\n"},
      {"a grouping on the right stays", "a = 1\na - (a - a) - a",
       "a = Q_(1.0, \"\")\nprint(f\"a: {a}\")\nprint((a - (a - a) - a))\n"},
      {"levels apart", "a = 1\na - a * a - a / a",
       "a = Q_(1.0, \"\")\nprint(f\"a: {a}\")\nprint((a - (a * a) - (a / a)))\n"},
      {"two terms as before", "a = 1\na - a", "a = Q_(1.0, \"\")\nprint(f\"a: {a}\")\nprint((a - a))\n"},
  };
  check(std::begin(rows), std::end(rows));
}

TEST(PythonGenerator, SanitizeIdentifierReplacesEachCharacterOfTheTable) {
  struct NameRow {
    const char* name;
    const char* sanitized;
  };
  // Each table character becomes its spelled-out name: ≈ becomes _approx and σ becomes _sigma with
  // a leading underscore. λ becomes plain "lambda" here; the trailing underscore seen earlier
  // comes from the generator, not from this function. Letters outside the table, such as α and é,
  // stay, and an empty name stays empty.
  const NameRow rows[] = {
      {"a\u2248b", "a_approxb"}, {"x\u00b1", "x_pm"},       {"\u03c3x", "_sigmax"},
      {"\u03c0", "pi"},          {"\u0394x", "deltax"},     {"\u03bc0", "micro0"},
      {"\u03bb", "lambda"},      {"\u03b8\u03b8", "thetatheta"}, {"\u03a9s", "omegas"},
      {"\u03b1\u00e9x", "\u03b1\u00e9x"},  // letters outside the table stay
      {"", ""},
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sanitize_identifier(row.name), row.sanitized);
  }
}

TEST(PythonGenerator, RefusesWhatPythonCannotSay) {
  // A single-argument assert of a value not known to be Bool, and any assertion inside a body, get
  // the standalone-statement message. The range message is the same fixed sentence checked in
  // helpers_test. Two names that end up with the same Python spelling are refused, whether through
  // the table (Δx) or through NFKC (the ﬁ ligature). Call names that are no identifier, such as a
  // prime or a keyword, are refused as well.
  const Row rows[] = {
      {"assert of a value not known to be Bool", "c = 1\nassert(c)",
       "error: 'assert' can only be used as a standalone statement, not nested inside an expression"},
      {"an assertion in a body", "f(x) =\n  exact_assert(x, 1)",
       "error: 'exact_assert' can only be used as a standalone statement, not nested inside an expression"},
      {"a range", "r = 1 .. 2",
       "error: A range (`a .. b`) has no equivalent in the generated code: it is an interval for a builtin to sample, "
       "not a value a variable can hold. Pass it to the call that consumes it, or transpile its endpoints "
       "separately."},
      {"two uncertainties", "5 ± (0.1, 0.2) m",
       "error: An asymmetric uncertainty (+0.1, -0.2) parses but cannot be evaluated yet: nothing propagates the "
       "third moment it needs, and using only the upper half would report the measurement as symmetric. Write a "
       "single value like `+/- 0.1` if that is what you meant."},
      {"an import of all names in a function", "f(x) =\n  use * from m\n  x",
       "error: An import of all names from 'm' is not supported inside a function in Python codegen"},
      {"two names written alike", "Δx = 1\ndeltax = 2",
       "error: 'Δx' and 'deltax' would both be written as 'deltax' in Python codegen"},
      {"a name NFKC reads as another", "ﬁx = 1\nfix = 2",
       "error: 'ﬁx' and 'fix' would both be written as 'fix' in Python codegen"},
      {"a call name that is no identifier", "f'(2)", "error: 'f'' cannot be written as a Python identifier"},
      {"a keyword called", "lambda(2)", "error: 'lambda' cannot be written as a Python identifier"},
  };
  check(std::begin(rows), std::end(rows));
}

}  // namespace
}  // namespace korvane::script::codegen
