// The checks over a finished program: every decorator rule and message, and the unit
// shadowing check with its scopes, positions and rewrites.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ast_dump.hpp"
#include "script/ast/shadowing.hpp"

namespace korvane::script {
namespace {

using testing::check_dumps;
using testing::DumpRow;

// Each row pairs a source with the error check_dumps must get. The @precision rows show the
// argument must be a literal positive whole number: 2 + 2, a name, 4.5, 0, -1 and inf are all
// refused. The @stable(1) row shows the argument count is checked before the @stable/@experimental
// conflict.
TEST(DecoratorCheck, RefusesMisplacedAndMalformedDecorators) {
  const DumpRow rows[] = {
      {"@range(x, 0, 1)\nx = 2",
       "error: @requires (or @range, which desugars into @requires) is only valid on a function definition, not a "
       "variable assignment"},
      {"@ensures(x > 0, \"m\")\nx = 2",
       "error: @ensures (or @range, which desugars into @requires) is only valid on a function definition, not a "
       "variable assignment"},
      {"@requires(x > 0)\nf(x) = x", "error: @requires expects 2 arguments (condition, message), got 1"},
      {"@ensures(result > 0, \"m\")\nf(result) = 1",
       "error: function 'f' cannot use @ensures because it has a parameter literally named 'result', which the "
       "postcondition needs to refer to the return value"},
      {"@ensures(result > 0)\nf(result) = 1", "error: @ensures expects 2 arguments (condition, message), got 1"},
      {"@requires(x > 0, \"m\", 3)\nf(x) = x", "error: @requires expects 2 arguments (condition, message), got 3"},
      {"@ensures\nf(x) = x", "error: @ensures expects 2 arguments (condition, message), got 0"},
      {"@precision(2 + 2)\nx = 1", "error: @precision's argument must be a positive whole number"},
      {"@precision(n)\nx = 1", "error: @precision's argument must be a positive whole number"},
      {"@precision(4.5)\nx = 1", "error: @precision's argument must be a positive whole number"},
      {"@precision(0)\nx = 1", "error: @precision's argument must be a positive whole number"},
      {"@precision(-1)\nx = 1", "error: @precision's argument must be a positive whole number"},
      {"@precision(inf)\nx = 1", "error: @precision's argument must be a positive whole number"},
      {"@precision\nx = 1", "error: @precision expects exactly 1 argument (a positive integer), got 0"},
      {"@precision(1, 2)\nx = 1", "error: @precision expects exactly 1 argument (a positive integer), got 2"},
      {"@precision(4)\nf(x) = 1", "error: @precision is only valid on a variable assignment, not a function definition"},
      {"@stable\n@experimental\nf(x) = 1", "error: A function cannot be both @stable and @experimental"},
      {"@stable\n@experimental\nx = 1", "error: A function cannot be both @stable and @experimental"},
      {"@stable(1)\n@experimental\nf(x) = 1", "error: @stable takes no arguments"},
      {"@experimental(1)\nx = 1", "error: @experimental takes no arguments"},
      {"@Stable\nf(x) = 1", "error: Unknown decorator '@Stable'"},
      {"@deprecated\nf(x) = 1", "error: Unknown decorator '@deprecated'"},
      {"@implicit_units\nx = 1",
       "error: @implicit_units is only valid on a function definition, not a variable assignment"},
      {"@implicit_units(1)\nf(x) = 1", "error: @implicit_units takes no arguments"},
      // Nested statements are checked: in function bodies and in loop bodies alike.
      {"f(x) =\n  @nope\n  y = 1\n  y", "error: Unknown decorator '@nope'"},
      {"while x < 1 {\n@nope\ny = 1\n}", "error: Unknown decorator '@nope'"},
      {"f(x) =\n  while x < 1 {\n  @nope\n  y = 1\n  }", "error: Unknown decorator '@nope'"},
  };
  // check_dumps parses each source, runs the program checks and compares the dump or error with
  // the row's text.
  check_dumps(rows);
}

TEST(DecoratorCheck, AcceptsEachDecoratorInItsPlace) {
  // Dumps read line:(node); @precision(4.0) is written back as 4, and an argument with a unit
  // stays a literal.
  const DumpRow rows[] = {
      {"@precision(4)\nx = 1", "1:(= x 1 (@precision 4))"},
      {"@precision(4.0)\nx = 1", "1:(= x 1 (@precision 4))"},
      {"@precision(1)\nx = 1", "1:(= x 1 (@precision 1))"},
      {"@stable\nx = 1", "1:(= x 1 (@stable))"},
      {"@precision(4 m)\nx = 1", "1:(= x 1 (@precision (lit 4 \"m\")))"},
      {"@implicit_units\nf(x) = 1", "1:(fn f (x) (@implicit_units) 2:1)"},
      {"@experimental\nx = 1", "1:(= x 1 (@experimental))"},
      {"@ensures(result > 0, \"m\")\nf(x) = 1", "1:(fn f (x) (@ensures (op_> result 0) \"m\") 2:1)"},
  };
  check_dumps(rows);
}

// at is the line:column of the statement that holds the literal, literal is the literal as printed
// back, and the last two arguments are the two rewrites offered.
std::string ambiguous(std::string_view at, std::string_view word, std::string_view literal, std::string_view as_variable,
                      std::string_view as_unit) {
  return fmt::format(
      "error: --> {0}\nAmbiguous '{1}' in the quantity literal `{2}`: '{1}' is a registered unit symbol and also a "
      "name this script binds earlier, and KorvaneScript will not guess which one you meant. Write `{3}` to multiply "
      "by the variable, or `{4}` to keep the unit.",
      at, word, literal, as_variable, as_unit);
}

TEST(ShadowingCheck, RefusesUnitWordsBoundEarlier) {
  // The literal is printed back without its uncertainty (5 ± 0.1 m shows as 5 m) and without
  // exponents (1e-7 s shows as 0.0000001 s). For a word after a division the number with its
  // leading unit is put in parentheses, so 10 m/s offers (10 m) / s. A function name counts as
  // bound, even inside its own body, and so does a name bound inside a while body once the loop
  // ends.
  const DumpRow rows[] = {
      {"m = 2\nx = 5 m", ambiguous("2:1", "m", "5 m", "5 * m", "5 * \"m\"")},
      {"s = 3\nv = 10 m/s", ambiguous("2:1", "s", "10 m/s", "(10 m) / s", "10 m / \"s\"")},
      {"m = 5 m\ny = 1 m", ambiguous("2:1", "m", "1 m", "1 * m", "1 * \"m\"")},
      {"f(m) = 2 m", ambiguous("1:1", "m", "2 m", "2 * m", "2 * \"m\"")},
      {"kg(x) = 1 kg", ambiguous("1:1", "kg", "1 kg", "1 * kg", "1 * \"kg\"")},
      {"kg(x) = x\ny = 5 kg", ambiguous("2:1", "kg", "5 kg", "5 * kg", "5 * \"kg\"")},
      {"for m in v { 3 m }", ambiguous("1:1", "m", "3 m", "3 * m", "3 * \"m\"")},
      {"5 m where m = 2", ambiguous("1:1", "m", "5 m", "5 * m", "5 * \"m\"")},
      {"m = 1\nx = 2 where y = 3 m", ambiguous("2:1", "m", "3 m", "3 * m", "3 * \"m\"")},
      {"m = 1\nf(x, k: 2 m)", ambiguous("2:1", "m", "2 m", "2 * m", "2 * \"m\"")},
      {"m = 1\nx = 5 \u00b1 0.1 m", ambiguous("2:1", "m", "5 m", "5 * m", "5 * \"m\"")},
      {"while x < 1 { s = 1 }\n4 s", ambiguous("2:1", "s", "4 s", "4 * s", "4 * \"s\"")},
      {"m = 1\nx = 5 kg*m^2", ambiguous("2:1", "m", "5 kg*m^2", "(5 kg) * m^2", "5 kg * \"m^2\"")},
      {"/// doc\nf(x) =\n  m = 1\n  2 m", ambiguous("1:1", "m", "2 m", "2 * m", "2 * \"m\"")},
      {"s = 1\n  x = 2.5 kg / s", ambiguous("2:3", "s", "2.5 kg / s", "(2.5 kg) / s", "2.5 kg / \"s\"")},
      {"s = 1; x = 1e-7 s", ambiguous("1:8", "s", "0.0000001 s", "0.0000001 * s", "0.0000001 * \"s\"")},
      {"s = 1\nif x > 0 then return 3e20 s",
       ambiguous("2:1", "s", "300000000000000000000 s", "300000000000000000000 * s", "300000000000000000000 * \"s\"")},
      {"h = 1\nf(x: km/h) = 2 m/h", ambiguous("2:1", "h", "2 m/h", "(2 m) / h", "2 m / \"h\"")},
  };
  // Any of these rows passing without its error would mean a shadowed unit word went unreported.
  check_dumps(rows);
}

TEST(ShadowingCheck, FollowsTheScopeOfEachBinding) {
  // A parameter, a local of a function body or a for variable is not seen outside it, and imports
  // bind nothing. A where name covers only the expression it qualifies, not its own value. `m = 5
  // m` passes because its right side is checked before m is bound.
  const DumpRow rows[] = {
      {"m = 5 m", "1:(= m (lit 5 \"m\"))"},
      {"g(x) = 2 m\nh = 3 m", "1:(fn g (x) 1:(lit 2 \"m\")); 2:(= h (lit 3 \"m\"))"},
      {"f(m) = 1\ny = 3 m", "1:(fn f (m) 1:1); 2:(= y (lit 3 \"m\"))"},
      {"f(x) =\n  m = 1\n  m\ny = 3 m", "1:(fn f (x) 2:(= m 1) 3:m); 4:(= y (lit 3 \"m\"))"},
      {"for m in v { 1 }\n3 m", "1:(for m v 1); 2:(lit 3 \"m\")"},
      {"x = 1 m where y = m", "1:(= x (let y m (lit 1 \"m\")))"},
      {"x = 1 where m = 3 m", "1:(= x (let m (lit 3 \"m\") 1))"},
      {"x = (2 m where m = 1) + 3 m", "error: --> 1:1\nAmbiguous 'm' in the quantity literal `2 m`: 'm' is a "
                                      "registered unit symbol and also a name this script binds earlier, and "
                                      "KorvaneScript will not guess which one you meant. Write `2 * m` to multiply "
                                      "by the variable, or `2 * \"m\"` to keep the unit."},
      {"x = (1 where m = 1) + 3 m", "1:(= x (+ (let m 1 1) (lit 3 \"m\")))"},
      {"use m from lib\n1 m", "1:(import \"lib\" {m}); 2:(lit 1 \"m\")"},
      {"import m\n1 m", "1:(import \"m\" *); 2:(lit 1 \"m\")"},
      // Exponents, numbers and comments are no unit words.
      {"x = 1\n5 m^2 // x", "1:(= x 1); 2:(lit 5 \"m^2\")"},
      {"f(s) = s\nx = 2 m # s", "1:(fn f (s) 1:s); 2:(= x (lit 2 \"m\"))"},
  };
  // Comments and exponents that follow a literal are not read as unit words.
  check_dumps(rows);
}

TEST(ShadowingCheck, WritesNumbersWithoutExponent) {
  struct Row {
    double value;
    std::string_view text;
  };
  // Whole values print with no decimal point, 1.25e17 prints all eighteen digits, and infinity
  // prints as inf.
  const Row rows[] = {{5, "5"}, {0.25, "0.25"}, {1e-7, "0.0000001"}, {1.5e-7, "0.00000015"}, {1e16, "10000000000000000"},
                      {1.25e17, "125000000000000000"}, {123.456, "123.456"}, {0, "0"}, {HUGE_VAL, "inf"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(ast::plain_decimal(row.value), row.text);
  }
}

}  // namespace
}  // namespace korvane::script
