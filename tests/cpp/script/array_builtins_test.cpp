// The array family's bounds that depend on configuration, its values beside the plain
// arithmetic they stand for, and its members on vectors of numbers beside the same
// operations done one by one by the script's operators.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/units/conf.hpp"
#include "core/units/parser.hpp"
#include "script/builtins/array.hpp"
#include "script/interpreter/interpreter.hpp"
#include "../core/temporary_directory.hpp"

namespace korvane::script {
namespace {

class LinspaceCeiling : public korvane::testing::TemporaryWorkingDirectory {
 protected:
  static void use_conf(const std::string& settings) {
    std::ofstream("korvane.conf") << "[Settings]\n" << settings << "\n";
    read_conf_registry();  // publishes the settings
  }
  static std::string run(std::string_view source) {
    KvnInterpreter interpreter(nullptr);
    Result<std::vector<KvnValue>> values = interpreter.eval_str(source);
    if (!values) return "error: " + values.error().display();
    return values->back().display();
  }
};

TEST_F(LinspaceCeiling, ACountAboveTheSettingFailsBeforeAnyItemIsMade) {
  use_conf("max_loop_iterations = 100");
  EXPECT_EQ(run("use * from array\nlinspace(0, 1, 100)"), "[0.0, 0.0101010101010101, 0.0202020202020202, ... (100 items)]");
  EXPECT_EQ(run("use * from array\nlinspace(0, 1, 101)"),
            "error: linspace received count=101, exceeding the max_loop_iterations ceiling of 100; raise "
            "`max_loop_iterations` in korvane.conf's [Settings] section if this is a legitimate workload");
  // A count of 2^64 and beyond saturates to the largest count, refused the same way.
  EXPECT_EQ(run("use * from array\nlinspace(0, 1, 1e30)"),
            "error: linspace received count=18446744073709551615, exceeding the max_loop_iterations ceiling of 100; "
            "raise `max_loop_iterations` in korvane.conf's [Settings] section if this is a legitimate workload");
}

TEST(LinspaceItems, AreTheStepTimesTheIndexPlusTheStart) {
  const std::vector<KvnValue> args = {KvnValue::number(0.1), KvnValue::number(0.7), KvnValue::number(7)};
  Result<KvnValue> items = eval_array_builtin("linspace", args).take();
  ASSERT_TRUE(items.has_value());
  const double step = (0.7 - 0.1) / 6;
  ASSERT_EQ(items->as_vector().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(items->as_vector()[i].is(ValueKind::Number));
    EXPECT_EQ(items->as_vector()[i].as_number(), static_cast<double>(i) * step + 0.1);
  }
}

// --- the members over numbers beside the operators, one operation at a time ----------

using ast::BinOp;
using Items = std::span<const KvnValue>;

Result<KvnValue> op(BinOp code, const KvnValue& a, const KvnValue& b) { return KvnInterpreter::binary_op(code, a, b); }

// The members as the operators compute them, in the family's documented order.
Result<KvnValue> operators_dot(Items a, Items b) {
  KORVANE_TRY(KvnValue acc, op(BinOp::Mul, a[0], b[0]));
  for (std::size_t i = 1; i < a.size(); ++i) {
    KORVANE_TRY(const KvnValue product, op(BinOp::Mul, a[i], b[i]));
    KORVANE_TRY(acc, op(BinOp::Add, acc, product));
  }
  return acc;
}

Result<KvnValue> operators_norm(Items v) {
  KORVANE_TRY(const KvnValue squares, operators_dot(v, v));
  return op(BinOp::Pow, squares, KvnValue::number(0.5));
}

Result<KvnValue> operators_trapz(Items y, Items x) {
  std::optional<KvnValue> acc;
  for (std::size_t i = 0; i + 1 < y.size(); ++i) {
    KORVANE_TRY(const KvnValue dx, op(BinOp::Sub, x[i + 1], x[i]));
    KORVANE_TRY(const KvnValue sum, op(BinOp::Add, y[i + 1], y[i]));
    KORVANE_TRY(const KvnValue average, op(BinOp::Div, sum, KvnValue::number(2.0)));
    KORVANE_TRY(KvnValue area, op(BinOp::Mul, average, dx));
    if (acc) {
      KORVANE_TRY(*acc, op(BinOp::Add, *acc, area));
    } else {
      acc = std::move(area);
    }
  }
  return std::move(*acc);
}

Result<KvnValue> operators_gradient(Items y, Items x) {
  const std::size_t n = y.size();
  std::vector<KvnValue> slopes;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t hi = i == 0 ? 1 : (i + 1 < n ? i + 1 : i);
    const std::size_t lo = i == 0 ? 0 : i - 1;
    KORVANE_TRY(const KvnValue dy, op(BinOp::Sub, y[hi], y[lo]));
    KORVANE_TRY(const KvnValue dx, op(BinOp::Sub, x[hi], x[lo]));
    KORVANE_TRY(KvnValue slope, op(BinOp::Div, dy, dx));
    slopes.push_back(std::move(slope));
  }
  return KvnValue::vector(std::move(slopes));
}

Result<KvnValue> operators_matmul(const KvnValue& a, const KvnValue& b) {
  std::vector<KvnValue> rows;
  const Items b_rows = b.as_vector();
  for (const KvnValue& row : a.as_vector()) {
    std::vector<KvnValue> entries;
    for (std::size_t j = 0; j < b_rows[0].as_vector().size(); ++j) {
      KORVANE_TRY(KvnValue acc, op(BinOp::Mul, row.as_vector()[0], b_rows[0].as_vector()[j]));
      for (std::size_t k = 1; k < b_rows.size(); ++k) {
        KORVANE_TRY(const KvnValue product, op(BinOp::Mul, row.as_vector()[k], b_rows[k].as_vector()[j]));
        KORVANE_TRY(acc, op(BinOp::Add, acc, product));
      }
      entries.push_back(std::move(acc));
    }
    rows.push_back(KvnValue::vector(std::move(entries)));
  }
  return KvnValue::vector(std::move(rows));
}

// The bits of x, or "NaN" for every NaN: which NaN an operation on two NaNs gives
// depends on the order the compiler puts the operands in, so two ways of computing one
// value may give NaNs of either sign and are only held to giving a NaN.
std::string bits(double x) {
  if (std::isnan(x)) return "NaN";
  return fmt::format("{:#x}", std::bit_cast<std::uint64_t>(x));
}

// Kind, bits, exactness, unit and display of a value, item by item for a Vector.
std::string described(const Result<KvnValue>& value) {
  if (!value) return "error: " + value.error().display();
  if (value->is(ValueKind::Vector)) {
    std::string text = "[";
    for (const KvnValue& item : value->as_vector()) text += described(item) + "; ";
    return text + "]";
  }
  if (value->is(ValueKind::Number)) return fmt::format("Number {} '{}'", bits(value->as_number()), value->display());
  const Quantity& quantity = value->as_quantity();
  return fmt::format("Quantity {} exact {} unit '{}' '{}'", bits(quantity.mean()), quantity.value().is_exact(),
                     quantity.unit().repr(), value->display());
}

// The forms a vector of numbers can take: Numbers, plain quantities, quantities of one
// unit (scaled or not), and vectors the members must leave to the operators (mixed
// kinds, mixed units, an uncertain item).
enum class Form { Numbers, Plain, Metres, Kilometres, Newtons, Mixed, MixedUnits, Uncertain };

const struct FormRow {
  Form form;
  const char* name;
} kForms[] = {{Form::Numbers, "numbers"},       {Form::Plain, "plain quantities"},
              {Form::Metres, "metres"},         {Form::Kilometres, "kilometres"},
              {Form::Newtons, "newtons"},       {Form::Mixed, "numbers and plain quantities"},
              {Form::MixedUnits, "m and km"},   {Form::Uncertain, "one uncertain item"}};

RationalUnit unit_of(const char* text) {
  Result<RationalUnit> unit = Parser::parse_expression(text);
  if (!unit) throw std::runtime_error(unit.error().display());
  return *unit;
}

std::vector<KvnValue> items_of(Form form, const std::vector<double>& values) {
  static const SharedUnit metres(unit_of("m"));
  static const SharedUnit kilometres(unit_of("km"));
  static const SharedUnit newtons(unit_of("N"));
  std::vector<KvnValue> items;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    const auto exact = [&](const SharedUnit& unit) { return KvnValue::quantity(UncertaintyValue::exact(v), unit); };
    switch (form) {
      case Form::Numbers: items.push_back(KvnValue::number(v)); break;
      case Form::Plain: items.push_back(exact(SharedUnit())); break;
      case Form::Metres: items.push_back(exact(metres)); break;
      case Form::Kilometres: items.push_back(exact(kilometres)); break;
      case Form::Newtons: items.push_back(exact(newtons)); break;
      case Form::Mixed: items.push_back(i % 2 == 0 ? KvnValue::number(v) : exact(SharedUnit())); break;
      case Form::MixedUnits: items.push_back(exact(i % 2 == 0 ? metres : kilometres)); break;
      case Form::Uncertain:
        items.push_back(i == 1 ? KvnValue::quantity(Quantity::new_scalar(metres, v, 0.5)) : exact(metres));
        break;
    }
  }
  return items;
}

