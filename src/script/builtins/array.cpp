// The array family: each member checks the shapes and kinds of its arguments and
// orders the element operations; the arithmetic itself is the script's binary
// operators, so units, conversions and uncertainties behave as in a script. Vectors
// of plain numbers, or of exact quantities of one unit, are worked on as doubles in the
// same order (array_numeric.hpp), the first operations done by the operators to give
// the results' kind and unit.
#include "script/builtins/array.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "script/builtins/array_numeric.hpp"
#include "script/builtins/magnitude.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/saturating.hpp"

namespace korvane::script {

namespace {

using ast::BinOp;
using Items = std::span<const KvnValue>;

constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);

std::unexpected<KorvaneError> fail(std::string_view message) {
  return std::unexpected(KorvaneError::generic(std::string(message)));
}

// One element operation on borrowed operands; reads no interpreter state.
Result<KvnValue> apply(BinOp op, const KvnValue& left, const KvnValue& right) {
  return KvnInterpreter::binary_op(op, left, right);
}

// Σ a[i] * b[i] on the numbers, when both vectors read as numbers; `first` is the
// operators' a[0] * b[0].
std::optional<KvnValue> numeric_sum_of_products(const KvnValue& a, const KvnValue& b, const KvnValue& first) {
  if (a.as_vector().size() < 2) return std::nullopt;
  const VectorNumbers* x = read_numeric(a);
  const VectorNumbers* y = x != nullptr ? read_numeric(b) : nullptr;
  const std::optional<NumericResult> result =
      y != nullptr ? NumericResult::of(x->numbers && y->numbers, first,
                                       unit_scale(a.as_vector()[0]) * unit_scale(b.as_vector()[0]))
                   : std::nullopt;
  if (!result) return std::nullopt;
  return result->with_shown([&](auto shown) -> std::optional<KvnValue> {
    double acc = shown(x->values[0] * y->values[0]);
    for (std::size_t i = 1; i < x->values.size(); ++i) acc = acc + shown(x->values[i] * y->values[i]);
    return (*result)(acc);
  }, result->products_move_cleanly(*x, *y));
}

// Σ a[i] * b[i], the accumulator on the left; the vectors a and b equally long and not
// empty.
Result<KvnValue> sum_of_products(const KvnValue& a_vector, const KvnValue& b_vector) {
  const Items a = a_vector.as_vector();
  const Items b = b_vector.as_vector();
  KORVANE_TRY(KvnValue acc, apply(BinOp::Mul, a[0], b[0]));
  if (std::optional<KvnValue> numeric = numeric_sum_of_products(a_vector, b_vector, acc)) return std::move(*numeric);
  for (std::size_t i = 1; i < a.size(); ++i) {
    KORVANE_TRY(const KvnValue product, apply(BinOp::Mul, a[i], b[i]));
    KORVANE_TRY(acc, apply(BinOp::Add, acc, product));
  }
  return acc;
}

// The rows of a vector matrix: `value` a Vector whose every item is a Vector; else
// `message`.
Result<std::vector<Items>> rows_of(const KvnValue& value, std::string_view message) {
  if (!value.is(ValueKind::Vector)) return fail(message);
  std::vector<Items> rows;
  rows.reserve(value.as_vector().size());
  for (const KvnValue& row : value.as_vector()) {
    if (!row.is(ValueKind::Vector)) return fail(message);
    rows.push_back(row.as_vector());
  }
  return rows;
}

// Every row as long as the first.
bool rectangular(const std::vector<Items>& rows) {
  for (const Items& row : rows) {
    if (row.size() != rows.front().size()) return false;
  }
  return true;
}

// dot(a, b): a[0] * b[0] + a[1] * b[1] + ..., in the unit of a[0] * b[0].
Result<KvnValue> array_dot(Items args) {
  if (args.size() != 2 || !args[0].is(ValueKind::Vector) || !args[1].is(ValueKind::Vector)) {
    return fail("dot expects 2 vectors");
  }
  const Items a = args[0].as_vector();
  const Items b = args[1].as_vector();
  if (a.size() != b.size() || a.empty()) return fail("dot expects equal non-empty vector lengths");
  return sum_of_products(args[0], args[1]);
}

// cross(a, b): each component two products and their difference.
Result<KvnValue> array_cross(Items args) {
  if (args.size() != 2 || !args[0].is(ValueKind::Vector) || !args[1].is(ValueKind::Vector)) {
    return fail("cross expects 2 3D vectors");
  }
  const Items a = args[0].as_vector();
  const Items b = args[1].as_vector();
  if (a.size() != 3 || b.size() != 3) return fail("cross requires 3D vectors");
  constexpr std::size_t kPairs[3][4] = {{1, 2, 2, 1}, {2, 0, 0, 2}, {0, 1, 1, 0}};
  std::vector<KvnValue> components;
  components.reserve(3);
  for (const auto& [i, j, k, l] : kPairs) {
    KORVANE_TRY(const KvnValue first, apply(BinOp::Mul, a[i], b[j]));
    KORVANE_TRY(const KvnValue second, apply(BinOp::Mul, a[k], b[l]));
    KORVANE_TRY(KvnValue component, apply(BinOp::Sub, first, second));
    components.push_back(std::move(component));
  }
  return KvnValue::vector(std::move(components));
}

// norm(v): (v[0]^2 + v[1]^2 + ...) ^ 0.5.
Result<KvnValue> array_norm(Items args) {
  if (args.size() != 1) return fail("norm expects 1 vector");
  if (!args[0].is(ValueKind::Vector)) return fail("norm expects vector");
  const Items v = args[0].as_vector();
  if (v.empty()) return fail("norm expects non-empty vector");
  KORVANE_TRY(const KvnValue squares, sum_of_products(args[0], args[0]));
  return apply(BinOp::Pow, squares, KvnValue::number(0.5));
}

// det(m): m[0][0] * m[1][1] - m[0][1] * m[1][0] of a 2 x 2 vector matrix.
Result<KvnValue> array_det(Items args) {
  if (args.size() != 1) return fail("det expects 1 square matrix");
  KORVANE_TRY(const std::vector<Items> m, rows_of(args[0], "det expects 2D vector matrix"));
  if (m.size() != 2 || m[0].size() != 2 || m[1].size() != 2) return fail("det currently supports 2x2 matrices");
  KORVANE_TRY(const KvnValue t1, apply(BinOp::Mul, m[0][0], m[1][1]));
  KORVANE_TRY(const KvnValue t2, apply(BinOp::Mul, m[0][1], m[1][0]));
  return apply(BinOp::Sub, t1, t2);
}

// matmul on the numbers, when both (checked, rectangular) matrices read as numbers:
// each entry summed from k = 0 as the operators sum it.
std::optional<KvnValue> numeric_matmul(const KvnValue& a_matrix, const std::vector<Items>& a,
                                       const KvnValue& b_matrix, const std::vector<Items>& b) {
  const std::size_t inner = b.size();
  const std::size_t columns = b[0].size();
  if (columns == 0) return std::nullopt;
  const VectorNumbers* x = read_numeric_rows(a_matrix, a);
  const VectorNumbers* y = x != nullptr ? read_numeric_rows(b_matrix, b) : nullptr;
  if (y == nullptr) return std::nullopt;
  Result<KvnValue> first = apply(BinOp::Mul, a[0][0], b[0][0]);
  if (!first) return std::nullopt;
  const std::optional<NumericResult> result =
      NumericResult::of(x->numbers && y->numbers, *first, unit_scale(a[0][0]) * unit_scale(b[0][0]));
  if (!result) return std::nullopt;
  // Row i of the product as one row of sums, k after k: each entry still sums its
  // products from k = 0 on, and the entries of a row are independent of each other.
  const double* b_values = y->values.data();
  return result->with_shown([&](auto shown) -> std::optional<KvnValue> {
    std::vector<double> sums(columns);
    std::vector<KvnValue> rows;
    rows.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double* row = x->values.data() + i * inner;
      for (std::size_t j = 0; j < columns; ++j) sums[j] = shown(row[0] * b_values[j]);
      for (std::size_t k = 1; k < inner; ++k) {
        const double factor = row[k];
        const double* b_row = b_values + k * columns;
        for (std::size_t j = 0; j < columns; ++j) sums[j] = sums[j] + shown(factor * b_row[j]);
      }
      std::vector<KvnValue> entries;
      entries.reserve(columns);
      for (const double sum : sums) entries.push_back((*result)(sum));
      rows.push_back(KvnValue::vector(std::move(entries)));
    }
    return KvnValue::vector(std::move(rows));
  }, result->products_move_cleanly(*x, *y));
}

