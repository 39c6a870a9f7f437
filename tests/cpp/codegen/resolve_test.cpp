// Names resolved where they are used: a read is written only where every path that
// reaches it binds the name (a body's names from outside it at every call), and a later
// definition of a function name is written under a fresh name, each call and read under
// the name of the definition in force where it runs.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "codegen_support.hpp"

namespace korvane::script::codegen {
namespace {

using testing::python_body;
using testing::transpiled;

// One case of a table test: the label SCOPED_TRACE shows when a check in the loop fails, the
// script source, and the expected text the check compares with.
struct Row {
  const char* name;
  const char* source;
  const char* outcome;  // "ok", or the refusal
};

// Builds the refusal for a read that no binding reaches, without the "error: " prefix that
// outcome() strips; word names the target so the same wording can be checked for JavaScript and
// TypeScript. For example, unbound("k") gives "'k' is read where nothing binds it (the script
// reads it as its own text), which Python codegen cannot write".
std::string unbound(std::string_view name, std::string_view word = "Python") {
  return fmt::format("'{}' is read where nothing binds it (the script reads it as its own text), which {} codegen "
                     "cannot write",
                     name, word);
}

// Reduces a transpile to what the tables compare: the refusal when the target refuses the script,
// otherwise "ok", so rows that succeed need not spell out generated code.
std::string outcome(std::string_view source, const TranspileTarget& target) {
  const std::string text = transpiled(source, target);
  // "error: " is seven characters, so substr(7) leaves only the message; any output without that
  // prefix counts as success whatever it contains.
  return text.starts_with("error: ") ? text.substr(7) : "ok";
}

// Checks Python's decisions over a table of scripts, then spot-checks two rows on JavaScript and
// TypeScript. The rows expect a read after a while loop to be refused even when i < 1 lets the
// body run once. A body's outside name is accepted only when every call that can run it comes
// after the binding, including calls through another function, a placeholder, a parameter or a
// cycle. A caller binding the name itself, by assignment, parameter, where or for, gets a
// different message.
TEST(NameResolution, WritesAReadOnlyWhereEveryPathBindsIt) {
  // Shared by every row whose refused read is 'v', not only the rows where the read follows a
  // loop.
  const std::string after_the_loop = unbound("v");
  const std::string refused_k = unbound("k");
  // For rows where 'g' binds 'k' itself, by assignment or a where, before calling 'f', which reads
  // the top-level 'k'.
  const std::string mismatch =
      "Function 'f' reads 'k' as bound where it is called, and 'g' calls it with a 'k' of its own: Python codegen "
      "cannot write what the script reads";
  // outcome is a std::string here, unlike Row's const char*, so that rows can own the messages
  // built at run time by unbound().
  const struct {
    const char* name;
    const char* source;
    std::string outcome;
  } rows[] = {
      {"after a loop that may run no pass", "i = 0\nwhile i < 0 {\n  v = 1\n  i = i + 1\n}\nt = v", after_the_loop},
      {"after a loop that runs", "i = 0\nwhile i < 1 {\n  v = 1\n  i = i + 1\n}\nt = v", after_the_loop},
      {"bound later in the text", "t = v\nv = 1", after_the_loop},
      {"in a loop body before its binding", "i = 0\nwhile i < 2 {\n  t = v\n  v = 1\n  i = i + 1\n}", after_the_loop},
      {"in a loop condition", "i = 0\nwhile v < 2 {\n  v = 3\n  i = i + 1\n}", after_the_loop},
      {"in a loop body after its binding", "i = 0\nwhile i < 2 {\n  v = i\n  t = v\n  i = i + 1\n}", "ok"},
      {"bound before the loop and in it", "v = 0\ni = 0\nwhile i < 2 {\n  v = i\n  i = i + 1\n}\nt = v", "ok"},
      {"a loop-local read after the loop in a body",
       "f(x) =\n  i = 0\n  while i < x {\n    v = i\n    i = i + 1\n  }\n  v\nr = f(2)", after_the_loop},
      {"a body's read before its own binding", "v = 1\nf(x) =\n  y = v\n  v = 2\n  y + v\nr = f(1)", after_the_loop},
      {"parameters and earlier bindings", "f(x) =\n  y = x * 2\n  y + x\nr = f(1)", "ok"},
      {"a top-level name bound after a call", "f(x) = k\nr = f(1)\nk = 2\ns = f(1)", refused_k},
      {"a top-level name bound before every call", "k = 2\nf(x) = x * k\nr = f(1)\ns = f(2)", "ok"},
      {"a top-level name bound in the loop before the call",
       "f(x) = x * k\nn = 0\nwhile n < 1 {\n  k = 2\n  r = f(n)\n  n = n + 1\n}", "ok"},
      {"a top-level name bound in a loop before a call after it",
       "f(x) = x * k\nn = 0\nwhile n < 1 {\n  k = 2\n  n = n + 1\n}\nr = f(n)", refused_k},
      {"a top-level name bound after a call through another function", "f(x) = k\ng(x) = f(x)\nr = g(1)\nk = 2",
       refused_k},
      {"a top-level name bound before a call through another function",
       "f(x) = x * k\ng(x) = f(x) + 1\nk = 2\nr = g(1)", "ok"},
      {"a top-level name bound after a call from a placeholder", "f(x) = k\ns = \"{f(1)}\"\nk = 2", refused_k},
      {"a function never called", "f(x) = x * k\nk = 1", "ok"},
      {"a caller's own binding", "k = 1\nf(x) = x * k\ng(x) =\n  k = 5\n  f(x)\nr = g(1)", mismatch},
      {"a caller's own parameter", "k = 1\nf(x) = x * k\ng(k) = f(k)\nr = g(2)",
       "Function 'f' reads 'k' as bound where it is called, and 'g' calls it with a 'k' of its own: Python codegen "
       "cannot write what the script reads"},
      {"an enclosing body's name bound before the call", "f(x) =\n  g(y) = y * k\n  k = 3\n  g(x)\nr = f(2)", "ok"},
      {"an enclosing body's name bound after the call", "f(x) =\n  g(y) = k\n  a = g(x)\n  k = 3\n  a\nr = f(2)",
       refused_k},
      {"an enclosing body's parameter", "f(k) =\n  g(y) = y * k\n  g(2)\nr = f(3)", "ok"},
      {"a call after a loop whose body bound the name for an earlier call",
       "f(x) = x * k\nn = 0\nwhile n < 1 {\n  k = 2\n  r = f(n)\n  n = n + 1\n}\ns = f(1)", refused_k},
      {"a call in a loop after a call before it", "k = 1\nf(x) = x * k\nr = f(1)\nn = 0\nwhile n < 1 {\n  s = f(n)\n  n = n + 1\n}",
       "ok"},
      {"a chain of bodies reading names bound before the call",
       "k0 = 1\nf0(x) = x + k0\nk1 = 2\nf1(x) = f0(x) + k1\nk2 = 3\nf2(x) = f1(x) + k2\nr = f2(1)", "ok"},
      {"a chain of bodies, the first name bound after the call",
       "f0(x) = x + k0\nk1 = 2\nf1(x) = f0(x) + k1\nr = 1 < 0 ? f1(1) : 0\nk0 = 1", unbound("k0")},
      {"a chain of bodies, the first name bound after a second call",
       "f0(x) = x + k0\nk1 = 2\nf1(x) = f0(x) + k1\nk0 = 1\nr = f1(1)\ns = f0(1)", "ok"},
      {"a mutual recursion reading a name bound after the call",
       "f(x) = x < 1 ? k : g(x - 1)\ng(x) = f(x)\nr = g(0 - 1)\nk = 2", refused_k},
      {"a function read as a value in a body before its definition", "g(x) = later\nr = g(1)\nlater(y) = y", unbound("later")},
      {"a for-variable of a body's name", "k = 1\nf(x) = x * k\nv = for k in [2, 3] { f(1) }",
       "Function 'f' reads 'k' as bound where it is called, and the top level calls it with a 'k' of its own: Python "
       "codegen cannot write what the script reads"},
      {"a where name of a body's name, in a body", "k = 1\nf(x) = x * k\ng(x) = f(x) + 0 where k = 5\nr = g(1)", mismatch},
      {"a where name no body reads", "k = 1\nf(x) = x * 2\nr = f(k) + 0 where k = 5", "ok"},
      {"a where name read two calls deep", "n = 1\nh(x) = x + n\nc1(x) = h(x)\nc2(x) = c1(x) * 2\nw = c2(1) where n = 2",
       "Function 'h' reads 'n' as bound where it is called, and the top level calls it with a 'n' of its own: Python "
       "codegen cannot write what the script reads"},
      {"a where name around a call that reaches no reader of it",
       "n = 1\nh(x) = x + n\nc1(x) = h(x)\nz(x) = x * 2\nw = z(1) where n = 2\nv = c1(1)", "ok"},
      {"a where name around a call reaching no reader, then around one reaching it",
       "n = 1\nh(x) = x + n\nc1(x) = h(x)\nc2(x) = c1(x)\nz(x) = x * 2\nv = z(1) where n = 2\nw = c2(1) where n = 3",
       "Function 'h' reads 'n' as bound where it is called, and the top level calls it with a 'n' of its own: Python "
       "codegen cannot write what the script reads"},
      {"a where name read by a body no call around it reaches",
       "m = 1\nr(x) = x + m\nc0(x) = x\nc1(x) = c0(x) * 2\nc2(x) = c1(x) * 2\nv = c1(1) where m = 2\n"
       "w = c2(1) where m = 3\nt = r(1)",
       "ok"},
      {"a for-variable read by a body called in a cycle",
       "k = 1\nf(x) = x < 1 ? k : g(x - 1)\ng(x) = f(x)\nv = for k in [2, 3] { g(1) }",
       "Function 'f' reads 'k' as bound where it is called, and the top level calls it with a 'k' of its own: Python "
       "codegen cannot write what the script reads"},
      {"a name read by a function defined twice, bound by its caller",
       "k = 1\ng(x) = x * k\ng(x) = x + k\nh(x) =\n  k = 2\n  g(x)\nr = h(1)",
       "Function 'g' reads 'k' as bound where it is called, and 'h' calls it with a 'k' of its own: Python codegen "
       "cannot write what the script reads"},
      {"a name bound before the calls of a function defined twice, through a body",
       "g(x) = x * k\ng(x) = x + k\nh(x) = g(x)\nk = 2\nr = h(1)", "ok"},
      {"a name bound after the calls of a function defined twice, through a body",
       "g(x) = x * k\ng(x) = x + k\nh(x) = g(x)\nr = 1 < 0 ? h(1) : 0\nk = 2", refused_k},
      {"a for-variable read by a body run through a parameter",
       "k = 1\nf(x) = x * k\nh(fn, x) = fn(x)\nv = for k in [2, 3] { h(f, 1) }",
       "Function 'f' reads 'k' as bound where it is called, and the top level calls it with a 'k' of its own: Python "
       "codegen cannot write what the script reads"},
      {"a parameter of the name around a call through a parameter", "k = 1\nf(x) = x * k\nh(fn, k) = fn(1)\nr = h(f, 9)",
       "Function 'f' reads 'k' as bound where it is called, and 'h' calls it with a 'k' of its own: Python codegen "
       "cannot write what the script reads"},
      {"a where name around a placeholder's call through a parameter",
       "k = 1\nf(x) = x * k\nh(fn, x) = fn(x)\nt = \"{h(f, 1)}\" where k = 5",
       "Function 'f' reads 'k' as bound where it is called, and the top level calls it with a 'k' of its own: Python "
       "codegen cannot write what the script reads"},
      {"a nested function reading its body's name, returned", "h(fn, x) = fn(x)\nmk(k) =\n  f(x) = x * k\n  f\n"
       "r = h(mk(5), 1)",
       "Function 'f' reads 'k' of 'mk' around it and is read as a value, so a call may run it where another 'k' is "
       "bound: Python codegen cannot write what the script reads"},
      {"a parameter of the name in a function reaching no call of a value",
       "k = 1\nf(x) = x * k\nh(fn, x) = fn(x)\ng(k) = k * 2\nr = h(f, 1) + g(2)", "ok"},
      {"a family member read as a value", "use trapz as d from array\nt = d",
       "'d' is read where nothing binds it (the script reads it as 1 d), which Python codegen cannot write"},
      {"a vector before a unit with an offset", "x = [20, 22] degC\nx",
       "'degC' is read where nothing binds it (the script reads it as the unit of the value written before it), which "
       "Python codegen cannot write"},
      {"a function's value before a unit", "f(v) = (v) degC\nr = f(20)",
       "'degC' is read where nothing binds it (the script reads it as the unit of the value written before it), which "
       "Python codegen cannot write"},
      {"a module name of Python", "t = __file__", unbound("__file__")},
      {"a module name read at the top level, bound as a parameter", "f(__builtins__) = __builtins__\nt = __builtins__",
       unbound("__builtins__")},
  };
  // Each row runs against Python only. Rows such as "a function never called" expect "ok" although
  // the body's 'k' is bound only after the definition: in these rows what decides is where calls
  // run, not where the function is defined.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(row.source, Python{}), row.outcome);
  }
  // JavaScript and TypeScript read names as Python does.
  const std::pair<TranspileTarget, const char*> targets[] = {{JavaScript{}, "JavaScript"}, {TypeScript{}, "TypeScript"}};
  // The two sources are the table's first row and its "a top-level name bound after a call" row;
  // only the target's name in the message changes, so the expected text comes from unbound() with
  // that word.
  for (const auto& [target, word] : targets) {
    SCOPED_TRACE(word);
    EXPECT_EQ(outcome("i = 0\nwhile i < 0 {\n  v = 1\n  i = i + 1\n}\nt = v", target), unbound("v", word));
    EXPECT_EQ(outcome("f(x) = k\nr = f(1)\nk = 2\ns = f(1)", target), unbound("k", word));
  }
}

// A script may bind names that Python binds in every module; the expected module writes each under
// the same name with a trailing underscore, while the printed label keeps the script's name.
TEST(NameResolution, RenamesPythonsModuleNames) {
  const char* const names[] = {"__file__",   "__name__",   "__builtins__", "__doc__",         "__spec__",
                               "__loader__", "__package__", "__cached__",  "__annotations__"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // In the format string {{ and }} are literal braces, so for __doc__ the expected print line is
    // print(f"__doc__: {__doc___}"): the label is the script's name and the value is the renamed
    // variable. The numbers 2 and 3 are written as Q_(2.0, "") and Q_(3.0, "").
    EXPECT_EQ(python_body(fmt::format("{0} = 2\nt = {0} * 3", name)),
              fmt::format("{0}_ = Q_(2.0, \"\")\nprint(f\"{0}: {{{0}_}}\")\nt = ({0}_ * Q_(3.0, \"\"))\n"
                          "print(f\"t: {{t}}\")\n",
                          name));
  }
}

// The lines of the Python module that define or call functions.
std::string function_lines(std::string_view source) {
  // A refusal is returned whole, prefix included, which is why the expected refusals in the next
  // test keep "error: ".
  const std::string body = python_body(source);
  if (body.starts_with("error: ")) return body;
  std::string out;
  // A line is kept if it holds "def ", " = " or "return" anywhere. Indented body lines such as "
  // a = g(x)" and nested defs therefore survive with their indentation, while the print lines
  // after top-level assignments here contain none of these and drop out.
  for (const std::string_view line : split_lines(body)) {
    if (line.find("def ") != std::string_view::npos || line.find(" = ") != std::string_view::npos ||
        line.find("return") != std::string_view::npos) {
      // Every kept line ends with a newline, the last one included, so each expected string ends
      // in "\n".
      out += line;
      out += '\n';
    }
  }
  return out;
}

// Checks which name each definition is written under and which one each call uses. With g_2 = 1 in
// the script, three definitions of g become g, g_3 and g_4. In the row binding g_3 and defining
// g_2 twice, the definitions of g become g, g_4, g_5 and g_6. They skip g_2 and g_3 even though
// g_3 is bound only after the second definition, and the second g_2 becomes g_2_2.
TEST(NameResolution, WritesEachDefinitionOfANameUnderItsOwnName) {
  // The row "a body called where each is in force" is refused because h is called once while the
  // first g is in force and once after the second, and one def h names a single function. When
  // every call of h runs under the last definition, its body calls that one directly, as in
  // "return g_2(x)".
  const Row rows[] = {
      {"a function defined twice at the top level", "g(x) = x * 2\nr = g(2)\ng(x) = x * 3\ns = g(2)",
       "def g(x):\n    return (x * Q_(2.0, \"\"))\nr = g(Q_(2.0, \"\"))\ndef g_2(x):\n"
       "    return (x * Q_(3.0, \"\"))\ns = g_2(Q_(2.0, \"\"))\n"},
      {"three times, and a name the script uses already", "g_2 = 1\ng(x) = x\ng(x) = x * 2\ng(x) = x * 3\ns = g(2)",
       "g_2 = Q_(1.0, \"\")\ndef g(x):\n    return x\ndef g_3(x):\n    return (x * Q_(2.0, \"\"))\ndef g_4(x):\n"
       "    return (x * Q_(3.0, \"\"))\ns = g_4(Q_(2.0, \"\"))\n"},
      {"a body called only where the later one is in force", "g(x) = x * 2\ng(x) = x * 3\nh(x) = g(x)\nb = h(1)",
       "def g(x):\n    return (x * Q_(2.0, \"\"))\ndef g_2(x):\n    return (x * Q_(3.0, \"\"))\ndef h(x):\n"
       "    return g_2(x)\nb = h(Q_(1.0, \"\"))\n"},
      {"a body called where each is in force", "g(x) = x * 2\nh(x) = g(x)\na = h(1)\ng(x) = x * 3\nb = h(1)",
       "error: Function 'h' calls 'g', which names another function at another call of 'h': Python codegen cannot "
       "write the call as the script makes it"},
      {"through a second body", "g(x) = x * 2\nh(x) = g(x)\nk(x) = h(x)\na = k(1)\ng(x) = x * 3\nb = k(1)",
       "error: Function 'h' calls 'g', which names another function at another call of 'h': Python codegen cannot "
       "write the call as the script makes it"},
      {"a family member imported under the name after a call",
       "d(x) = x\nr = d(3)\nuse trapz as d from array\ns = d([1, 2], [0, 1])",
       "def d(x):\n    return x\nr = d(Q_(3.0, \"\"))\n"
       "s = trapz(vector(Q_(1.0, \"\"), Q_(2.0, \"\")), vector(Q_(0.0, \"\"), Q_(1.0, \"\")))\n"},
      {"calls in texts", "g(x) = x * 2\ns = \"{g(2)}\"\ng(x) = x * 3\nt = \"{g(1)}\"",
       "def g(x):\n    return (x * Q_(2.0, \"\"))\ns = str(g(Q_(2.0, \"\")))\ndef g_2(x):\n"
       "    return (x * Q_(3.0, \"\"))\nt = str(g_2(Q_(1.0, \"\")))\n"},
      {"a recursive definition redefined", "g(n) = n < 1 ? 0 : g(n - 1)\na = g(2)\ng(n) = n * 3\nb = g(1)",
       "def g(n):\n    return (Q_(0.0, \"\") if (n < Q_(1.0, \"\")) else g((n - Q_(1.0, \"\"))))\n"
       "a = g(Q_(2.0, \"\"))\ndef g_2(n):\n    return (n * Q_(3.0, \"\"))\nb = g_2(Q_(1.0, \"\"))\n"},
      {"a nested function named like a top-level one, after a call",
       "g(y) = y * 3\nf(x) =\n  a = g(x)\n  g(y) = y * 2\n  a + g(x)\nr = f(1)",
       "def g(y):\n    return (y * Q_(3.0, \"\"))\ndef f(x):\n    a = g(x)\n    def g_2(y):\n"
       "        return (y * Q_(2.0, \"\"))\n    return (a + g_2(x))\nr = f(Q_(1.0, \"\"))\n"},
      {"a nested function named like a parameter",
       "f(g, x) =\n  a = g * x\n  g(y) = y * 2\n  a + g(x)\nr = f(2, 3)",
       // After the definition the call of `g` is the function's, which gives a Quantity:
       // the sum is a plain one.
       "def f(g, x):\n    a = (g * x)\n    def g_2(y):\n        return (y * Q_(2.0, \"\"))\n"
       "    return (a + g_2(x))\nr = f(Q_(2.0, \"\"), Q_(3.0, \"\"))\n"},
      {"a nested function unique in the program keeps its name", "f(x) =\n  g(y) = y * 2\n  g(x)\nr = f(1)",
       "def f(x):\n    def g(y):\n        return (y * Q_(2.0, \"\"))\n    return g(x)\nr = f(Q_(1.0, \"\"))\n"},
      {"fresh names past names the script uses, for two names",
       "g(x) = x\ng(x) = x * 2\ng_3 = 1\ng(x) = x * 3\ng_2(x) = x\ng(x) = x * 4\ng_2(x) = x * 5\ns = g(2) + g_2(1)",
       "def g(x):\n    return x\ndef g_4(x):\n    return (x * Q_(2.0, \"\"))\ng_3 = Q_(1.0, \"\")\ndef g_5(x):\n"
       "    return (x * Q_(3.0, \"\"))\ndef g_2(x):\n    return x\ndef g_6(x):\n    return (x * Q_(4.0, \"\"))\n"
       "def g_2_2(x):\n    return (x * Q_(5.0, \"\"))\ns = (g_6(Q_(2.0, \"\")) + g_2_2(Q_(1.0, \"\")))\n"},
      {"a function defined three times, called from bodies where two are in force",
       "g(x) = x\nh(x) = g(x) + 1\ng(x) = x * 2\na = h(1)\ng(x) = x * 3\nb = h(1)",
       "error: Function 'h' calls 'g', which names another function at another call of 'h': Python codegen cannot "
       "write the call as the script makes it"},
      {"a function defined three times, its bodies called where the last is in force",
       "g(x) = x\ng(x) = x * 2\ng(x) = x * 3\nh(x) = g(x) + 1\nk(x) = h(x)\na = k(1)\nb = h(2)",
       "def g(x):\n    return x\ndef g_2(x):\n    return (x * Q_(2.0, \"\"))\ndef g_3(x):\n"
       "    return (x * Q_(3.0, \"\"))\ndef h(x):\n    return (g_3(x) + Q_(1.0, \"\"))\ndef k(x):\n"
       "    return h(x)\na = k(Q_(1.0, \"\"))\nb = h(Q_(2.0, \"\"))\n"},
      {"a nested function called from a nested one after it is redefined",
       "g(y) = y * 3\nf(x) =\n  h(z) = g(z)\n  a = h(x)\n  g(y) = y * 2\n  a + h(x)\nr = f(1)",
       "error: Function 'h' calls 'g', which names another function at another call of 'h': Python codegen cannot "
       "write the call as the script makes it"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(function_lines(row.source), row.outcome);
  }
}

// Every target writes the later definitions under their fresh names; Rust, Java and
// JavaScript compile a file of two functions of one name nowhere.
TEST(NameResolution, EveryTargetWritesTheFreshName) {
  // Two definitions of g with a call after each. The rows below expect the second under a fresh
  // name in every target: Python and Rust write g_2, while Java, JavaScript and TypeScript write
  // g2.
  const char* const source = "g(x) = x * 2\nr = g(2)\ng(x) = x * 3\ns = g(2)";
  // definition and call are substrings searched for in the whole output, not exact lines. For Rust
  // and Java only the start of the call, "g_2(" or "g2(", is checked.
  const struct {
    TranspileTarget target;
    const char* definition;
    const char* call;
  } rows[] = {
      {Python{}, "def g_2(x):", "s = g_2(Q_(2.0, \"\"))"},
      {Rust{}, "fn g_2(x: Quantity) -> Quantity", "g_2("},
      {Java{}, "static Quantity g2(Quantity x)", "g2("},
      {JavaScript{}, "function g2(x)", "g2(Quantity.of(2"},
      {TypeScript{}, "function g2(x: Quantity): Quantity", "g2(Quantity.of(2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.definition);
    const std::string text = transpiled(source, row.target);
    // On failure, << text prints the whole generated file beside the failed check.
    EXPECT_NE(text.find(row.definition), std::string::npos) << text;
    EXPECT_NE(text.find(row.call), std::string::npos) << text;
  }
}

// Every target runs the name rule before it writes anything: the functions equations
// become, a `where` binding a function's name, a `use` in a loop of the top level and a
// body's text reading a global are decided alike, in the same words.
TEST(NameResolution, EveryTargetRefusesTheSameShapesInTheSameWords) {
  // Prefix shared by the equation rows: 'rate' is bound at the top level, 'cost' is an equation
  // given as a text that reads 'rate' and 'n', and one call of it by name comes before each row's
  // own code.
  const std::string cost = "rate = 0.3\ncost = \"c = rate * n\"\nr0 = cost(n = 1)\n";
  // {caller} and {word} are holes filled by put() below, not fmt fields. The row's caller fills
  // the first and the target's name the second, giving for example "and 'f' calls it with a 'rate'
  // of its own: Rust codegen cannot write what the script reads".
  const std::string equation =
      "Equation 'cost' reads 'rate' as bound where it is called, and {caller} calls it with a 'rate' of its own: "
      "{word} codegen cannot write what the script reads";
  const struct {
    const char* name;
    std::string source;
    std::string caller;  // in the equation's refusal; empty: `outcome` is the refusal
    std::string outcome;
  } rows[] = {
      {"an equation in a sweep of its constant", cost + "v = for rate in [0.3, 1.7, 2.4] { cost(n = 10) }",
       "the top level", ""},
      {"an equation under a where", cost + "r = cost(n = 10) where rate = 2.4", "the top level", ""},
      {"an equation called by a parameter's owner", cost + "f(rate) = cost(n = 10)\ns = f(2.4)", "'f'", ""},
      {"an equation called by a body assigning its constant", cost + "g(x) =\n  rate = 1.7\n  cost(n = x)\nu = g(10)",
       "'g'", ""},
      {"an equation in a text under a where", cost + "t = \"{cost(n = 2)}\" where rate = 1.7", "the top level", ""},
      {"a where binding a function a body calls", "g(x) = x + 1\nf(x) = g(x)\nd(x) = x * 100\nr = f(1) where g = d",
       "",
       "Function 'f' calls 'g' as bound where it is called, and the top level calls it with a 'g' of its own: {word} "
       "codegen cannot write what the script calls"},
      {"a use in a top-level loop before a call after it",
       "d(e, v) = 10\ni = 0\nwhile i < 1 {\n  use deriv as d from calc\n  i = i + 1\n}\nb = d(\"x^2\", \"x\")", "",
       "'d' is bound by a `use` in a while loop of the top level, which the script keeps for the rest of the run once "
       "the loop has run: {word} codegen binds it inside the loop only, and cannot write this call of 'd' as the "
       "script makes it"},
      {"a global a body's text reads, bound after the first call", "f(v) = \"{v < base}\"\nr = f(3)\nbase = 2", "",
       "The placeholder {v < base} in function 'f' reads 'base', which the top level does not bind before 'f' may "
       "first run: the generated code cannot show it as the script does"},
      {"an equation called in a text", "e = \"y = 2 * x\"\nt = \"{e(x = 3)} and {e(x = 1.7) * 2}\"", "", "ok"},
  };
  // Every row expects the same decision and the same wording from all five targets, with only the
  // target's name changing.
  const std::pair<TranspileTarget, const char*> targets[] = {{Python{}, "Python"},         {Rust{}, "Rust"},
                                                             {Java{}, "Java"},             {JavaScript{}, "JavaScript"},
                                                             {TypeScript{}, "TypeScript"}};
  // Replaces the first occurrence of hole, if any, and otherwise returns the text unchanged; text
  // is taken by value, so the caller's string is untouched. The placeholder row's outcome holds
  // "{v < base}" but no "{word}", and "ok" holds neither, so both pass through as written.
  const auto put = [](std::string text, std::string_view hole, std::string_view value) {
    if (const std::size_t at = text.find(hole); at != std::string::npos) text.replace(at, hole.size(), value);
    return text;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& [target, word] : targets) {
      SCOPED_TRACE(word);
      // With a caller, the equation template is filled twice, {caller} first and then {word};
      // otherwise only the row's own outcome needs {word}.
      const std::string expected = row.caller.empty() ? put(row.outcome, "{word}", word)
                                                      : put(put(equation, "{caller}", row.caller), "{word}", word);
      EXPECT_EQ(outcome(row.source, target), expected);
    }
  }
  // The text's calls are made positional calls of the equation's function.
  const std::string module = python_body("e = \"y = 2 * x\"\nt = \"{e(x = 3)} and {e(x = 1.7) * 2}\"");
  // The table's "ok" for the text calling e(x = 3) and e(x = 1.7) says nothing of the code. This
  // checks that the call by name is written as e(Q_(3.0, "")), with its argument by position.
  EXPECT_NE(module.find("e(Q_(3.0, \"\"))"), std::string::npos) << module;
}

}  // namespace
}  // namespace korvane::script::codegen