KvnValue rows_of(Form form, const std::vector<double>& values, std::size_t columns) {
  std::vector<KvnValue> rows;
  for (std::size_t at = 0; at < values.size(); at += columns) {
    rows.push_back(KvnValue::vector(items_of(form, {values.begin() + at, values.begin() + at + columns})));
  }
  return KvnValue::vector(std::move(rows));
}

Result<KvnValue> member(std::string_view name, std::vector<KvnValue> args) {
  return eval_array_builtin(name, args).take();
}

constexpr double kInf = std::numeric_limits<double>::infinity();
const std::vector<double> kAwkward = {0.0,    -0.0,  5e-324, -2.2250738585072014e-308, 1e308, -1e308, kInf, -kInf,
                                      std::numeric_limits<double>::quiet_NaN(), 1.0, -3.0, 0.1, 1e-300,
                                      9007199254740993.0, -1e19, 1.5};
// Finite, awkward and strictly increasing: samples where no difference is zero.
const std::vector<double> kIncreasing = {-1e308, -1e19, -3.0, -1.0, -2.2250738585072014e-308, 0.0,
                                         5e-324, 1e-300, 0.1, 1.0, 1.5, 9007199254740993.0, 1e300, 1e308};
// Finite values only, for sums that the infinities would make NaN throughout; the first
// two over the first difference of kIncreasing overflow when multiplied before halved.
const std::vector<double> kFinite = {1.5, 1.5, 5e-324, 1e300, -1e-300, 1.0 / 3.0, -7.25, 1e19,
                                     2.5, 0.0, -1e19, 9007199254740993.0, 3.0, 1e-5, -2.0, 0.7};