// matmul(a, b): the product of two rectangular vector matrices, each entry summed
// from k = 0 in the unit of a[i][0] * b[0][j].
Result<KvnValue> array_matmul(Items args) {
  if (args.size() != 2) return fail("matmul expects 2 matrices");
  constexpr std::string_view kNotMatrix = "matmul expects 2D vector matrix";
  KORVANE_TRY(const std::vector<Items> a, rows_of(args[0], kNotMatrix));
  KORVANE_TRY(const std::vector<Items> b, rows_of(args[1], kNotMatrix));
  // A ragged side is refused rather than read only as far as its first row reaches.
  if (a.empty() || b.empty() || a[0].size() != b.size() || !rectangular(a) || !rectangular(b)) {
    return fail("Matrix multiplication dimension mismatch");
  }
  if (std::optional<KvnValue> numeric = numeric_matmul(args[0], a, args[1], b)) return std::move(*numeric);
  const std::size_t columns = b[0].size();
  std::vector<KvnValue> result;
  result.reserve(a.size());
  for (const Items& row : a) {
    std::vector<KvnValue> entries;
    entries.reserve(columns);
    for (std::size_t j = 0; j < columns; ++j) {
      KORVANE_TRY(KvnValue acc, apply(BinOp::Mul, row[0], b[0][j]));
      for (std::size_t k = 1; k < b.size(); ++k) {
        KORVANE_TRY(const KvnValue product, apply(BinOp::Mul, row[k], b[k][j]));
        KORVANE_TRY(acc, apply(BinOp::Add, acc, product));
      }
      entries.push_back(std::move(acc));
    }
    result.push_back(KvnValue::vector(std::move(entries)));
  }
  return KvnValue::vector(std::move(result));
}

