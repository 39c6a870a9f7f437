// The statement builder: imports and exports, assignments, function definitions with
// their parameters, bodies and lines, decorators with the lowering of @range,
// documentation lines, raw blocks, returns, guards and while loops.
#include <gtest/gtest.h>

#include "ast_dump.hpp"

namespace korvane::script {
namespace {

using testing::check_dumps;
using testing::DumpRow;

// Each dump starts with the statement's line, then an s-expression. "import m" and "use * from m"
// give the same dump. An export without an alias exports under its own name, and a quoted alias
// loses its quotes.
TEST(StatementBuilder, BuildsImportsAndExports) {
  const DumpRow rows[] = {
      {"import m", "1:(import \"m\" *)"},
      {"import \"lib/m\" as k", "1:(import \"lib/m\" as k)"},
      {"import m as k", "1:(import \"m\" as k)"},
      {"use * from m", "1:(import \"m\" *)"},
      {"use a, b as c from m", "1:(import \"m\" {a, b as c})"},
      {"use a from \"lib/m\"", "1:(import \"lib/m\" {a})"},
      {"export f", "1:(export f as f)"},
      {"export f as g", "1:(export f as g)"},
      {"export f as \"g\"", "1:(export f as g)"},
  };
  check_dumps(rows);
}

TEST(StatementBuilder, BuildsFunctionDefinitionsWithTheirLines) {
  const DumpRow rows[] = {
      {"f(x: m/s, y) = x", "1:(fn f (x:\"m/s\" y) 1:x)"},
      {"fn g() = 1", "1:(fn g () 1:1)"},
      {"f(x : km / h ) = x", "1:(fn f (x:\"km / h\") 1:x)"},
      {"\n\n\nf(x) =\n  a = 1\n  b = 2\n  a + b", "4:(fn f (x) 5:(= a 1) 6:(= b 2) 7:(+ a b))"},
      {"f(x) =\n  if x > 0 then return 1\n  return 2", "1:(fn f (x) 2:(guard (op_> x 0) 1) 3:(return 2))"},
      // Statement words are whole words: fnord defines fnord.
      {"fnord(x) = 1", "1:(fn fnord (x) 1:1)"},
  };
  check_dumps(rows);
}

// @range(x, lo, hi) is lowered into two @requires checks, x >= lo and x <= hi, with fixed
// messages. A wrong argument count reports the count it got, 0 for a bare @range. The @stable and
// @experimental conflict is found across blank lines and indentation.
TEST(StatementBuilder, BuildsDecoratorsAndLowersRange) {
  const DumpRow rows[] = {
      {"@range(x, 0, 10)\nf(x) = x",
       "1:(fn f (x) (@requires (op_>= x 0) \"x must be >= the @range lower bound\") (@requires (op_<= x 10) \"x "
       "must be <= the @range upper bound\") 2:x)"},
      {"@range(x, 0)\nf(x) = x", "error: @range expects 3 arguments (variable, min, max), got 2"},
      {"@range(x, 0, 1, 2)\nf(x) = x", "error: @range expects 3 arguments (variable, min, max), got 4"},
      {"@range\nf(x) = x", "error: @range expects 3 arguments (variable, min, max), got 0"},
      {"@range(2*x, 0, 1)\nf(x) = x", "error: @range's first argument must be a bare parameter name"},
      {"@stable\n@requires(x > 0, \"x must be positive\")\nf(x) = x",
       "1:(fn f (x) (@stable) (@requires (op_> x 0) \"x must be positive\") 3:x)"},
      {"@precision(3)\nx = 1.5", "1:(= x 1.5 (@precision 3))"},
      {"@stable\n\n  @experimental\n\nf(x) = x", "error: A function cannot be both @stable and @experimental"},
  };
  check_dumps(rows);
}

// Consecutive /// lines are joined with \n, and "///   two words" keeps two of its spaces. A doc
// line before a decorator still reaches the function, while one before an assignment is dropped.
TEST(StatementBuilder, TakesDocumentationLines) {
  const DumpRow rows[] = {
      {"/// Adds\n///\n///   two words\nf(x) = x", "1:(fn f (x) (doc \"Adds\\n\\n  two words\") 4:x)"},
      {"//////  twice\nf(x) = x", "1:(fn f (x) (doc \" twice\") 2:x)"},
      {"/// doc\n@stable\nf(x) = x", "1:(fn f (x) (@stable) (doc \"doc\") 3:x)"},
      {"/// doc\nx = 1", "1:(= x 1)"},
  };
  check_dumps(rows);
}

TEST(StatementBuilder, BuildsTheOtherStatements) {
  const DumpRow rows[] = {
      {"```raw text```", "1:(id \"```raw text```\")"},
      {"```two\nlines```\nx", "1:(id \"```two\\nlines```\"); 3:x"},
      {"while k < 3 { k = k + 1 }", "1:(while (op_< k 3) 1:(= k (+ k 1)))"},
      {"while k < 3 {\n  k = k + 1\n  j = k\n}", "1:(while (op_< k 3) 2:(= k (+ k 1)) 3:(= j k))"},
      {"return x", "1:(return x)"},
      {"if x > 0 then return 1", "1:(guard (op_> x 0) 1)"},
      {"x =\n  5", "1:(= x 5)"},
  };
  check_dumps(rows);
}

}  // namespace
}  // namespace korvane::script