std::vector<double> rotated(const std::vector<double>& values, std::size_t by) {
  std::vector<double> out(values.begin() + static_cast<std::ptrdiff_t>(by), values.end());
  out.insert(out.end(), values.begin(), values.begin() + static_cast<std::ptrdiff_t>(by));
  return out;
}

TEST(ArrayFamilyOverNumbers, GivesWhatTheOperatorsGiveOneOperationAtATime) {
  for (const FormRow& left : kForms) {
    for (const FormRow& right : kForms) {
      SCOPED_TRACE(fmt::format("{} beside {}", left.name, right.name));
      for (const std::vector<double>* values : {&kAwkward, &kFinite}) {
        const std::vector<KvnValue> a = items_of(left.form, *values);
        const std::vector<KvnValue> b = items_of(right.form, rotated(*values, 5));
        const KvnValue va = KvnValue::vector(a);
        const KvnValue vb = KvnValue::vector(b);
        const KvnValue ma = rows_of(left.form, *values, 4);
        const KvnValue mb = rows_of(right.form, rotated(*values, 3), 4);
        const KvnValue wide = rows_of(left.form, *values, 8);  // 2 x 8 times 8 x 2
        const KvnValue tall = rows_of(right.form, *values, 2);
        // Twice each: the second call reads the numbers kept with the vectors.
        for (int call = 0; call < 2; ++call) {
          EXPECT_EQ(described(member("dot", {va, vb})), described(operators_dot(a, b)));
          EXPECT_EQ(described(member("norm", {va})), described(operators_norm(a)));
          EXPECT_EQ(described(member("matmul", {ma, mb})), described(operators_matmul(ma, mb)));
          EXPECT_EQ(described(member("matmul", {wide, tall})), described(operators_matmul(wide, tall)));
          // A vector of rows read as rows is not read as numbers by dot.
          EXPECT_EQ(described(member("dot", {ma, mb})), described(operators_dot(ma.as_vector(), mb.as_vector())));
          // A vector read as numbers, then as the one row of a matrix.
          const KvnValue row = KvnValue::vector({va});
          const KvnValue column = rows_of(right.form, rotated(*values, 5), 1);
          EXPECT_EQ(described(member("matmul", {row, column})), described(operators_matmul(row, column)));
        }
      }
      for (const std::vector<double>* samples : {&kIncreasing, &kAwkward}) {  // kAwkward: zero differences
        const std::vector<double> ys(kFinite.begin(), kFinite.begin() + static_cast<std::ptrdiff_t>(samples->size()));
        const std::vector<KvnValue> y = items_of(left.form, ys);
        const std::vector<KvnValue> x = items_of(right.form, *samples);
        const std::vector<KvnValue> y_awkward = items_of(left.form, rotated(kAwkward, 2));
        const std::vector<KvnValue> x_full = items_of(right.form, std::vector<double>(samples->begin(), samples->end()));
        EXPECT_EQ(described(member("trapz", {KvnValue::vector(y), KvnValue::vector(x)})),
                  described(operators_trapz(y, x)));
        EXPECT_EQ(described(member("gradient", {KvnValue::vector(y), KvnValue::vector(x)})),
                  described(operators_gradient(y, x)));
        if (y_awkward.size() == x_full.size()) {
          EXPECT_EQ(described(member("trapz", {KvnValue::vector(y_awkward), KvnValue::vector(x_full)})),
                    described(operators_trapz(y_awkward, x_full)));
          EXPECT_EQ(described(member("gradient", {KvnValue::vector(y_awkward), KvnValue::vector(x_full)})),
                    described(operators_gradient(y_awkward, x_full)));
        }
      }
    }
  }
}