// transpose(m): result[j][i] = m[i][j]; the empty Vector, and rows of length 0, give
// the empty Vector.
Result<KvnValue> array_transpose(Items args) {
  if (args.size() != 1) return fail("transpose expects 1 matrix vector");
  constexpr std::string_view kNotMatrix = "transpose expects 2D vector matrix";
  if (args[0].is(ValueKind::Vector) && args[0].as_vector().empty()) return KvnValue::vector({});
  KORVANE_TRY(const std::vector<Items> m, rows_of(args[0], kNotMatrix));
  if (!rectangular(m)) return fail(kNotMatrix);
  std::vector<KvnValue> result;
  result.reserve(m[0].size());
  for (std::size_t j = 0; j < m[0].size(); ++j) {
    std::vector<KvnValue> column;
    column.reserve(m.size());
    for (const Items& row : m) column.push_back(row[j]);
    result.push_back(KvnValue::vector(std::move(column)));
  }
  return KvnValue::vector(std::move(result));
}

// One end of a linspace: its magnitude, the Quantity it came from, and whether that
// carries a unit of its own (not the plain dimensionless unit of literals).
struct End {
  double magnitude;
  const Quantity* quantity = nullptr;
  bool has_unit = false;
};

End read_end(const KvnValue& value, double otherwise) {
  if (value.is(ValueKind::Number)) return {value.as_number()};
  if (!value.is(ValueKind::Quantity)) return {otherwise};
  const Quantity& q = value.as_quantity();
  return {q.mean(), &q, has_own_unit(value)};
}

