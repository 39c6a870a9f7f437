// The number forms of the mesh files and the viewer page.
#include "core/plotting/number_forms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace korvane::plotting {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct FormRow {
  const char* form;
  double value;
  const char* expected;
};

// Each form appends to out, so the leading bar is lost if a form overwrites the string instead,
// and substr(1) strips it again. A form name matching no branch yields an empty string.
std::string written(const char* form, double value) {
  std::string out = "|";  // forms append; keep what was there
  const std::string f = form;
  if (f == "F6") append_fixed(out, value, 6);
  if (f == "F4") append_fixed(out, value, 4);
  if (f == "F3") append_fixed(out, value, 3);
  if (f == "F2") append_fixed(out, value, 2);
  if (f == "E6") append_e6(out, value);
  if (f == "E3") append_e3(out, value);
  if (f == "whole") append_whole(out, value);
  if (f == "plain") append_plain(out, value);
  // The f32 form takes a float, so the double is narrowed first and printed as the float it rounds
  // to.
  if (f == "f32") append_f32_item(out, static_cast<float>(value));
  return out.substr(1);
}

TEST(NumberForms, WriteEachFormAsTheExportsNeedIt) {
  // Worked ties: 0.0078125 and 0.0234375 are exact binary values lying halfway at six decimals, so
  // F6 rounds them to the even last digit, 2 and 8. whole also rounds halves to even (2.5 to 2,
  // -2.5 to -2) and drops the sign of a zero result (-0.4 to 0), while F6 keeps it (-1e-9 to
  // -0.000000). The E forms print the exponent bare, with no plus sign or padding, and a carry
  // moves into it (99999 to 1.000e5).
  const FormRow rows[] = {
      {"F6", 1.0, "1.000000"},
      {"F6", -0.5, "-0.500000"},
      {"F6", -0.0, "-0.000000"},
      {"F6", -1e-9, "-0.000000"},
      {"F6", 0.0078125, "0.007812"},  // a tie goes to the even digit
      {"F6", 0.0234375, "0.023438"},
      {"F6", kNaN, "NaN"},
      {"F6", kInf, "inf"},
      {"F6", -kInf, "-inf"},
      {"F6", 1e21, "1000000000000000000000.000000"},
      {"F4", 0.93879134, "0.9388"},
      {"F3", 2.0, "2.000"},
      {"F2", 3.0, "3.00"},
      {"E6", 1.0, "1.000000e0"},
      {"E6", 0.0015, "1.500000e-3"},
      {"E6", 123456.0, "1.234560e5"},
      {"E6", 0.0, "0.000000e0"},
      {"E6", -2.357023e-1, "-2.357023e-1"},
      {"E6", 1e-300, "1.000000e-300"},
      {"E6", kNaN, "NaN"},
      {"E6", -kInf, "-inf"},
      {"E3", 2.5, "2.500e0"},
      {"E3", 0.001, "1.000e-3"},
      {"E3", -421.0, "-4.210e2"},
      {"E3", 0.0, "0.000e0"},
      {"E3", 9.9995, "9.999e0"},  // 9.9995 is stored a little below the tie
      {"E3", 1.0625, "1.062e0"},  // an exact tie goes to the even digit
      {"E3", 99999.0, "1.000e5"},
      {"E3", 1.5e-300, "1.500e-300"},
      {"E3", kNaN, "NaN"},
      {"E3", kInf, "inf"},
      {"E3", -kInf, "-inf"},
      {"whole", 51.43, "51"},
      {"whole", 2.5, "2"},
      {"whole", 3.5, "4"},
      {"whole", 104.4, "104"},
      {"whole", 240.0, "240"},
      {"whole", -0.4, "0"},
      {"whole", -2.5, "-2"},
      {"whole", kNaN, "NaN"},
      {"whole", -kInf, "-inf"},
      {"plain", 1.0, "1"},
      {"plain", 0.5, "0.5"},
      {"plain", -2.25, "-2.25"},
      {"plain", 1e21, "1000000000000000000000"},
      {"plain", 1.5e-7, "0.00000015"},
      {"plain", 0.1, "0.1"},
      {"plain", 123.456, "123.456"},
      {"plain", kNaN, "NaN"},
      {"plain", kInf, "Infinity"},
      {"plain", -kInf, "-Infinity"},
      {"f32", 1.0, "1.0"},
      {"f32", 0.0, "0.0"},
      {"f32", 1e-5, "1e-5"},
      {"f32", 2.5e16, "2.5e16"},
      {"f32", 1e16, "1e16"},
      {"f32", 0.0001, "0.0001"},
      {"f32", 0.9387913, "0.9387913"},
      {"f32", 0.1, "0.1"},
      {"f32", -3.0, "-3.0"},
      {"f32", 123456.5, "123456.5"},
      {"f32", 1e-45, "1e-45"},
      {"f32", kNaN, "NaN"},
      {"f32", -kInf, "-Infinity"},
  };
  // Infinity is spelled two ways: plain and f32 write Infinity, the fixed, E and whole forms write
  // inf.
  for (const FormRow& row : rows) {
    SCOPED_TRACE(std::string(row.form) + " " + row.expected);
    EXPECT_EQ(written(row.form, row.value), row.expected);
  }
}

TEST(NumberForms, ColourBytesAreTruncatedAndClamped) {
  struct Row {
    double component;
    unsigned byte;
  };
  // A byte is the component times 255, truncated, then held in 0..255: 0.9999 gives 254.97 and so
  // 254, 0.5 gives 127, and 0.01 gives 2.55 and so 2; 1.5 and infinity clamp to 255, negatives and
  // NaN to 0.
  const Row rows[] = {{1.0, 255}, {0.9999, 254}, {0.0, 0}, {0.5, 127}, {1.5, 255},
                      {-0.2, 0},  {kNaN, 0},     {kInf, 255}, {0.01, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.component);
    EXPECT_EQ(color_byte(row.component), row.byte);
  }
}

TEST(NumberForms, AppendToWhatIsThere) {
  // The existing prefix and the separator written between the calls must both survive the two
  // appends.
  std::string out = "v ";
  append_fixed(out, 1.0, 6);
  out += ' ';
  append_f32_item(out, 2.0f);
  EXPECT_EQ(out, "v 1.000000 2.0");
}

}  // namespace
}  // namespace korvane::plotting