TEST(ArrayFamilyOverNumbers, ShortVectorsAndSingleColumnsGiveWhatTheOperatorsGive) {
  for (const FormRow& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::vector<KvnValue> one = items_of(form.form, {-0.0});
    const std::vector<KvnValue> two = items_of(form.form, {3.0, -0.0});
    const std::vector<KvnValue> three = items_of(form.form, {1.0, 5e-324, 3.0});
    // Halved before it is multiplied, the first panel stays below the largest double.
    const std::vector<KvnValue> near_overflow = items_of(form.form, {1.5, 1.5, 0.0});
    EXPECT_EQ(described(member("dot", {KvnValue::vector(one), KvnValue::vector(one)})),
              described(operators_dot(one, one)));
    EXPECT_EQ(described(member("norm", {KvnValue::vector(two)})), described(operators_norm(two)));
    for (const std::vector<KvnValue>* y : {&two, &three, &near_overflow}) {
      const std::vector<KvnValue> x =
          items_of(Form::Numbers, y == &two     ? std::vector{0.0, 2.0}
                                  : y == &three ? std::vector{0.0, 1.0, 3.0}
                                                : std::vector{-1e308, 0.0, 1.0});
      EXPECT_EQ(described(member("trapz", {KvnValue::vector(*y), KvnValue::vector(x)})),
                described(operators_trapz(*y, x)));
      EXPECT_EQ(described(member("gradient", {KvnValue::vector(*y), KvnValue::vector(x)})),
                described(operators_gradient(*y, x)));
    }
    const KvnValue column = rows_of(form.form, {2.0, -0.0, 1e308}, 1);  // 3 x 1 times 1 x 3
    const KvnValue row = rows_of(form.form, {4.0, 0.5, -1e308}, 3);
    EXPECT_EQ(described(member("matmul", {column, row})), described(operators_matmul(column, row)));
    EXPECT_EQ(described(member("matmul", {row, column})), described(operators_matmul(row, column)));
  }
}