// linspace(start, stop[, count]): count values i * step + start. An end without a unit
// of its own takes the other end's unit as it stands; when both carry one, stop is
// converted into start's unit.
Result<KvnValue> array_linspace(Items args) {
  if (args.size() < 2) return fail("linspace expects start and stop");
  const End start = read_end(args[0], 0.0);
  End stop = read_end(args[1], 1.0);
  std::uint64_t count = 50;
  if (args.size() > 2 && (args[2].is(ValueKind::Number) || args[2].is(ValueKind::Quantity))) {
    count = saturating_uint64(read_end(args[2], 0.0).magnitude);
  }
  const SharedUnit* unit = nullptr;  // the end's own block, which every item shares
  if (start.has_unit) {
    unit = &start.quantity->shared_unit();
    if (stop.has_unit) {
      KORVANE_TRY(const Quantity converted, converted_end(*stop.quantity, **unit));
      stop.magnitude = converted.mean();
    }
  } else if (stop.has_unit) {
    unit = &stop.quantity->shared_unit();
  } else if (start.quantity != nullptr) {
    unit = &start.quantity->shared_unit();
  } else if (stop.quantity != nullptr) {
    unit = &stop.quantity->shared_unit();
  }
  const std::uint64_t ceiling = settings::MAX_LOOP_ITERATIONS.load(std::memory_order_relaxed);
  if (count > ceiling) {
    return fail(fmt::format(
        "linspace received count={}, exceeding the max_loop_iterations ceiling of {}; raise "
        "`max_loop_iterations` in korvane.conf's [Settings] section if this is a legitimate workload",
        count, ceiling));
  }
  const double step = count >= 2 ? (stop.magnitude - start.magnitude) / static_cast<double>(count - 1) : 0.0;
  std::vector<KvnValue> items;
  items.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const double item = static_cast<double>(i) * step + start.magnitude;
    items.push_back(unit != nullptr ? KvnValue::quantity(UncertaintyValue::exact(item), *unit)
                                    : KvnValue::number(item));
  }
  return KvnValue::vector(std::move(items));
}

// The two sample vectors of gradient and trapz (y first, then x), checked in the order
// of their messages; `name` words them.
Result<std::pair<Items, Items>> samples(std::string_view name, Items args) {
  if (args.size() != 2) return fail(fmt::format("{} expects y and x vectors", name));
  if (!args[0].is(ValueKind::Vector)) return fail(fmt::format("{} expects y vector", name));
  if (!args[1].is(ValueKind::Vector)) return fail(fmt::format("{} expects x vector", name));
  const Items y = args[0].as_vector();
  const Items x = args[1].as_vector();
  if (y.size() < 2 || y.size() != x.size()) {
    return fail(fmt::format("{} expects equal length vectors with at least 2 elements", name));
  }
  return std::pair{y, x};
}

// gradient(y, x): forward difference at the first point, (y[i+1] - y[i-1]) / (x[i+1] -
// x[i-1]) inside, backward difference at the last.
// The neighbours gradient takes its difference over at item i of n.
std::pair<std::size_t, std::size_t> gradient_neighbours(std::size_t i, std::size_t n) {
  return {i == 0 ? 1 : (i + 1 < n ? i + 1 : i), i == 0 ? 0 : i - 1};
}

// gradient on the numbers, when both vectors read as numbers and no difference of x is
// zero (the operators refuse that division); `first` is the operators' item 0.
std::optional<KvnValue> numeric_gradient(const KvnValue& y, const KvnValue& x, const KvnValue& first) {
  const VectorNumbers* ys = read_numeric(y);
  const VectorNumbers* xs = ys != nullptr ? read_numeric(x) : nullptr;
  const std::optional<NumericResult> result =
      xs != nullptr ? NumericResult::of(ys->numbers && xs->numbers, first,
                                        unit_scale(y.as_vector()[0]) / unit_scale(x.as_vector()[0]))
                    : std::nullopt;
  if (!result) return std::nullopt;
  const std::size_t n = ys->values.size();
  return result->with_shown([&](auto shown) -> std::optional<KvnValue> {
    std::vector<KvnValue> slopes;
    slopes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto [hi, lo] = gradient_neighbours(i, n);
      const double dx = xs->values[hi] - xs->values[lo];
      if (dx == 0.0) return std::nullopt;
      slopes.push_back((*result)(shown((ys->values[hi] - ys->values[lo]) / dx)));
    }
    return KvnValue::vector(std::move(slopes));
  });
}