// Kilometres by metres: the scale moved into each product takes products near the
// largest float past it, and products near the smallest normal float below it, or not.
TEST(ArrayFamilyOverNumbers, ScaledProductsNearTheEdgesOfTheFloatsGiveWhatTheOperatorsGive) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kMin = std::numeric_limits<double>::min();
  const double edge = kMax / 1000.0;  // the size whose product by the scale is about the largest float
  const struct {
    std::vector<double> a;
    std::vector<double> b;
  } kRows[] = {
      {{2.0, 1e305}, {1.5, 1.7}},                                    // the largest product fits
      {{2.0, 1e305}, {1.5, 1.8}},                                    // it does not
      {{1e305, 1.0}, {1.0, 1e305}},                                  // the bound fails, no product overflows
      {{edge, -3.0}, {1.0, 0.5}},                                    // at the edge
      {{std::nextafter(edge, kMax), 1.0}, {1.0, -0.0}},              // just past it
      {{std::nextafter(edge, 0.0), kInf}, {-1.0, 2.0}},              // just below it, an infinity beside
      {{1e-300, 2.0}, {1e-8, 3.0}},                                  // the smallest product stays normal
      {{1e-300, 2.0}, {1e-11, 3.0}},                                 // it does not
      {{kMin, 0.0}, {1e-3, 4.0}},                                    // about the smallest normal float
      {{kMin, 0.0}, {std::nextafter(1e-3, 0.0), 4.0}},               // just below it
      {{1e-200, 1e200}, {1e200, 1e-200}},                            // the bound fails, every product is 1
      {{5e-324, 1.0}, {0.0, 1.0}},                                   // a subnormal, its product 0
  };
  for (const auto& [a_values, b_values] : kRows) {
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(fmt::format("{} km by {} m{}", a_values[0], b_values[0], swapped ? ", m by km" : ""));
      const std::vector<KvnValue> a = items_of(swapped ? Form::Metres : Form::Kilometres, a_values);
      const std::vector<KvnValue> b = items_of(swapped ? Form::Kilometres : Form::Metres, b_values);
      const KvnValue row = KvnValue::vector({KvnValue::vector(a)});
      const KvnValue column = rows_of(swapped ? Form::Kilometres : Form::Metres, b_values, 1);
      for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(described(member("dot", {KvnValue::vector(a), KvnValue::vector(b)})), described(operators_dot(a, b)));
        EXPECT_EQ(described(member("matmul", {row, column})), described(operators_matmul(row, column)));
        EXPECT_EQ(described(member("matmul", {column, row})), described(operators_matmul(column, row)));
      }
    }
  }
}