Result<KvnValue> array_gradient(Items args) {
  KORVANE_TRY(const auto yx, samples("gradient", args));
  const auto& [y, x] = yx;
  const std::size_t n = y.size();
  std::vector<KvnValue> slopes;
  slopes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto [hi, lo] = gradient_neighbours(i, n);
    KORVANE_TRY(const KvnValue dy, apply(BinOp::Sub, y[hi], y[lo]));
    KORVANE_TRY(const KvnValue dx, apply(BinOp::Sub, x[hi], x[lo]));
    KORVANE_TRY(KvnValue slope, apply(BinOp::Div, dy, dx));
    if (i == 0) {
      if (std::optional<KvnValue> numeric = numeric_gradient(args[0], args[1], slope)) return std::move(*numeric);
    }
    slopes.push_back(std::move(slope));
  }
  return KvnValue::vector(std::move(slopes));
}

// trapz(y, x): Σ (y[i+1] + y[i]) / 2 * (x[i+1] - x[i]), panel by panel.
// trapz on the numbers, when both vectors read as numbers; `first` is the operators'
// first panel.
std::optional<KvnValue> numeric_trapz(const KvnValue& y, const KvnValue& x, const KvnValue& first) {
  if (y.as_vector().size() < 3) return std::nullopt;
  const VectorNumbers* ys = read_numeric(y);
  const VectorNumbers* xs = ys != nullptr ? read_numeric(x) : nullptr;
  const std::optional<NumericResult> result =
      xs != nullptr ? NumericResult::of(ys->numbers && xs->numbers, first,
                                        unit_scale(y.as_vector()[0]) * unit_scale(x.as_vector()[0]))
                    : std::nullopt;
  if (!result) return std::nullopt;
  const std::vector<double>& yv = ys->values;
  const std::vector<double>& xv = xs->values;
  return result->with_shown([&](auto shown) -> std::optional<KvnValue> {
    const auto area = [&](std::size_t i) { return shown((yv[i + 1] + yv[i]) / 2.0 * (xv[i + 1] - xv[i])); };
    double acc = area(0);
    for (std::size_t i = 1; i + 1 < yv.size(); ++i) acc = acc + area(i);
    return (*result)(acc);
  }, result->panels_move_cleanly(*ys, *xs));
}

Result<KvnValue> array_trapz(Items args) {
  KORVANE_TRY(const auto yx, samples("trapz", args));
  const auto& [y, x] = yx;
  std::optional<KvnValue> acc;
  for (std::size_t i = 0; i + 1 < y.size(); ++i) {
    KORVANE_TRY(const KvnValue dx, apply(BinOp::Sub, x[i + 1], x[i]));
    KORVANE_TRY(const KvnValue sum, apply(BinOp::Add, y[i + 1], y[i]));
    KORVANE_TRY(const KvnValue average, apply(BinOp::Div, sum, KvnValue::number(2.0)));
    KORVANE_TRY(KvnValue area, apply(BinOp::Mul, average, dx));
    if (acc) {
      KORVANE_TRY(*acc, apply(BinOp::Add, *acc, area));
    } else {
      if (std::optional<KvnValue> numeric = numeric_trapz(args[0], args[1], area)) return std::move(*numeric);
      acc = std::move(area);
    }
  }
  return std::move(*acc);
}

struct ArrayBuiltinRow {
  std::string_view name;
  std::size_t min_args;
  std::size_t max_args;
  Result<KvnValue> (*function)(Items args);
  std::string_view help;
};

constexpr ArrayBuiltinRow kRows[] = {
#define KORVANE_ARRAY_BUILTIN(name, min, max, function, help) {name, min, max, function, help},
#include "script/builtins/array_rows.inc"
#undef KORVANE_ARRAY_BUILTIN
};

}  // namespace

BuiltinOutcome eval_array_builtin(std::string_view member, std::span<const KvnValue> args) {
  for (const ArrayBuiltinRow& row : kRows) {
    if (row.name == member) return row.function(args);
  }
  return BuiltinOutcome::not_handled();
}

}  // namespace korvane::script