// The same for trapezoids of kilometres over metres: a large panel, a panel made small
// by heights that nearly cancel or by samples close together.
TEST(ArrayFamilyOverNumbers, ScaledPanelsNearTheEdgesOfTheFloatsGiveWhatTheOperatorsGive) {
  constexpr double kMax = std::numeric_limits<double>::max();
  const double edge = kMax / 1000.0;
  const struct {
    std::vector<double> y;
    std::vector<double> x;
  } kRows[] = {
      {{1e150, 1e150, 1.0}, {0.0, 1e154, 2e154}},                  // the largest panel fits
      {{kMax / 4000.0, 1.0, 2.0}, {0.0, 1.0, 2.0}},                // the bound about the largest float
      {{1e150, 1e150, 1.0}, {0.0, 1e156, 2e156}},                  // it does not
      {{edge, 1.0, 2.0}, {0.0, 1.0, 2.0}},                         // a height at the edge, width 1
      {{std::nextafter(edge, kMax), 1.0, 2.0}, {0.0, 1.0, 2.0}},   // just past it
      {{1e300, 1e300, 1.0}, {-1.0, 0.0, 1e300}},                   // the bound fails, no panel overflows
      {{1.0, -1.0 + 0x1p-52, 3.0}, {0.0, 1e-290, 1.0}},            // heights that nearly cancel
      {{1.0, -1.0 + 0x1p-52, 3.0}, {0.0, 1e-300, 1.0}},            // ... over samples closer together
      {{2.0, 3.0, 4.0}, {1.0, 1.0 + 0x1p-52, 2.0}},                // samples an ulp apart
      {{1e-300, 1e-300, 5.0}, {0.0, 1e-8, 1.0}},                   // small heights, the panel stays normal
      {{1e-300, 1e-300, 5.0}, {0.0, 1e-11, 1.0}},                  // it does not
      {{1.0, -1.0, 2.0}, {0.0, 5e-324, 1.0}},                      // a panel 0, a subnormal width
      {{kInf, 1.0, 2.0}, {0.0, 1e-320, 1.0}},                      // an infinite height
  };
  for (const auto& [row_y, row_x] : kRows) {
    // An ordinary first panel, whose unit tells whether the scale is moved in.
    std::vector<double> y_values = {1.0};
    y_values.insert(y_values.end(), row_y.begin(), row_y.end());
    std::vector<double> x_values = {row_x[0] - 1.0};
    x_values.insert(x_values.end(), row_x.begin(), row_x.end());
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(fmt::format("{} km over {} m{}", row_y[0], row_x[1], swapped ? ", m over km" : ""));
      const std::vector<KvnValue> y = items_of(swapped ? Form::Metres : Form::Kilometres, y_values);
      const std::vector<KvnValue> x = items_of(swapped ? Form::Kilometres : Form::Metres, x_values);
      for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(described(member("trapz", {KvnValue::vector(y), KvnValue::vector(x)})),
                  described(operators_trapz(y, x)));
      }
    }
  }
}

TEST(LinspaceItems, ShareTheUnitOfTheEndTheyTakeItFrom) {
  const RationalUnit metres = unit_of("m");
  const std::vector<KvnValue> args = {KvnValue::quantity(UncertaintyValue::exact(1.0), SharedUnit(metres)),
                                      KvnValue::number(4.0), KvnValue::number(4)};
  Result<KvnValue> items = eval_array_builtin("linspace", args).take();
  ASSERT_TRUE(items.has_value());
  EXPECT_EQ(items->display(), "[1.0 m, 2.0 m, 3.0 m, 4.0 m]");
  for (const KvnValue& item : items->as_vector()) {
    EXPECT_EQ(&item.as_quantity().unit(), &args[0].as_quantity().unit());
  }
}

TEST(ArrayFamily, DeclinesTheMembersItDoesNotImplement) {
  for (const char* name : {"unit_vector", "sym_det", "sym_trace", "sym_charpoly", "sym_eigenvalues",
                           "sym_transpose", "Dot", "dot ", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(eval_array_builtin(name, {}).handled());
  }
}

}  // namespace
}  // namespace korvane::script
